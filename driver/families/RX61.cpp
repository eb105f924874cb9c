#include "RX61.h"

CRX61::CRX61()
{
    GET_LIGHT_STATUS_INTERVAL = 1;
    MIN_RES = 50;
}

CRX61::~CRX61() = default;

int32_t CRX61::Get_Raw_Data_Info(RAWDATAINFO* info)
{
    // The device sends its raw lines without a request; the firmware's start
    // counts in three-pixel steps, and 600 pixels at both ends of the line
    // are left out. The lock is taken as for every other service: commands
    // between the READs of a running scan would corrupt its page.
    return MeasurePrnu(info, {false, 3, 600, 0x50});
}
