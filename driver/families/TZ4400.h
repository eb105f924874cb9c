// Scanner family of chip type 3 (tagged transport); the generic scanner object
// runs its devices until the family's own operations join.
#pragma once

#include "ScannerObject.h"

class CTZ4400 : public CScanner {
public:
    CTZ4400();
    ~CTZ4400() override;
};
