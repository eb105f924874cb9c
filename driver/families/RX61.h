// Scanner family of chip type 2; the generic scanner object runs its devices
// until the family's own operations join.
#pragma once

#include "ScannerObject.h"

class CRX61 : public CScanner {
public:
    CRX61();
    ~CRX61() override;
};
