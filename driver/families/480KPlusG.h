// The model series of chip type 1 chosen by its model-name prefix or its id
// pair; runs as its parent family until its own operations join.
#pragma once

#include "Q3.h"

class C480KPlusG : public CQ3 {
public:
    C480KPlusG();
    ~C480KPlusG() override;
};
