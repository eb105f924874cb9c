// The model series of chip type 1, chosen by its model-name prefix or its id
// pair: the default family with a flatbed length limit, a feeder overscan
// when the page is wider than the feeder, and flatbed reads padded to the
// caller's whole buffer.
#pragma once

#include "Q3.h"

#include <cstdint>
#include <functional>

class C480KPlusG : public CQ3 {
public:
    C480KPlusG();
    ~C480KPlusG() override;

    /* 8 */ int32_t Set_Scan_Parameter(SCANPARAMETER* param) override;
    /* 28 */ int32_t Start_Scan() override;
    /* 30 */ int32_t Read_Scan_Ex2(IO_STATUS2* io) override;

    // Fills `length` bytes at `buffer` the way a flatbed page's short end is
    // padded in image mode `mode`.
    static void PadFlatbed(uint8_t* buffer, uint32_t length, uint8_t mode);

    // Test seam: `next` gives the padding's random values, 0..2147483647 (null
    // restores the generator seeded with the clock at every padding).
    static void SetRandomForTesting(std::function<uint32_t()> next);

private:
    // Removes the overscan this object added to the feeder tuning, so that a
    // later page decides again (a caller's own tuning is left alone).
    void ForgetDriverOverscan();

    uint16_t m_driverOverscanLines = 0;
};
