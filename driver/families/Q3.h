// Scanner family of chip type 1, the default family of the SCSI-style
// scanners; the generic scanner object runs its devices until the family's own
// operations join.
#pragma once

#include "ScannerObject.h"

class CQ3 : public CScanner {
public:
    CQ3();
    ~CQ3() override;
};
