/*
 * Answers list requests from a test source when one is set and otherwise from CIoObject, while
 * keeping and releasing lists go to CIoObject in either case.
 */
#include "DriverDeviceList.h"

#include "IoObject.h"

namespace {

DeviceListSource& TestSource()
{
    // Made on first use, so it is ready even for a caller that runs during static construction.
    static DeviceListSource source;
    return source;
}

}  // namespace

void SetDeviceListSourceForTesting(DeviceListSource source)
{
    TestSource() = std::move(source);
}

void BuildDriverDeviceList(GetDeviceStruct** entries, uint32_t* count, uint32_t flag)
{
    if (TestSource()) {
        TestSource()(entries, count, flag);
        return;
    }
    CIoObject::GetDeviceList(entries, count, flag);
}

void BuildFreshDriverDeviceList(GetDeviceStruct** entries, uint32_t* count, uint32_t flag,
                                ProbedDeviceLists* probed)
{
    // A test source leaves `probed` as the caller passed it.
    if (TestSource()) {
        TestSource()(entries, count, flag);
        return;
    }
    CIoObject::GetDeviceListAfresh(entries, count, flag, probed);
}

void KeepFreshDriverDeviceLists(const ProbedDeviceLists& probed)
{
    CIoObject::KeepListsAfresh(probed);
}

void ReleaseDriverDeviceLists()
{
    CIoObject::ReleaseTransports();
}
