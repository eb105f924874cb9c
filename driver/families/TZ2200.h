// Scanner family of chip type 4 (TZ2200 transport); the generic scanner object
// runs its devices until the family's own operations join.
#pragma once

#include "ScannerObject.h"

class CTZ2200 : public CScanner {
public:
    CTZ2200();
    ~CTZ2200() override;
};
