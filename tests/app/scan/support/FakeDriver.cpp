#include "FakeDriver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qmtest {

FakeDriver* FakeDriver::current = nullptr;

namespace {

FakeDriver& F()
{
    return *FakeDriver::current;
}

using Lock = std::lock_guard<std::recursive_mutex>;

void record(const char* name)
{
    F().calls.emplace_back(name);
}

int32_t fail(uint32_t code)
{
    F().errorCode = code;
    return 0;
}

uint32_t lineBytes(const SCANPARAMETER& p)
{
    if (p.BitsPerPixel == 24)
        return p.PixelNum * 3u;
    if (p.BitsPerPixel == 1)
        return (p.PixelNum + 7u) / 8u;
    return p.PixelNum;
}

uint32_t pageLines(const FakeDriver& f)
{
    const uint32_t asked = f.sentParameters.empty() ? 0 : f.sentParameters.back().LineNum;
    if (f.pageIndex < 0 || f.pageIndex >= static_cast<int>(f.pages.size()))
        return asked;
    return f.pages[static_cast<size_t>(f.pageIndex)].lines ? f.pages[static_cast<size_t>(f.pageIndex)].lines
                                                           : asked;
}

// The next scripted answer, or `otherwise` when the script has run out.
uint8_t nextOr(std::deque<uint8_t>& script, uint8_t otherwise)
{
    if (script.empty())
        return otherwise;
    const uint8_t answer = script.front();
    script.pop_front();
    return answer;
}

bool paperLeft(const FakeDriver& f)
{
    return f.pageIndex + 1 < static_cast<int>(f.pages.size());
}

// --- Entries ---

int32_t InitializeDriver()
{
    Lock l(F().mutex);
    record("InitializeDriver");
    return F().initializeDriverResult ? 1 : fail(QM_ERR_NOT_FOUND);
}

int32_t InitializeScanner()
{
    Lock l(F().mutex);
    record("InitializeScanner");
    return F().initializeScannerResult ? 1 : fail(QM_ERR_NOT_FOUND);
}

int32_t TerminateDriver()
{
    Lock l(F().mutex);
    record("TerminateDriver");
    return 1;
}

int32_t GetScannerStatusEx(uint8_t*, uint8_t*, uint8_t*, uint32_t* status)
{
    Lock l(F().mutex);
    record("GetScannerStatusEx");
    *status = F().errorCode;
    return 1;
}

int32_t GetScannerAbilityEx(SCANNERABILITYEX* ability)
{
    Lock l(F().mutex);
    record("GetScannerAbilityEx");
    if (!F().abilityResult)
        return fail(QM_ERR_NOT_FOUND);
    *ability = F().ability;
    return 1;
}

int32_t GetADFStatus(uint8_t* status)
{
    Lock l(F().mutex);
    record("GetADFStatus");
    FakeDriver& f = F();
    if (!f.adfStatusResult)
        return fail(QM_ERR_BUSY);
    *status = f.pageIndex < 0 ? f.adfStatusBeforeJob : (paperLeft(f) ? 1 : 0);
    return 1;
}

int32_t SetScanParameter(SCANPARAMETER* param)
{
    Lock l(F().mutex);
    record("SetScanParameter");
    FakeDriver& f = F();
    f.sentParameters.push_back(*param);
    if (!f.setScanParameterAnswers.empty()) {
        const FakeAnswer answer = f.setScanParameterAnswers.front();
        f.setScanParameterAnswers.pop_front();
        if (!answer.result)
            return fail(answer.code);
    }
    return 1;
}

int32_t SetGammaTable(uint8_t* table, uint8_t color, uint16_t size)
{
    Lock l(F().mutex);
    record("SetGammaTable");
    F().gammaTables.emplace_back(table, table + size);
    F().gammaChannels.push_back(color);
    return F().setGammaResult ? 1 : fail(QM_ERR_PARAMETER_CHECK);
}

int32_t TuneScanLength(uint16_t, uint16_t lines, uint8_t portion)
{
    Lock l(F().mutex);
    record("TuneScanLength");
    F().tunedLines.push_back(lines);
    F().tunedPortions.push_back(portion);
    return 1;
}

int32_t StartScanJob()
{
    Lock l(F().mutex);
    record("StartScanJob");
    F().inJob = true;
    F().pageIndex = -1;
    F().cancelled = false;
    return F().startScanJobResult ? 1 : fail(QM_ERR_BUSY);
}

int32_t EndScanJob()
{
    Lock l(F().mutex);
    record("EndScanJob");
    F().inJob = false;
    return 1;
}

int32_t StartScan()
{
    Lock l(F().mutex);
    record("StartScan");
    FakeDriver& f = F();
    if (!paperLeft(f))
        return fail(QM_ERR_NO_PAPER);
    ++f.pageIndex;
    f.lineInPage = 0;
    f.failedOnce = false;
    f.pageOpen = true;
    return 1;
}

int32_t StopScan()
{
    Lock l(F().mutex);
    record("StopScan");
    F().pageOpen = false;
    return 1;
}

int32_t DoCancel()
{
    Lock l(F().mutex);
    record("DoCancel");
    F().cancelled = true;
    return 1;
}

// Delivers whole lines of the current page, with its pattern.
int32_t deliver(uint8_t* buffer, uint32_t request, uint32_t* linesOut)
{
    FakeDriver& f = F();
    *linesOut = 0;
    if (f.cancelled)
        return fail(QM_ERR_STOP_BUTTON);
    if (!f.pageOpen || f.sentParameters.empty())
        return fail(QM_ERR_NO_PAPER);
    const FakePage page = f.pageIndex < static_cast<int>(f.pages.size())
                              ? f.pages[static_cast<size_t>(f.pageIndex)]
                              : FakePage{};
    const uint32_t bpl = lineBytes(f.sentParameters.back());
    const uint32_t total = pageLines(f);
    uint32_t lines = std::min(request / bpl, total - std::min(total, f.lineInPage));
    int32_t result = 1;
    if (page.failCode && !f.failedOnce) {
        f.failedOnce = true;
        lines = std::min(lines, page.linesWithFailure);
        result = fail(page.failCode);
    }
    for (uint32_t line = 0; line < lines; ++line)
        for (uint32_t b = 0; b < bpl; ++b)
            buffer[line * bpl + b] = FakeDriver::patternByte(f.pageIndex, f.lineInPage + line, b);
    f.lineInPage += lines;
    *linesOut = lines + page.extraLines;
    return result;
}

int32_t ReadScanEx(IO_STATUS* io)
{
    Lock l(F().mutex);
    record("ReadScanEx");
    io->dwLines = io->dwEffective = 0;
    uint32_t lines = 0;
    const int32_t result = deliver(io->pBuffer, io->dwRequest, &lines);
    io->dwLines = lines;
    if (!F().sentParameters.empty())
        io->dwEffective = lines * lineBytes(F().sentParameters.back());
    return result;
}

int32_t ReadScan(uint8_t*, uint8_t* buffer, uint32_t request)
{
    Lock l(F().mutex);
    record("ReadScan");
    uint32_t lines = 0;
    return deliver(buffer, request, &lines);
}

int32_t GeneralOperation(uint8_t op, uint16_t tag, uint32_t, uint16_t, void* data)
{
    Lock l(F().mutex);
    record("GeneralOperation");
    FakeDriver& f = F();
    if (!f.generalOperationResult)
        return fail(QM_ERR_NOT_SUPPORTED);
    if (op == 1) {
        const auto it = f.tagValues.find(tag);
        const uint16_t value = it == f.tagValues.end() ? 0 : it->second;
        if (tag == 21)
            *static_cast<uint8_t*>(data) = static_cast<uint8_t>(value);
        else
            memcpy(data, &value, sizeof value);
    }
    return 1;
}

int32_t GetLightStatus(uint8_t* status)
{
    Lock l(F().mutex);
    record("GetLightStatus");
    *status = nextOr(F().lightStatuses, 1);
    return 1;
}

int32_t LampOn()
{
    Lock l(F().mutex);
    record("LampOn");
    return 1;
}

int32_t GetPrepareStatus(uint8_t* status)
{
    Lock l(F().mutex);
    record("GetPrepareStatus");
    *status = nextOr(F().prepareStatuses, 1);
    return 1;
}

int32_t InitialButton(BUTTONINFO* info)
{
    Lock l(F().mutex);
    record("InitialButton");
    *info = F().buttonInfo;
    return 1;
}

int32_t ResetPushButton()
{
    Lock l(F().mutex);
    record("ResetPushButton");
    return 1;
}

int32_t ReadPushButton(READBUTTONINDEX* report)
{
    Lock l(F().mutex);
    record("ReadPushButton");
    FakeDriver& f = F();
    *report = READBUTTONINDEX{};
    if (!f.buttonReports.empty()) {
        *report = f.buttonReports.front();
        if (!f.buttonStuck || f.buttonReports.size() > 1)
            f.buttonReports.pop_front();
    }
    return 1;
}

int32_t ReadNVMData(NVMDATA* data)
{
    Lock l(F().mutex);
    record("ReadNVMData");
    *data = F().nvm;
    return 1;
}

int32_t WriteNVMData(NVMDATA* data)
{
    Lock l(F().mutex);
    record("WriteNVMData");
    F().nvm = *data;
    F().writtenNvm.push_back(*data);
    return 1;
}

int32_t SetNVRAMValue(void* value, uint32_t size, uint16_t tag)
{
    Lock l(F().mutex);
    record("SetNVRAMValue");
    FakeDriver& f = F();
    if (!f.setNvramValueResult)
        return fail(QM_ERR_NOT_SUPPORTED);
    if (tag == 10 && size == sizeof(uint16_t))
        memcpy(&f.nvm.PowerSavingTime, value, sizeof(uint16_t));
    return 1;
}

int32_t SetPowerSaveTime(uint16_t minutes)
{
    Lock l(F().mutex);
    record("SetPowerSaveTime");
    F().powerSaveTimes.push_back(minutes);
    return F().setPowerSaveResult ? 1 : fail(F().powerSaveError);
}

int32_t IsCalibrationDataFileExist(uint8_t* exists)
{
    Lock l(F().mutex);
    record("IsCalibrationDataFileExist");
    *exists = F().calibrationStored;
    return 1;
}

int32_t ResetCalibrationData(uint16_t* passes)
{
    Lock l(F().mutex);
    record("ResetCalibrationData");
    *passes = F().calibrationPasses;
    return 1;
}

int32_t DoCalibrationData()
{
    Lock l(F().mutex);
    record("DoCalibrationData");
    return 1;
}

struct Entry {
    const char* name;
    QFunctionPointer address;
};

const char* const kCalibrationEntries[] = {"IsCalibrationDataFileExist", "ResetCalibrationData",
                                           "DoCalibrationData"};

#define QMTEST_ENTRY(name) {#name, reinterpret_cast<QFunctionPointer>(&name)}
const Entry kEntries[] = {
    QMTEST_ENTRY(InitializeDriver),    QMTEST_ENTRY(InitializeScanner),
    QMTEST_ENTRY(TerminateDriver),     QMTEST_ENTRY(GetScannerStatusEx),
    QMTEST_ENTRY(GetScannerAbilityEx), QMTEST_ENTRY(GetADFStatus),
    QMTEST_ENTRY(SetScanParameter),    QMTEST_ENTRY(SetGammaTable),
    QMTEST_ENTRY(TuneScanLength),      QMTEST_ENTRY(StartScanJob),
    QMTEST_ENTRY(EndScanJob),          QMTEST_ENTRY(StartScan),
    QMTEST_ENTRY(StopScan),            QMTEST_ENTRY(DoCancel),
    QMTEST_ENTRY(ReadScanEx),          QMTEST_ENTRY(ReadScan),
    QMTEST_ENTRY(GeneralOperation),    QMTEST_ENTRY(GetLightStatus),
    QMTEST_ENTRY(LampOn),              QMTEST_ENTRY(GetPrepareStatus),
    QMTEST_ENTRY(InitialButton),       QMTEST_ENTRY(ResetPushButton),
    QMTEST_ENTRY(ReadPushButton),      QMTEST_ENTRY(ReadNVMData),
    QMTEST_ENTRY(WriteNVMData),        QMTEST_ENTRY(SetNVRAMValue),
    QMTEST_ENTRY(SetPowerSaveTime),    QMTEST_ENTRY(IsCalibrationDataFileExist),
    QMTEST_ENTRY(ResetCalibrationData), QMTEST_ENTRY(DoCalibrationData),
};
#undef QMTEST_ENTRY

}  // namespace

FakeDriver::FakeDriver()
{
    current = this;
}

FakeDriver::~FakeDriver()
{
    current = nullptr;
}

DriverResolver FakeDriver::resolver()
{
    return [this](const char* name) -> QFunctionPointer {
        if (missing.count(name))
            return nullptr;
        if (!offersCalibration &&
            std::any_of(std::begin(kCalibrationEntries), std::end(kCalibrationEntries),
                        [name](const char* entry) { return strcmp(entry, name) == 0; }))
            return nullptr;
        for (const Entry& e : kEntries)
            if (strcmp(e.name, name) == 0)
                return e.address;
        return nullptr;
    };
}

uint8_t FakeDriver::patternByte(int page, uint32_t line, uint32_t offset)
{
    return static_cast<uint8_t>(page * 37 + line * 7 + offset);
}

int FakeDriver::count(const std::string& name) const
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

std::vector<std::string> FakeDriver::callsSnapshot() const
{
    std::lock_guard<std::recursive_mutex> l(mutex);
    return calls;
}

}  // namespace qmtest
