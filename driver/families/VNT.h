// The chip type 1 model built for the OEM firm, chosen by its id pair: the
// default family with an NVRAM record in the OEM's own layout (the same as
// the standard record up to byte 71, its own fields from byte 72 on) and
// edge offsets written straight to their NVRAM address.
#pragma once

#include "Q3.h"

class CVNT : public CQ3 {
public:
    CVNT();
    ~CVNT() override;

    /* 35 */ int32_t Read_NVM_Data(NVMDATA* nvm) override;
    /* 36 */ int32_t Write_NVM_Data(NVMDATA* nvm, uint16_t qualifier) override;
    /* 37 */ int32_t Initialize_NVM(InitNVMData* init) override;
    /* 43 */ int32_t Send_Edge_Data(LeadingSizeEdgeData* edge, uint8_t scanMethod) override;
};
