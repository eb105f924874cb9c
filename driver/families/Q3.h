// Scanner family of chip type 1, the default family of the SCSI-style
// scanners: the generic scanner object with a continuous multi-page reader.
#pragma once

#include "ScannerObject.h"

class CQ3 : public CScanner {
public:
    CQ3();
    ~CQ3() override;

    /* 83 */ int32_t ReadContinuousFromScanner() override;
    bool ReadsContinuously() const override { return true; }
};
