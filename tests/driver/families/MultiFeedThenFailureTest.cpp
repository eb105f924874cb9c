// A sheet that reports a multi-feed and then fails, in a feeder job that
// asked to read on after a multi-feed, on every feeder family: the
// multi-feed does not fail the page, so the later failure (a jam, the cover
// opened, a device condition, an answer lost on the link) is the page's:
// the caller is told its code, the page is not told whole, the StopScan
// fails with that code and the job ends with the page. The controls, on one
// model of each family's reader: each condition alone, the same sheet in a
// job that did not ask to read on, whose page fails with the multi-feed it
// met first, and a sheet that fails first and then reports a multi-feed,
// which neither takes the failure's place nor makes the page read again.
#include "../scanner/pipeline/ScanJobFixture.h"

#include "ScannerObject.h"
#include "TaggedDevice.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace qmtest {
namespace multi_feed_then_failure_test {

namespace scsi = qmsim::scsi;
namespace vexo = qmsim::vexo;
using qmsim::PageFaultKind;
using qmsim::TaggedPhase;
using qmsim::TaggedScript;
using qmsim::TransferFault;

constexpr uint16_t kReadOnAfterMultiFeed = 0x8400;

// Where a condition of sheet 2 comes. A page is a SCAN, its READs, RELEASE
// UNIT and MEDIA CHECK. The SCSI-style models read it in two READs (of 210
// lines and 90), or in one with a read budget of 15 MiB; the tagged model
// in two as well (see PlantTagged).
enum class At { Nowhere, Scan, FirstRead, LaterRead, Release, MediaCheck };

// Jam and cover open on the SCSI-style models; the tagged model reports a
// device condition of its own for both.
enum class Failure { Jam, CoverOpen, LostAnswer };

struct Row {
    std::string name;
    const char* model;
    At multiFeed;
    At failure;
    Failure kind;
    bool readOn;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

const char* Name(At at)
{
    switch (at) {
    case At::Scan: return "scan";
    case At::FirstRead: return "first_read";
    case At::LaterRead: return "later_read";
    case At::Release: return "release";
    case At::MediaCheck: return "media_check";
    case At::Nowhere: break;
    }
    return "nowhere";
}

const char* Name(Failure kind)
{
    switch (kind) {
    case Failure::Jam: return "jam";
    case Failure::CoverOpen: return "cover_open";
    case Failure::LostAnswer: return "lost_answer";
    }
    return "";
}

bool Tagged(const Row& row)
{
    return std::string(row.model) == "tagged";
}

constexpr uint32_t kTaggedCondition = 2020;  // a device condition of the tagged model

uint32_t CodeOf(const Row& row)
{
    if (row.kind == Failure::LostAnswer)
        return QM_ERR_NOT_FOUND;
    if (Tagged(row))
        return kTaggedCondition;
    return row.kind == Failure::Jam ? QM_ERR_PAPER_JAM : QM_ERR_COVER_OPEN;
}

Row MakeRow(const char* model, At multiFeed, At failure, Failure kind, bool readOn)
{
    std::string name = std::string(model) + "_multi_feed_at_" + Name(multiFeed);
    if (failure != At::Nowhere)
        name += std::string("_") + Name(kind) + "_at_" + Name(failure);
    name += readOn ? "_read_on" : "_stop";
    return {name, model, multiFeed, failure, kind, readOn};
}

// A failure later in the page than a multi-feed.
struct Pair {
    At multiFeed;
    At failure;
};

// Every feeder family's models, what of a page comes after its first READ,
// the places where a multi-feed of a page can come, the failures, and
// whether the model stands for its reader in the controls.
struct Family {
    const char* model;
    bool laterRead;
    std::vector<At> multiFeeds;
    std::vector<Failure> kinds;
    bool answersLostOnlyAtReads;
    bool controls;
};

std::vector<Family> Families()
{
    const std::vector<At> scsiMultiFeeds = {At::Scan, At::FirstRead, At::Release, At::MediaCheck};
    const std::vector<Failure> scsiKinds = {Failure::Jam, Failure::CoverOpen, Failure::LostAnswer};
    std::vector<Family> families;
    // The device reader's models, and the CZ8.
    for (const char* model : {"default", "ycbcr", "quirky", "ushape", "sheetfed", "series", "oem", "cz8", "tz2200"}) {
        const std::string name = model;
        families.push_back({model, name != "default", scsiMultiFeeds, scsiKinds, false, name == "oem" || name == "cz8"});
    }
    // The tagged reader ends the page at a failed SCAN, multi-feed or not;
    // its transport sends a RELEASE UNIT or MEDIA CHECK whose answer was
    // lost once more.
    families.push_back({"tagged", true, {At::FirstRead, At::Release, At::MediaCheck}, {Failure::Jam, Failure::LostAnswer},
                        true, true});
    return families;
}

// What of a page a family's rows put conditions at.
struct Places {
    explicit Places(const Family& family) : family(family) {}
    bool MultiFeedAt(At at) const
    {
        return std::find(family.multiFeeds.begin(), family.multiFeeds.end(), at) != family.multiFeeds.end();
    }
    bool Fails(At at, Failure kind) const
    {
        const bool read = at == At::FirstRead || at == At::LaterRead;
        return (at != At::LaterRead || family.laterRead) &&
               (kind != Failure::LostAnswer || read || !family.answersLostOnlyAtReads);
    }
    const Family& family;
};

const Pair kPairs[] = {{At::Scan, At::FirstRead},
                       {At::FirstRead, At::LaterRead},
                       {At::FirstRead, At::Release},
                       {At::Release, At::MediaCheck}};

// A failure earlier in the page than a multi-feed.
const Pair kFailureFirst[] = {{At::Release, At::FirstRead}, {At::MediaCheck, At::FirstRead}, {At::MediaCheck, At::Release}};

// A multi-feed read on past, then a failure, on every model.
std::vector<Row> FailureAfterReadOnRows()
{
    std::vector<Row> rows;
    for (const Family& family : Families()) {
        const Places places(family);
        for (const Pair& pair : kPairs)
            if (places.MultiFeedAt(pair.multiFeed))
                for (Failure kind : family.kinds)
                    if (places.Fails(pair.failure, kind))
                        rows.push_back(MakeRow(family.model, pair.multiFeed, pair.failure, kind, true));
    }
    return rows;
}

// A failure, then a multi-feed that the caller would read on past, on one
// model of each reader: the page keeps its failure.
std::vector<Row> FailureBeforeReadOnRows()
{
    std::vector<Row> rows;
    for (const Family& family : Families()) {
        if (!family.controls)
            continue;
        const Places places(family);
        for (const Pair& pair : kFailureFirst)
            if (places.MultiFeedAt(pair.multiFeed) && places.Fails(pair.failure, Failure::Jam))
                rows.push_back(MakeRow(family.model, pair.multiFeed, pair.failure, Failure::Jam, true));
    }
    return rows;
}

// The same without read-on, and each condition alone, on one model of
// each reader.
std::vector<Row> ControlRows()
{
    std::vector<Row> rows;
    for (const Family& family : Families()) {
        if (!family.controls)
            continue;
        const Places places(family);
        // Without read-on the multi-feed fails the page: the failure's kind makes no difference.
        for (const Pair& pair : kPairs)
            if (places.MultiFeedAt(pair.multiFeed) && places.Fails(pair.failure, Failure::Jam))
                rows.push_back(MakeRow(family.model, pair.multiFeed, pair.failure, Failure::Jam, false));
        for (At at : family.multiFeeds)
            for (bool readOn : {true, false})
                rows.push_back(MakeRow(family.model, at, At::Nowhere, Failure::Jam, readOn));
        for (At at : {At::FirstRead, At::LaterRead, At::Release, At::MediaCheck})
            for (Failure kind : family.kinds)
                if (places.Fails(at, kind))
                    rows.push_back(MakeRow(family.model, At::Nowhere, at, kind, true));
    }
    return rows;
}

const qmsim::SenseBytes kMultiFeedSense = qmsim::MakeSense(0x00, 0x80, 0x05);

qmsim::SenseBytes SenseOf(Failure kind)
{
    return qmsim::MakeSense(0x04, 0x80, kind == Failure::Jam ? 0x01 : 0x02);
}

class MultiFeedThenFailure : public ScanJobTest, public ::testing::WithParamInterface<Row> {
protected:
    void OpenModel(const Row& row)
    {
        Open(row.model);
        tagged = simulated ? simulated->FunctionAs<qmsim::TaggedDevice>() : nullptr;
        if (device)
            device->Pages().RecordSentSides(true);
    }

    // Three sheets; a page of the tagged model is small: its one READ is
    // cut in two (see PlantTagged).
    Job ThreeSheetJob(const Row& row) const
    {
        Job job = GrayFeederJob(row.readOn ? kReadOnAfterMultiFeed : 0, 3, 300);  // pages of two READs
        if (tagged) {
            job.resolution = 200;  // offered in X and in Y
            job.width = job.length = 300;
        }
        return job;
    }

    SCANPARAMETER Record(const Job& job) const
    {
        SCANPARAMETER p = job.Record();
        if (tagged)
            p.ColorFilter = 2;  // the tagged model's gray is its green channel
        return p;
    }

    // The tagged model takes one table for gray.
    void IdentityGamma() const
    {
        if (!tagged)
            return SetIdentityGamma();
        uint8_t identity[256];
        for (int i = 0; i < 256; ++i)
            identity[i] = static_cast<uint8_t>(i);
        ASSERT_EQ(SetGammaTable(identity, 0, 256), 1);
    }

    void LoadFeeder(int sheets)
    {
        if (tagged)
            tagged->LoadFeeder(sheets);
        else
            device->Pages().LoadFeeder(sheets);
    }
    std::vector<qmsim::SentSide> Sent() const { return tagged ? tagged->SentSides() : device->Pages().SentSides(); }
    size_t SheetsFed() const
    {
        return tagged ? tagged->CommandsWith(vexo::kScan).size() : size_t(device->Pages().PagesStarted());
    }

    // The caller's lines of what the device sent (some models send more).
    static std::vector<uint8_t> CallersLines(const qmsim::SentSide& side, const Job& job)
    {
        std::vector<uint8_t> lines = Expected(side, job.BytesPerLine());
        lines.resize(size_t(job.Lines()) * job.BytesPerLine());
        return lines;
    }

    // The next sheet's conditions: the device is idle between pages, so the
    // next command of each kind is the sheet's own.
    void Plant(const Row& row, const Job& job)
    {
        if (tagged)
            PlantTagged(row, job);
        else
            PlantScsi(row);
    }

    void PlantScsi(const Row& row)
    {
        switch (row.multiFeed) {
        case At::Scan:
            device->ScriptConditionAfterAnswer(scsi::kScan, kMultiFeedSense);
            break;
        case At::FirstRead:
            device->Pages().PlanFault({1, 1, PageFaultKind::MultiFeed});
            break;
        case At::Release:
            device->ScriptStatus(scsi::kReleaseUnit, scsi::kStatusCheckCondition, kMultiFeedSense);
            break;
        case At::MediaCheck:
            device->ScriptConditionAfterAnswer(scsi::kMediaCheck, kMultiFeedSense);
            break;
        default:
            break;
        }
        switch (row.failure) {
        case At::FirstRead:
        case At::LaterRead: {
            const PageFaultKind kinds[] = {PageFaultKind::Jam, PageFaultKind::CoverOpen,
                                           PageFaultKind::TransferError};
            device->Pages().PlanFault({1, row.failure == At::FirstRead ? 1 : 2, kinds[static_cast<int>(row.kind)]});
            break;
        }
        case At::Release:
        case At::MediaCheck: {
            const uint8_t opcode = row.failure == At::Release ? scsi::kReleaseUnit : scsi::kMediaCheck;
            if (row.kind == Failure::LostAnswer)
                device->FailAnswer(opcode, TransferFault::Error);
            else
                device->ScriptStatus(opcode, scsi::kStatusCheckCondition, SenseOf(row.kind));
            break;
        }
        default:
            break;
        }
    }

    // The first image read brings half of the page (with the multi-feed's
    // status, when it reports one); the second the rest.
    void PlantTagged(const Row& row, const Job& job)
    {
        const bool conditionAtFirstRead = row.failure == At::FirstRead && row.kind != Failure::LostAnswer;
        TaggedScript firstRead;
        firstRead.announce = job.Lines() / 2 * job.BytesPerLine();
        if (row.multiFeed == At::FirstRead)
            firstRead.status = vexo::kStatusMultiFeed;
        if (!conditionAtFirstRead)
            tagged->Script(vexo::kReadImage, firstRead);
        TaggedScript multiFeed;
        multiFeed.status = vexo::kStatusMultiFeed;
        if (row.multiFeed == At::Release)
            tagged->Script(vexo::kReleaseUnit, multiFeed);
        if (row.multiFeed == At::MediaCheck)
            tagged->Script(vexo::kMediaCheck, multiFeed);
        if (row.failure == At::Nowhere)
            return;
        const uint16_t code = row.failure == At::Release      ? vexo::kReleaseUnit
                              : row.failure == At::MediaCheck ? vexo::kMediaCheck
                                                              : vexo::kReadImage;
        const int nth = row.failure == At::LaterRead ? 2 : 1;
        if (row.kind == Failure::LostAnswer) {
            tagged->FailAnswer(code, nth, TransferFault::Error,
                               code == vexo::kReleaseUnit ? TaggedPhase::CommandStatus : TaggedPhase::Data);
            return;
        }
        TaggedScript condition;
        condition.status = kTaggedCondition;
        tagged->Script(code, condition);
    }

    std::shared_ptr<qmsim::TaggedDevice> tagged;
};

TEST_P(MultiFeedThenFailure, ThePageFailsWithItsFirstFailure)
{
    const Row& row = GetParam();
    OpenModel(row);
    ASSERT_TRUE(device || tagged);
    LoadFeeder(3);
    const Job job = ThreeSheetJob(row);
    SCANPARAMETER p = Record(job);
    ASSERT_EQ(SetScanParameter(&p), 1) << gErrorCode;
    IdentityGamma();
    const int32_t jobIndex = CScanner::lJobIndex;
    const uint32_t readSize = 100000;
    const ReadPage first = ScanPage(readSize);
    ASSERT_EQ(first.stopResult, 1);

    // The page fails with the failure's code unless a multi-feed the caller
    // does not read on after came first; that multi-feed ends the job too,
    // and so does one at the tagged model's MEDIA CHECK, whose answer tells
    // no sheet left.
    const bool failureFirst = row.failure != At::Nowhere && (row.multiFeed == At::Nowhere || row.readOn);
    const uint32_t code = failureFirst ? CodeOf(row) : QM_ERR_MULTI_FEED;
    const bool wholeSheet = row.failure == At::Nowhere && row.readOn;
    const bool jobGoesOn = wholeSheet && !(tagged && row.multiFeed == At::MediaCheck);

    Plant(row, job);
    ASSERT_EQ(StartScan(), 1);
    const ReadPage second = ReadOpenPage(readSize);
    EXPECT_EQ(second.code, code) << "the code told after the page's last read";
    EXPECT_GE(second.failedReads, 1);
    if (failureFirst) {
        // Not told as a page that ended: no page end, and no more data.
        EXPECT_EQ(second.lastStatus & 0x03, 0) << std::hex << int(second.lastStatus);
    }
    if (wholeSheet) {
        const std::vector<qmsim::SentSide> sent = Sent();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_TRUE(second.bytes == CallersLines(sent[1], job)) << "the sheet arrives whole";
    }
    const int32_t stopped = StopScan();
    const uint32_t stopCode = CodeOnThisThread();
    EXPECT_EQ(stopped, failureFirst ? 0 : 1);
    if (!stopped) {
        EXPECT_EQ(stopCode, code) << "the code the failed StopScan told";
    }

    if (jobGoesOn) {
        const ReadPage third = ScanPage(readSize);
        EXPECT_EQ(third.stopResult, 1);
        const std::vector<qmsim::SentSide> all = Sent();
        ASSERT_EQ(all.size(), 3u);
        EXPECT_TRUE(third.bytes == CallersLines(all[2], job));
        EXPECT_EQ(CScanner::lJobIndex, jobIndex) << "the three sheets are pages of one job";
    } else {
        EXPECT_EQ(ScannerInst->bInAPJobState.load(), 0) << "the job ended with the page";
        EXPECT_EQ(SheetsFed(), 2u) << "no further sheet was fed";
    }
    EXPECT_EQ(EndScanJob(), 1);
}

INSTANTIATE_TEST_SUITE_P(AfterReadOn, MultiFeedThenFailure, ::testing::ValuesIn(FailureAfterReadOnRows()), RowName());
INSTANTIATE_TEST_SUITE_P(Controls, MultiFeedThenFailure, ::testing::ValuesIn(ControlRows()), RowName());
INSTANTIATE_TEST_SUITE_P(FailureFirst, MultiFeedThenFailure, ::testing::ValuesIn(FailureBeforeReadOnRows()),
                         RowName());

}  // namespace multi_feed_then_failure_test
}  // namespace qmtest
