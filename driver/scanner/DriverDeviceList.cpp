#include "DriverDeviceList.h"

namespace {

DeviceListSource& TestSource()
{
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
    // The transports list their devices here once they exist; until then no
    // scanner can be found.
    *count = 0;
}
