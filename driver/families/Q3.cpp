/*
 * Fixes two base-class settings and runs each continuous page read through the shared reader.
 */
#include "Q3.h"

#include "ContinuousReader.h"

CQ3::CQ3()
{
    MIN_RES = 75;
    GET_LIGHT_STATUS_INTERVAL = 8;
}

CQ3::~CQ3() = default;

int32_t CQ3::ReadContinuousFromScanner()
{
    return families::ReadContinuousPage(*this, families::kQ3Continuous);
}
