// The chip type 1 model built for the OEM firm, chosen by its id pair; runs as
// its parent family until its own NVRAM layout joins.
#pragma once

#include "Q3.h"

class CVNT : public CQ3 {
public:
    CVNT();
    ~CVNT() override;
};
