// The list lock of each USB transport, over the real platform and the
// simulated scanners: while one thread probes the transport's devices (its
// first listing, or a listing afresh), another thread's listing, keeping of
// a list, opening or release waits until the probe is over.
#include "support/ProbeBeside.h"
#include "support/UsbTransportFixture.h"

#include "TransportTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qmtest;
using namespace qmsim;

namespace {

// The probe under way on one thread.
enum class Probe {
    FirstListing,  // GetDeviceList with nothing kept
    Afresh,        // a listing afresh, with a list kept
};

// What the other thread does meanwhile.
enum class Beside { Lists, KeepsAList, OpensTheSecondDevice, Releases };

struct ListLockRow {
    std::string name;
    TransportKind kind;
    const char* model;
    Probe probe;
    Beside beside;
};

void PrintTo(const ListLockRow& row, std::ostream* out) { *out << row.name; }

std::vector<GetDeviceStruct> Entries(GetDeviceStruct* list, uint32_t count)
{
    std::vector<GetDeviceStruct> entries(list, list + (list ? count : 0));
    delete[] list;
    return entries;
}

class ListLockBesideAProbe : public SimulatedUsbHostFixture, public ::testing::WithParamInterface<ListLockRow> {
protected:
    ListLockBesideAProbe() : SimulatedUsbHostFixture("0") {}
    const TransportEntry& Transport() const { return GetTransport(GetParam().kind); }

    // The probe of the row, made on the calling thread.
    std::vector<GetDeviceStruct> ProbeOfTheRow()
    {
        GetDeviceStruct* list = nullptr;
        uint32_t count = 0;
        if (GetParam().probe == Probe::FirstListing)
            Transport().GetDeviceList(&list, &count);
        else
            Transport().GetDeviceListAfresh(&list, &count, nullptr);
        return Entries(list, count);
    }

    // The call beside the probe, made on the calling thread.
    void CallBeside()
    {
        GetDeviceStruct* list = nullptr;
        uint32_t count = 0;
        switch (GetParam().beside) {
        case Beside::Lists:
            Transport().GetDeviceList(&list, &count);
            listedBeside = Entries(list, count);
            break;
        case Beside::KeepsAList:
            Transport().KeepList(records);
            break;
        case Beside::OpensTheSecondDevice:
            openedBeside = Transport().InitializeDevice(&entries[1]) != nullptr;
            break;
        case Beside::Releases:
            Transport().Release();
            break;
        }
    }

    std::vector<GetDeviceStruct> entries;   // both devices, as a listing afresh found them
    std::vector<USB_DEVICELIST> records;    // and their records, for a list to keep
    std::vector<GetDeviceStruct> listedBeside;
    bool openedBeside = false;
};

// Both probes probe both devices; the second device holds the probe's
// first answer.
TEST_P(ListLockBesideAProbe, TheOtherCallWaitsUntilTheProbeIsOver)
{
    const ListLockRow& row = GetParam();
    host->AttachModel(row.model);
    const std::shared_ptr<SimDevice> second = host->AttachModel(row.model);
    GetDeviceStruct* list = nullptr;
    uint32_t count = 0;
    Transport().GetDeviceListAfresh(&list, &count, &records);
    entries = Entries(list, count);
    ASSERT_EQ(entries.size(), 2u);
    if (row.probe == Probe::Afresh)
        Transport().KeepList(records);
    std::vector<GetDeviceStruct> probed;
    CallBesideAHeldProbe(*second, [&] { probed = ProbeOfTheRow(); }, [this] { CallBeside(); });

    EXPECT_EQ(probed.size(), 2u);
    if (row.beside == Beside::Lists) {
        EXPECT_EQ(listedBeside.size(), 2u);
    }
    if (row.beside == Beside::OpensTheSecondDevice) {
        EXPECT_TRUE(openedBeside);
    }
}

std::vector<ListLockRow> ListLockRows()
{
    const struct {
        const char* name;
        TransportKind kind;
        const char* model;
    } transports[] = {
        {"generic", kTransportGenericUsb, "default"},
        {"tagged", kTransportTagged, "tagged"},
        {"tz2200", kTransportTZ2200, "tz2200"},
    };
    const struct {
        const char* name;
        Probe probe;
    } probes[] = {{"first_listing", Probe::FirstListing}, {"afresh", Probe::Afresh}};
    const struct {
        const char* name;
        Beside beside;
    } calls[] = {
        {"lists", Beside::Lists},
        {"keeps_a_list", Beside::KeepsAList},
        {"opens_the_second_device", Beside::OpensTheSecondDevice},
        {"releases", Beside::Releases},
    };
    std::vector<ListLockRow> rows;
    for (const auto& transport : transports)
        for (const auto& probe : probes)
            for (const auto& call : calls)
                rows.push_back({std::string(transport.name) + "_" + probe.name + "_beside_" + call.name,
                                transport.kind, transport.model, probe.probe, call.beside});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Transports, ListLockBesideAProbe, ::testing::ValuesIn(ListLockRows()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
