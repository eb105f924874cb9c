// The multi-function services of the TZ2200 family: finish command, panel
// and LCD, application list, control-panel parameters, ASIC registers, edge
// data and the point table in NVRAM, firmware status and version, colour
// matrix and convolution. Each runs its commands under the device access
// lock and stops at the first failing step.
#include "TZ2200.h"

#include "CommandLock.h"
#include "InquiryFields.h"
#include "IoObject.h"
#include "TZ2200Frame.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>

using tz2200::RunService;
using tz2200::Step;

namespace {

// Passed by most reads here. Read_App_List and the panel read of Get_ControlPanel_Parm pass 0, and
// the register read puts the register number in its place.
constexpr uint16_t kQualifier = 0x0A0D;
constexpr uint16_t kFinish = 0xC2;
constexpr uint16_t kPanel = 0xC1;  // panel information and the application list
constexpr uint16_t kPanelWrite = 0x86;  // LCD text and control-panel bytes
constexpr uint16_t kFlashInformation = 0x6A;
constexpr uint16_t kFlashData = 0x6B;
constexpr uint16_t kRegister = 0xB0;
constexpr uint16_t kFirmwareStatus = 0x90;
constexpr uint16_t kColorMatrix = 0x83;
constexpr uint16_t kConvolution = 0x89;
constexpr uint16_t kFirmwareVersion = 0x52;
constexpr uint16_t kNvramRead = 0x69;

constexpr uint8_t kPanelArea = 2;
constexpr uint32_t kPanelInformationSize = 32;
constexpr uint32_t kFlashInformationSize = 40;
// The text travels behind a 4-byte header, so the largest block Set_LCD_String sends is 84 bytes.
constexpr uint8_t kLongestLcdText = 80;
// The panel area is a few control bytes and a short LCD text: a device that
// reports more is not believed.
constexpr uint64_t kLongestPanelArea = 65536;
constexpr uint32_t kFirmwareTextField = 64;
// One less than the field, which leaves room for the terminating zero.
constexpr uint32_t kLongestFirmwareText = 63;
// The word that precedes an application-list write.
constexpr char kAppListKey[4] = {'q', 'm', 'a', 'l'};
// The colour matrix sent before the control-panel bytes of a colour or gray
// scan when the caller sent none: the identity.
constexpr int32_t kDefaultMatrix[9] = {10000, 0, 0, 0, 10000, 0, 0, 0, 10000};

// On models of the edge-flag series, writes to the edge data and the point table begin by setting
// this byte to 1 and end by setting it to 0.
constexpr uint16_t kEdgeFlagAddress = 751;
constexpr uint16_t kPointResetAddress = 72;
constexpr uint16_t kPointCountAddress = 78;
constexpr uint16_t kSecondValuesAddress = 144;

// One row ties a scan method to its NVRAM address and to the two members of the caller's record.
// The member pointers let the send and the read share one table, so they can't disagree about a
// place.
struct EdgePlace {
    uint8_t method;
    uint16_t address;
    int16_t LeadingSizeEdgeData::*leading;
    int16_t LeadingSizeEdgeData::*side;
    const char* leadingText;
    const char* sideText;
};
// Each place takes four bytes, two per value, so the addresses 16, 20 and 24 lie directly behind
// one another.
const EdgePlace kEdgePlaces[] = {
    {0, 16, &LeadingSizeEdgeData::FBLeading, &LeadingSizeEdgeData::FBLeftSide, "pEdgeData->FBLeading",
     "pEdgeData->FBLeftSide"},
    {1, 20, &LeadingSizeEdgeData::ADF_Leading, &LeadingSizeEdgeData::ADF_Side, "pEdgeData->ADF_Leading",
     "pEdgeData->ADF_Side"},
    {5, 24, &LeadingSizeEdgeData::ADF_ReverseLeading, &LeadingSizeEdgeData::ADF_ReverseSide,
     "pEdgeData->ADF_ReverseLeading", "pEdgeData->ADF_ReverseSide"},
};

// Returns nullptr for a method without a row, and both callers must test for it before using the
// place.
const EdgePlace* EdgePlaceOf(uint8_t method)
{
    for (const EdgePlace& place : kEdgePlaces)
        if (place.method == method)
            return &place;
    return nullptr;
}

int Code()
{
    return static_cast<int>(gErrorCode.load());
}

// Turns a negative two's-complement byte into a sign bit and a magnitude: 0xFF (-1) becomes 0x81
// and 0xFB (-5) becomes 0x85. Small positive values pass unchanged.
uint8_t SignMagnitude(uint8_t v)
{
    return v <= 126 ? v : static_cast<uint8_t>(0x80 | ((256 - v) & 0xFF));
}

// The 16-bit values of the NVRAM tables and the colour matrix go out high byte first, whatever the
// host's byte order is.
void PutBig16(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value >> 8);
    at[1] = static_cast<uint8_t>(value);
}

// The device's big-endian 32-bit value at `at`.
uint32_t Big32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

// ---- Finish, panel, application list ----

int32_t CTZ2200::Send_Finish_Cmd()
{
    QmDbg(5, "CTZ2200::Send_Finish_Cmd in");
    return RunService(*this, "Send_Finish_Cmd", false, [&] {
        // The command carries ten zero bytes and no setting of the caller.
        uint8_t zeros[10] = {};
        return Step(pIoObject->SetSendCmd(kFinish, zeros, sizeof zeros, 0, 0, 0, 0, 1), "Send 0xC2");
    });
}

int32_t CTZ2200::Read_Lcd_Information(pannel_info* info)
{
    QmDbg(5, "CTZ2200::Read_Lcd_Information in pPanelInfo=0x%08x", QmPtr32(info));
    if (!info) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Read_Lcd_Information", false, [&]() -> const char* {
        // Read into a local block so that the caller's record changes only after a successful
        // read. Of the 32 bytes, the first eight are used.
        uint8_t d[kPanelInformationSize] = {};
        if (!pIoObject->SetReadCmd(kPanel, d, sizeof d, 1, kQualifier, 0, 0, 1))
            return "Read 0xC1";
        info->byValue0 = d[0];
        info->byValue1 = d[1];
        // The device sends the high byte first: 0x01, 0x2C becomes 300.
        info->wValue2 = static_cast<uint16_t>(d[2] << 8 | d[3]);
        info->wValue3 = static_cast<uint16_t>(d[4] << 8 | d[5]);
        info->byValue4 = d[6];
        info->byValue5 = d[7];
        return nullptr;
    });
}

// The four bytes land in the caller's word exactly as they arrive, without the byte swap that the
// flash sizes get.
int32_t CTZ2200::Read_App_List(uint32_t* list)
{
    QmDbg(5, "CTZ2200::Read_App_List");
    if (!list) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Read_App_List", false, [&] {
        return Step(pIoObject->SetReadCmd(kPanel, reinterpret_cast<uint8_t*>(list), sizeof *list, 0, 0, 0, 0, 1),
                    "Read 0xC1");
    });
}

// Sends the checksum part of the application list. The three sends on command 0xC1 differ in one
// argument: 0 for the checksum, 1 for the list and 2 for the key.
int32_t CTZ2200::Send_App_List(uint32_t checksum)
{
    QmDbg(5, "CTZ2200::Send_App_List in checksum=%d", static_cast<int>(checksum));
    return RunService(*this, "Send_App_List", false, [&] {
        // Only the low 16 bits are sent, high byte first, and two zeros follow: 0x1234 becomes
        // 0x12, 0x34, 0x00, 0x00.
        uint8_t block[4] = {static_cast<uint8_t>(checksum >> 8), static_cast<uint8_t>(checksum), 0, 0};
        return Step(pIoObject->SetSendCmd(kPanel, block, sizeof block, 0, 0, 0, 0, 1), "Send 0xC1");
    });
}

int32_t CTZ2200::Send_App_list_And_CheckSum(uint16_t total, void* list)
{
    QmDbg(5, "CTZ2200::Send_App_list_And_CheckSum in totalsizes=%d, pApplisRegisterInfotData=%p", total, list);
    // An empty list may come as a null pointer; a null pointer with a size is refused before the
    // device is locked.
    if (!list && total) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Send_App_list_And_CheckSum", false, [&] {
        return Step(pIoObject->SetSendCmd(kPanel, static_cast<uint8_t*>(list), total, 0, 1, 0, 0, 1), "Send 0xC1");
    });
}

// Must be sent before the list itself. This method doesn't send the list, so the order is up to
// the caller.
int32_t CTZ2200::Send_App_list_Key()
{
    QmDbg(5, "CTZ2200::Send_App_list_Key in");
    return RunService(*this, "Send_App_list_Key", false, [&] {
        uint8_t key[4];
        // Copies the four letters; there is no terminating zero to send.
        memcpy(key, kAppListKey, sizeof key);
        return Step(pIoObject->SetSendCmd(kPanel, key, sizeof key, 0, 2, 0, 0, 1), "Send 0xC1");
    });
}

// ---- LCD text and control-panel parameters ----

int32_t CTZ2200::Set_LCD_String(uint8_t* text, uint8_t length)
{
    QmDbg(5, "CTZ2200::Set_LCD_String");
    // The limit protects the fixed block below, which has room for 80 characters behind its
    // header.
    if (length > kLongestLcdText || (!text && length)) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Set_LCD_String", false, [&] {
        // The fourth byte tells the length of the text. Five characters make a block of 9 bytes,
        // and an empty text sends just the four header bytes.
        uint8_t block[kLongestLcdText + 4] = {0x00, 0xFF, 0xFF, length};
        if (length)
            memcpy(block + 4, text, length);
        return Step(pIoObject->SetSendCmd(kPanelWrite, block, length + 4u, 0, 0, 0, 0, 1), "Send 0x86");
    });
}

// The caller must hold the access lock. On failure the sizes stay as the caller set them.
bool CTZ2200::ReadFlashSizes(uint32_t sizes[8])
{
    uint8_t block[kFlashInformationSize] = {};
    if (!pIoObject->SetReadCmd(kFlashInformation, block, sizeof block, 0, kQualifier, 0, 0, 1))
        return false;
    // The place of the sizes is taken from the FLASHRAMINFO layout, so a change to that structure
    // moves this read as well.
    for (size_t i = 0; i < 8; ++i)
        sizes[i] = Big32(block + offsetof(FLASHRAMINFO, FlashRamSize) + 4 * i);
    return true;
}

// Reads the whole panel area (S0 control bytes, then S1 bytes of LCD text)
// after its sizes. The sizes come from the device: their sum is taken in 64
// bits and bounded before anything is allocated.
const char* CTZ2200::ReadPanelArea(uint16_t qualifier, const char* readStep, std::vector<uint8_t>* area,
                                   uint32_t s0, uint32_t s1)
{
    // In 32 bits, sizes of 0xFFFFFFFF and 1 would add up to 0 and slip past the upper bound.
    const uint64_t total = uint64_t(s0) + s1;
    // An empty area counts as a failure too, so after success the vector holds at least one byte.
    if (total == 0 || total > kLongestPanelArea) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return "flash area 2 size";
    }
    try {
        area->assign(static_cast<size_t>(total), 0);
    } catch (const std::bad_alloc&) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return "Allocate";
    }
    // The area is fetched in one command, not in pieces, and the two callers pass different
    // qualifiers.
    if (!pIoObject->SetReadCmd(kFlashData, area->data(), static_cast<uint32_t>(total), kPanelArea, qualifier, 0, 0,
                               1))
        return readStep;
    return nullptr;
}

int32_t CTZ2200::Get_LCD_String(uint8_t* text, uint8_t* length)
{
    QmDbg(5, "CTZ2200::Get_LCD_String");
    if (!text || !length) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Get_LCD_String", true, [&]() -> const char* {
        uint32_t sizes[8] = {};
        if (!ReadFlashSizes(sizes))
            return "Read 0x6a";
        // On entry *length is the room in the caller's buffer. The test also keeps the text size
        // within 255, so it fits the byte written back below.
        if (*length < sizes[1]) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return "*Length < tempFlashRamInfo.FlashRamSize[1]";
        }
        std::vector<uint8_t> area;
        if (const char* failed = ReadPanelArea(kQualifier, "Read 0x6b", &area, sizes[0], sizes[1]))
            return failed;
        // The text follows the control bytes. Sizes of 3 and 32 mean a read of 35 bytes and a copy
        // of 32 from offset 3. No terminating zero is added.
        memcpy(text, area.data() + sizes[0], sizes[1]);
        *length = static_cast<uint8_t>(sizes[1]);
        return nullptr;
    });
}

int32_t CTZ2200::Set_ControlPanel_Parm(uint8_t index, uint8_t value)
{
    QmDbg(5, "CTZ2200::Set_ControlPanel_Parm");
    return RunService(*this, "Set_ControlPanel_Parm", false, [&] {
        // The parameters lie in reverse: index 0 is the last byte, index 2 the first, where it
        // replaces the 0xFF. Value 7 for index 1 gives 0xFF, 0x07, 0x00. An index above 2 sends
        // the block as it stands here.
        uint8_t block[3] = {0xFF, 0x00, 0x00};
        if (index <= 2)
            block[2 - index] = value;
        return Step(pIoObject->SetSendCmd(kPanelWrite, block, sizeof block, 0, 0, 0, 0, 1), "Send 0x86");
    });
}

int32_t CTZ2200::Get_ControlPanel_Parm(uint8_t index, uint8_t* value)
{
    QmDbg(5, "CTZ2200::Get_ControlPanel_Parm");
    if (!value) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Get_ControlPanel_Parm", true, [&]() -> const char* {
        // Without firmware parameters the mode counts as 0, and no default matrix is sent.
        const uint8_t mode = pFWparam ? pFWparam->ScanMode : 0;
        // The panel read is preceded by an identity matrix in modes 2 and 4 unless a matrix has
        // gone out already. SendColorMatrix sets the flag, so repeated calls don't send it again
        // until the flag is cleared.
        if (!bColorMatrixSent && (mode == 2 || mode == 4)) {
            COLORMATRIX matrix{};
            matrix.wMatrixSize = 3;
            memcpy(matrix.Coefficient, kDefaultMatrix, sizeof kDefaultMatrix);
            // Calls the inner method because RunService already holds the lock; Set_Color_Matrix
            // would try to take it a second time.
            if (!SendColorMatrix(&matrix))
                return "SetColorMatrix";
        }
        uint32_t sizes[8] = {};
        if (!ReadFlashSizes(sizes))
            return "Set 0x6a";
        std::vector<uint8_t> area;
        if (const char* failed = ReadPanelArea(0, "Read 0x6B", &area, sizes[0], sizes[1]))
            return failed;
        // An index above 2 succeeds and leaves *value untouched, after the commands have run.
        if (index > 2)
            return nullptr;
        // The three control bytes must be there to be read.
        if (area.size() < 3) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return "flash area 2 size";
        }
        *value = area[2 - index];
        return nullptr;
    });
}

// ---- ASIC registers ----

int32_t CTZ2200::Send_Asic_Register(uint16_t reg, uint8_t value)
{
    // This inquiry bit bars register writes. The call is refused before it logs or takes the lock,
    // and the read below has no such test.
    if (InquiryCopy[inq::kAbilityEx4] & 0x08) {
        gErrorCode = QM_ERR_SEND_COMMAND;
        return 0;
    }
    QmDbg(5, "CTZ2200::Send_Asic_Register");
    return RunService(*this, "Send_Asic_Register", false, [&] {
        // The register number goes high byte first, then the value: register 0x1234 with 0x56
        // gives 0x12, 0x34, 0x56.
        uint8_t block[3] = {static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), value};
        return Step(pIoObject->SetSendCmd(kRegister, block, sizeof block, 0, 0, 0, 0, 1), "Send 0xB0");
    });
}

// Its log lines and lock label are those of the write.
int32_t CTZ2200::Read_Asic_Register(uint16_t reg, uint8_t* value)
{
    QmDbg(5, "CTZ2200::Send_Asic_Register");
    if (!value) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // The register number travels in the qualifier position of the read, and the single answer
    // byte goes straight into the caller's variable.
    return RunService(*this, "Send_Asic_Register", false,
                      [&] { return Step(pIoObject->SetReadCmd(kRegister, value, 1, 0, reg, 0, 0, 1), "Read 0xB0"); });
}

// ---- Edge data and the point table (NVRAM) ----

int32_t CTZ2200::Send_Edge_Data(LeadingSizeEdgeData* edge, uint8_t method)
{
    QmDbg(5, "CTZ2200::Send_Edge_Data");
    if (!edge) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Send_Edge_Data", true, [&]() -> const char* {
        // Asked once, so that the opening and the closing flag write follow the same decision.
        const bool flagged = InEdgeFlagSeries();
        const uint8_t on = 0x01, off = 0x00;
        if (flagged)
            if (const char* failed = WriteNvramAt(kEdgeFlagAddress, &on, 1))
                return failed;
        const EdgePlace* place = EdgePlaceOf(method);
        if (!place) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return "Unknown scanmethod";
        }
        uint8_t values[4];
        // The cast keeps the bit pattern of negative values: -5 becomes 0xFFFB and goes out as
        // 0xFF, 0xFB.
        PutBig16(values, static_cast<uint16_t>(edge->*(place->leading)));
        PutBig16(values + 2, static_cast<uint16_t>(edge->*(place->side)));
        if (const char* failed = WriteNvramAt(place->address, values, sizeof values))
            return failed;
        // The closing flag write counts as a step of its own: if it fails the call fails, although
        // the values are already written.
        return flagged ? WriteNvramAt(kEdgeFlagAddress, &off, 1) : nullptr;
    });
}

int32_t CTZ2200::Read_Edge_Data(LeadingSizeEdgeData* edge, uint8_t method)
{
    QmDbg(5, "CTZ2200::Read_Edge_Data");
    if (!edge) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Read_Edge_Data", true, [&]() -> const char* {
        const EdgePlace* place = EdgePlaceOf(method);
        uint8_t values[4] = {};
        if (!place) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            return "unknown ScanMethod";
        }
        // The address is a command of its own and has to come directly before the read. Reading
        // doesn't involve the edge flag.
        if (!SetNvramAddress(place->address))
            return "Send 0xD0";
        if (!pIoObject->SetReadCmd(kNvramRead, values, sizeof values, 0, kQualifier, 0, 0, 1))
            return "Read 0x69";
        // The cast back to 16 signed bits restores negative values: 0xFF, 0xFB becomes -5. The
        // caller's record changes only after a good read.
        edge->*(place->leading) = static_cast<int16_t>(values[0] << 8 | values[1]);
        edge->*(place->side) = static_cast<int16_t>(values[2] << 8 | values[3]);
        QmDbg(6, "%s = %d", place->leadingText, edge->*(place->leading));
        QmDbg(6, "%s = %d", place->sideText, edge->*(place->side));
        return nullptr;
    });
}

// The point table: a control word (channel at bits 3-4, channel-specific
// table at bit 5, point count at bits 8-11), then the first and the second
// values. The values go out big-endian from a copy: the caller's record
// stays as it was, so that it can be sent again.
int32_t CTZ2200::Set_Member_Of_Structure(QMDS_TAG, QMDSM_TAG, void* data, uint32_t length, uint32_t*)
{
    QmDbg(5, "CTZ2200::Set_Member_Of_Structure");
    if (!data) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // The record holds 4 + 4N bytes; a length the caller gives must cover
    // them, or bytes beyond the record would be written to NVRAM.
    uint32_t control = 0;
    // A length of 0 means that the caller gives none. With 1 to 3 bytes the word isn't read;
    // control stays 0 and the next test refuses the call, because 4 bytes are the minimum.
    if (length == 0 || length >= sizeof control)
        memcpy(&control, data, sizeof control);
    // Five points need 4 + 20 = 24 bytes.
    if (length != 0 && length < sizeof control + 4 * ((control >> 8) & 0x0F)) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // Takes the lock directly instead of through RunService, because a successful reset ends
    // without the exit line.
    CommandLock lock(pAccCtrl, "Set_Member_Of_Structure");
    if (!lock.Held())
        return 0;
    // Set before the first write and taken back only once real points are about to be sent, so it
    // also stays 1 when the opening flag write fails.
    bNoColorFilter = 1;
    const bool flagged = InEdgeFlagSeries();
    const uint8_t on = 0x01, off = 0x00;
    const char* failed = flagged ? WriteNvramAt(kEdgeFlagAddress, &on, 1) : nullptr;
    const uint32_t n = (control >> 8) & 0x0F;
    bool reset = false;
    // A count of zero is a request to reset: a fixed 8-byte form is written and the point tables
    // aren't sent.
    if (!failed && n == 0) {
        const uint8_t resetForm[8] = {0x00, 0x00, 0x00, 0xFF, 0x00, 0x01, 0x00, 0x01};
        failed = WriteNvramAt(kPointResetAddress, resetForm, sizeof resetForm);
        if (!failed && flagged)
            failed = WriteNvramAt(kEdgeFlagAddress, &off, 1);
        reset = true;
    }
    if (!failed && !reset) {
        bNoColorFilter = 0;
        const uint8_t* record = static_cast<const uint8_t*>(data) + sizeof control;
        // The count has four bits, so there are at most 15 points of two bytes each, which fills
        // these 30 bytes exactly.
        uint8_t first[30], second[30];
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t a, b;
            memcpy(&a, record + 2 * i, 2);
            // The second values start after all the first ones: with n = 5 they begin 10 bytes
            // into the record. The copies through memcpy allow an unaligned record.
            memcpy(&b, record + 2 * (n + i), 2);
            PutBig16(first + 2 * i, a);
            PutBig16(second + 2 * i, b);
        }
        // The address of the first values when bit 5 is clear and no channel is singled out.
        uint16_t address = 128;
        // A control word of 0x0530 has bit 5 set, channel 2 and five points, so the first values
        // go to address 96. Channel 0 has no table of its own and is refused.
        if (control & 0x20) {
            const uint32_t channel = (control >> 3) & 0x03;
            const uint16_t channelAddress[] = {0, 80, 96, 112};
            if (channel == 0) {
                gErrorCode = QM_ERR_NOT_SUPPORTED;
                failed = "unknown SelectedChannel";
            }
            address = channelAddress[channel];
        }
        // Written after both tables, so that a failure while writing them leaves the old count in
        // place.
        const uint8_t count[2] = {static_cast<uint8_t>(n), 0x01};
        if (!failed)
            failed = WriteNvramAt(address, first, 2 * n);
        if (!failed)
            failed = WriteNvramAt(kSecondValuesAddress, second, 2 * n);
        if (!failed)
            failed = WriteNvramAt(kPointCountAddress, count, sizeof count);
        if (!failed && flagged)
            failed = WriteNvramAt(kEdgeFlagAddress, &off, 1);
    }
    lock.Leave();
    if (failed)
        QmDbg(1, "CTZ2200::Set_Member_Of_Structure. ** %s fail **, gErrorCode = %d", failed, Code());
    const int32_t result = failed ? 0 : 1;
    if (!reset || failed)
        QmDbg(5, "CTZ2200::Set_Member_Of_Structure out = %d", result);
    return result;
}

// ---- Firmware ----

int32_t CTZ2200::Detect_Firmware_Status(QM_FirmwareStatus* status)
{
    QmDbg(5, "CTZ2200::Detect_Firmware_Status");
    if (!status) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Detect_Firmware_Status", false, [&]() -> const char* {
        if (!pIoObject->SetReadCmd(kFirmwareStatus, status->Status, sizeof status->Status, 0, kQualifier, 0, 0, 1))
            return "Read 0x90";
        // The first and the seventh byte trade places between the device's answer and the caller's
        // record. The others keep their order.
        std::swap(status->Status[0], status->Status[6]);
        return nullptr;
    });
}

int32_t CTZ2200::Get_Firmware_Version(FIRMWARE_INFO* info)
{
    QmDbg(5, "CTZ2200::Get_Firmware_Version");
    if (!info) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // Cleared before the lock is tried, so the caller finds an empty record when the device is
    // busy or the read fails.
    memset(info, 0, sizeof *info);
    return RunService(*this, "Get_Firmware_Version", false, [&]() -> const char* {
        uint8_t texts[4 * kFirmwareTextField] = {};
        if (!pIoObject->SetReadCmd(kFirmwareVersion, texts, sizeof texts, 0, kQualifier, 0, 0, 1))
            return "Read 0x52";
        // Last field first: a long text runs over the start of the next one.
        uint8_t* record = reinterpret_cast<uint8_t*>(info);
        for (int field = 3; field >= 0; --field) {
            const uint8_t* text = texts + field * kFirmwareTextField;
            // A text may fill its whole field without a zero, so the search for its end is
            // bounded.
            const size_t length = strnlen(reinterpret_cast<const char*>(text), kLongestFirmwareText);
            // The texts arrive 64 bytes apart but are stored 32 apart, at offsets 32, 64, 96 and
            // 128. This is why the loop runs downwards.
            uint8_t* to = record + 32 + 32 * field;
            memcpy(to, text, length);
            to[length] = 0;
        }
        return nullptr;
    });
}

int CTZ2200::FWVersionToInt(const char* text)
{
    // The tests run from left to right and stop at the first mismatch, so a short text is never
    // read beyond its terminating zero. "1.2" fails at the fourth character, and "1.234" fails
    // because a fifth one exists.
    if (!text || !isdigit(static_cast<unsigned char>(text[0])) || text[1] != '.' ||
        !isdigit(static_cast<unsigned char>(text[2])) || !isdigit(static_cast<unsigned char>(text[3])) || text[4])
        return 0;
    return (text[0] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
}

int32_t CTZ2200::DownLoad_Firmware(uint8_t*)
{
    return 1;
}

// ---- Colour matrix and convolution ----

bool CTZ2200::EncodeMatrixCoefficient(int32_t* coefficient, uint16_t* word)
{
    constexpr int32_t kLimit = 40000;  // 4.0: the integer part has two bits
    int32_t c = *coefficient;
    // Checked before the sign is removed, so the negation below can't overflow even for the
    // smallest 32-bit value.
    if (c <= -kLimit || c >= kLimit)
        return false;
    uint16_t v = 0;
    if (c < 0) {
        v |= 0x1000;
        c = -c;
        *coefficient = c;
    }
    // For -12500 the sign gives 0x1000, the whole part 1 gives 0x0400, and the fraction 0.25 gives
    // 256 or 0x0100, together 0x1500.
    const int32_t whole = c / 10000;
    const float fraction = static_cast<float>(c) / 10000.0f - static_cast<float>(whole);
    v = static_cast<uint16_t>(v | (whole << 10));
    // The fraction is cut, not rounded: 3333 gives 341.3 and is stored as 341. It stays below 1024
    // and can't spill into the integer bits.
    v = static_cast<uint16_t>(v | static_cast<int>(1024.0f * fraction));
    *word = v;
    return true;
}

// The matrix as the device takes it; the caller holds the access lock.
bool CTZ2200::SendColorMatrix(COLORMATRIX* matrix)
{
    bColorMatrixSent = 1;
    if (matrix->wMatrixSize != 3) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return false;
    }
    // Every coefficient is checked before the caller's record is touched.
    for (size_t i = 0; i < 9; ++i) {
        // Encoding changes its argument to the magnitude, so the check works on a copy. One bad
        // coefficient leaves the whole record untouched.
        int32_t probe = matrix->Coefficient[i];
        uint16_t unused;
        if (!EncodeMatrixCoefficient(&probe, &unused)) {
            gErrorCode = QM_ERR_PARAMETER_CHECK;
            return false;
        }
    }
    uint8_t block[18];
    for (size_t i = 0; i < 9; ++i) {
        int32_t c = matrix->Coefficient[i];
        uint16_t v = 0;
        EncodeMatrixCoefficient(&c, &v);
        // The caller's record is left holding magnitudes. A caller that wants to send a matrix
        // with negative coefficients again has to fill it in anew.
        matrix->Coefficient[i] = c;
        PutBig16(block + 2 * i, v);
    }
    return pIoObject->SetSendCmd(kColorMatrix, block, sizeof block, 0, 0, 0, 0, 1) != 0;
}

// From the export: under the access lock like every other command.
int32_t CTZ2200::Set_Color_Matrix(COLORMATRIX* matrix)
{
    if (!matrix) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // This is the entry for callers that don't hold the lock; code already inside a service calls
    // SendColorMatrix directly.
    CommandLock lock(pAccCtrl, "Set_Color_Matrix");
    if (!lock.Held())
        return 0;
    return SendColorMatrix(matrix) ? 1 : 0;
}

int32_t CTZ2200::Set_Convolution(uint8_t a1, uint8_t a2, uint8_t a3, uint8_t a4, uint8_t a5, uint8_t a6)
{
    QmDbg(5, "CTZ2200::Set_Convolution");
    return RunService(*this, "Set_Convolution", false, [&] {
        // The first five values go out in reverse order, from a5 to a1, each as sign and
        // magnitude. The sixth keeps its place at the end and is sent unconverted.
        uint8_t block[6] = {SignMagnitude(a5), SignMagnitude(a4), SignMagnitude(a3),
                            SignMagnitude(a2), SignMagnitude(a1), a6};
        return Step(pIoObject->SetSendCmd(kConvolution, block, sizeof block, 0, 0, 0, 0, 1), "Send 0x89");
    });
}
