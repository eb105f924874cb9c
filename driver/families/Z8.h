// Scanner family of chip type 5; the generic scanner object runs its devices
// until the family's own operations join.
#pragma once

#include "ScannerObject.h"

class CZ8 : public CScanner {
public:
    CZ8();
    ~CZ8() override;
};
