#include "480KPlusG.h"

#include "DebugUtil_Linux.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "ScanParameterFields.h"

#include <cstring>
#include <ctime>
#include <random>
#include <utility>

namespace {

using scanfields::IsFeeder;

// Flatbed length limit, 1/300 inch (11.61 inches).
constexpr uint16_t kFlatbedLengthLimit = 3484;
constexpr uint8_t kEx7FeederTuning = 0x10;  // AbilityEx7: the feeder length can be tuned
constexpr uint32_t kRandomMax = 2147483647;
// Tuning portions 2 and 3 (the horizontal counts of the two records).
constexpr uint8_t kOverscanPortions[] = {2, 3};

std::function<uint32_t()>& TestRandom()
{
    static std::function<uint32_t()> next;
    return next;
}

}  // namespace

C480KPlusG::C480KPlusG() = default;

C480KPlusG::~C480KPlusG() = default;

void C480KPlusG::SetRandomForTesting(std::function<uint32_t()> next)
{
    TestRandom() = std::move(next);
}

int32_t C480KPlusG::Set_Scan_Parameter(SCANPARAMETER* param)
{
    if (!param)
        return CScanner::Set_Scan_Parameter(param);
    QmDbg(5, "==>C480KPlusG::Set_Scan_Parameter Length = %d, LineNum = %d", param->Length, param->LineNum);
    SCANPARAMETER copy = *param;  // the caller's record stays as it is
    if (copy.ScanMethod == 0 && copy.Length > kFlatbedLengthLimit) {
        copy.Length = kFlatbedLengthLimit;
        if (copy.YRes == 0)
            copy.YRes = copy.Xres;
        copy.LineNum = static_cast<uint16_t>(uint32_t(kFlatbedLengthLimit) * copy.YRes / 300);
    }
    return CScanner::Set_Scan_Parameter(&copy);
}

void C480KPlusG::ForgetDriverOverscan()
{
    if (m_driverOverscanLines == 0)
        return;
    const uint16_t added = CIoObject::SwapWORD(m_driverOverscanLines);
    for (SCANLENGTHTUNE& tune : ScanLengthTune)
        if (tune.HLines == added)
            tune.HLines = 0;
    m_driverOverscanLines = 0;
}

int32_t C480KPlusG::Start_Scan()
{
    // Between the pages of a running job the device keeps what its first
    // page was sent.
    if (bInDriverJobState)
        return CScanner::Start_Scan();
    // Overscan added for an earlier job is not taken for the caller's own.
    ForgetDriverOverscan();
    const SCANPARAMETER* fw = pFWparam;
    const uint16_t maxWidth = inq::Word(InquiryCopy, inq::kADFMaxWidth);
    if (fw && IsFeeder(fw->ScanMethod) && (InquiryCopy[inq::kAbilityEx7] & kEx7FeederTuning) &&
        fw->Width > maxWidth && ScanLengthTune[0].HLines == 0 && ScanLengthTune[1].HLines == 0) {
        QmDbg(1, "ADF pixelnum > maxsize, driver do overscan");
        const uint16_t half = static_cast<uint16_t>((fw->Width - maxWidth) / 2);
        const uint16_t lines = static_cast<uint16_t>(uint32_t(half) * inq::Word(InquiryCopy, inq::kOpticalResEx) / 300);
        for (uint8_t portion : kOverscanPortions)
            Tune_Scan_Length(1, lines, portion);
        m_driverOverscanLines = lines;
    }
    return CScanner::Start_Scan();
}

int32_t C480KPlusG::Read_Scan_Ex2(IO_STATUS2* io)
{
    const int32_t result = CScanner::Read_Scan_Ex2(io);
    if (!io || !io->pFrontBuffer || !pAPparam || !pFWparam || pAPparam->ScanMethod != 0)
        return result;
    // Every flatbed read reports a full buffer (a caller that reads until
    // no bytes come must stop on the page's end status instead).
    const int64_t shortfall = int64_t(io->dwBufferSize) - int64_t(io->dwEffective);
    if (shortfall > 0) {
        QmDbg(1, "C480KPlusG::Read_Scan_Ex2, BufferSize = %d, EffectiveSize = %d", static_cast<int>(io->dwBufferSize),
              static_cast<int>(io->dwEffective));
        PadFlatbed(io->pFrontBuffer + io->dwEffective, static_cast<uint32_t>(shortfall), pFWparam->ScanMode);
        io->dwEffective = io->dwBufferSize;
    } else if (shortfall < 0) {
        QmDbg(3, "***C480KPlusG::Read_Scan_Ex2 EffectiveSize > BufferSize!!!***");
    }
    return result;
}

void C480KPlusG::PadFlatbed(uint8_t* buffer, uint32_t length, uint8_t mode)
{
    if (!buffer || length == 0)
        return;
    if (mode == 0 || mode == 1) {
        memset(buffer, 0, length);
        return;
    }
    if (mode != 2) {
        memset(buffer, 11, length);
        return;
    }
    // A generator of its own, seeded with the clock at every call: the
    // host application's rand() sequence is not touched.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(time(nullptr)));
    std::uniform_int_distribution<uint32_t> spread(0, kRandomMax);
    auto next = [&] { return TestRandom() ? TestRandom()() : spread(generator); };
    uint32_t at = 0;
    while (at < length) {
        const double r1 = next() / double(kRandomMax);
        const double r2 = next() / double(kRandomMax);
        const uint8_t start = static_cast<uint8_t>(17 + r1);
        uint32_t run = static_cast<uint32_t>(2 + r2);
        if (run > length - at)
            run = length - at;
        for (uint32_t k = 0; k < run; ++k)
            buffer[at + k] = static_cast<uint8_t>(start + k);
        at += run;
    }
}
