// Scanner family of chip type 2: the generic scanner object with its own
// timing values and its own PRNU measurement.
#pragma once

#include "ScannerObject.h"

class CRX61 : public CScanner {
public:
    CRX61();
    ~CRX61() override;

    /* 42 */ int32_t Get_Raw_Data_Info(RAWDATAINFO* info) override;
};
