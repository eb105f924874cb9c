// Raw-data control, shading, flash memory and the received fax image of the
// TZ2200 family. Every size the device reports is bounded before anything
// is allocated and checked against the bytes it describes; the fax image
// reaches its file only whole (a temporary file beside it, renamed).
#include "TZ2200.h"

#include "CalibrationFormat.h"
#include "CommandLock.h"
#include "IoObject.h"
#include "PrivateFiles.h"
#include "TZ2200Frame.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tz2200::RunService;
using tz2200::Step;

namespace {

// Every read command in this file passes this qualifier. The sends pass 0 in its place, or the
// flash area for 0x86.
constexpr uint16_t kQualifier = 0x0A0D;
constexpr uint16_t kOpticalUnit = 0x88;
constexpr uint16_t kShadingControl = 0x93;
constexpr uint16_t kFlashInformation = 0x6A;
constexpr uint16_t kCalibrationFormat = 0x70;
constexpr uint16_t kRawLine = 0x71;
constexpr uint16_t kFlashData = 0x6B;
constexpr uint16_t kFlashWrite = 0x86;

// Reads and writes of whole areas are cut into commands of at most this length, so 70000 bytes
// travel as 32768, 32768 and 4464.
constexpr uint32_t kFlashPiece = 32768;
// The phone book has one area number for reading and another for writing, so the two constants
// must not be merged.
constexpr uint8_t kPhoneBookArea = 1;
constexpr uint8_t kPhoneBookWriteArea = 2;
// Equal to 16 full pieces of 32768 bytes. It merely decides whether a write is dumped to the debug
// file.
constexpr uint32_t kPhoneBookSize = 524288;
constexpr uint8_t kRawLineArea = 3;
constexpr uint8_t kFaxArea = 7;
// The RawDataMode in which ReadRawLine copies the line unchanged. In other modes it spreads a gray
// line over three channels.
constexpr uint8_t kRawDataAsSent = 4;
// The longest raw line: three colours of 65535 pixels, two bytes each.
constexpr uint32_t kLongestRawLine = 3u * 2u * 65535u;
// Carriage moves travel as a sign and 23 bits of steps.
constexpr int64_t kLongestMove = 0x7FFFFF;

// The record read before the image: a 4-byte block size, then the 36-byte name field.
constexpr uint32_t kFaxInformationSize = 40;
constexpr uint32_t kFaxNameField = 36;
// The pixel rows of a fax block start right after this header, so row k begins at 52 + k *
// bytesPerLine.
constexpr uint32_t kFaxHeaderSize = 52;
// A received fax: a few pages' worth of colour at fax resolutions at most.
constexpr uint32_t kLongestFaxBlock = 64u << 20;

constexpr uint32_t kBmpFileHeader = 14;
constexpr uint32_t kBmpInfoHeader = 40;

int Code()
{
    return static_cast<int>(gErrorCode.load());
}

// Copies the bytes instead of casting the pointer, because the value may lie at an unaligned
// address. Fax fields are taken in host order, unlike the big-endian flash sizes decoded in
// Read_FlashRAM_Info.
uint32_t Host32(const uint8_t* at)
{
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

uint16_t Host16(const uint8_t* at)
{
    uint16_t v;
    memcpy(&v, at, sizeof v);
    return v;
}

// BMP fields are little-endian, so the bytes are pushed by shifting and the result doesn't depend
// on the host's byte order.
void PutLE16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLE32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Returns the number of palette entries. The 0 covers both 24-bit images, which have no palette,
// and unsupported depths, so the caller has to tell these apart.
uint32_t PaletteSize(long bits)
{
    switch (bits) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// The image header of a fax block, checked against the block's size.
struct FaxHeader {
    uint32_t bits;
    // The row length inside the received block. It can differ from rowBytes, which is padded to a
    // multiple of 4 for the file.
    uint32_t bytesPerLine;
    uint16_t width;
    uint16_t lines;
    uint16_t xResolution;
    uint16_t yResolution;
    uint16_t rowBytes;  // of the BMP file
};

// Returns nullptr for a usable header, else the text of the failing step. The block must hold at
// least the 52 header bytes, which Read_Fax_Image checks before it allocates.
const char* CheckFaxHeader(const std::vector<uint8_t>& block, FaxHeader* h)
{
    const uint8_t* b = block.data();
    h->bits = Host32(b);
    h->bytesPerLine = Host32(b + 4);
    h->width = static_cast<uint16_t>(Host32(b + 8));
    h->lines = static_cast<uint16_t>(Host32(b + 12));
    h->xResolution = Host16(b + 24);
    h->yResolution = Host16(b + 26);
    // May run before the depth is checked, since an unsupported depth gives 0 here and is refused
    // just below.
    h->rowBytes = CTZ2200::GetBMPBytesPerLine(h->bits, h->width);
    if (h->bits != 1 && h->bits != 4 && h->bits != 8 && h->bits != 24)
        return "WriteNullBMP";
    // A rowBytes of 0 at this point means that the padded row would not fit in 16 bits.
    if (h->width == 0 || h->lines == 0 || h->rowBytes == 0)
        return "fax image size";
    // Rows shorter than the width would be padded into an image of nothing:
    // a few header bytes could then make a file of gigabytes.
    if (h->bytesPerLine < (uint64_t(h->width) * h->bits + 7) / 8)
        return "fax image size";
    // Ensures that WriteFaxFile never reads past the block. With 216 bytes per row and 2200 rows
    // the block needs 52 + 475200 = 475252 bytes. The 64-bit product keeps large values from
    // wrapping to a small sum.
    if (kFaxHeaderSize + uint64_t(h->lines) * h->bytesPerLine > block.size())
        return "fax image size";
    return nullptr;
}

// The folder part of `path` ("." for a bare name) and its last component.
bool SplitPath(const std::string& path, std::string* folder, std::string* name)
{
    // "/tmp/a.bmp" gives "/tmp" and "a.bmp", "/a.bmp" gives "/" and "a.bmp", and "a.bmp" gives "."
    // and "a.bmp".
    const size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // A path ending in a slash leaves an empty name. That and the two directory names can't be the
    // target of the final rename.
    return !name->empty() && *name != "." && *name != "..";
}

}  // namespace

// ---- Raw-data control and shading ----

// The carriage moves by the difference to where the last call put it. The
// position is taken over only when the device accepted the move, so that a
// failed move does not shift every later one.
int32_t CTZ2200::Send_Raw_Data_Control(SetRawDataControl* control)
{
    QmDbg(5, "CTZ2200::Send_Raw_Data_Control in");
    if (!control) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Send_Raw_Data_Control", true, [&]() -> const char* {
        // The base class step comes first. If it fails, no move is sent and the remembered
        // position stays as it was.
        if (!CScanner::Send_Raw_Data_Control(control))
            return "CScanner::Send_Raw_Data_Control";
        // Taken in 64 bits because the difference of two 32-bit positions can exceed 32 bits.
        const int64_t d = int64_t(control->carriageSteps) - lCarriagePosition;
        const int64_t magnitude = d < 0 ? -d : d;
        if (magnitude > kLongestMove) {
            gErrorCode = QM_ERR_PARAMETER_CHECK;
            return "carriage move";
        }
        uint8_t move[8] = {};
        // The move is sign and magnitude, high byte first, not two's complement. A move of -300
        // (magnitude 0x00012C) gives 0x80, 0x01, 0x2C, and a move of 70000 (0x011170) gives 0x01,
        // 0x11, 0x70.
        move[2] = static_cast<uint8_t>((d < 0 ? 0x80 : 0x00) | ((magnitude >> 16) & 0x7F));
        move[3] = static_cast<uint8_t>(magnitude >> 8);
        move[4] = static_cast<uint8_t>(magnitude);
        QmDbg(6, "opticalUnit.carriageSteps1 = %d", move[2]);
        QmDbg(6, "opticalUnit.carriageSteps2 = %d", move[3]);
        QmDbg(6, "opticalUnit.carriageSteps3 = %d", move[4]);
        QmDbg(6, "opticalUnit.steps = %d", 0);
        if (!pIoObject->SetSendCmd(kOpticalUnit, move, sizeof move, 0, 0, 0, 0, 1))
            return "Send 0x88";
        lCarriagePosition = control->carriageSteps;
        return nullptr;
    });
}

// Sends the resolution, exposures and gains held in the RawDataControl member together with the
// caller's status, so that member must be filled before the call. A failure shows in the exit line
// alone, since step logging is off.
int32_t CTZ2200::Shading_Calibration(uint8_t status)
{
    QmDbg(5, "CTZ2200::Shading_Calibration in");
    return RunService(*this, "Shading_Calibration", false, [&] {
        const SetRawDataControl& c = RawDataControl;
        // The resolution goes high byte first: 600 becomes 0x02, 0x58. The six bytes after the
        // status stay zero.
        uint8_t block[16] = {static_cast<uint8_t>(c.resolution >> 8),
                             static_cast<uint8_t>(c.resolution),
                             c.rExposure,
                             c.gExposure,
                             c.bExposure,
                             c.rGain,
                             c.gGain,
                             c.bGain,
                             c.RawDataMode,
                             status};
        return Step(pIoObject->SetSendCmd(kShadingControl, block, sizeof block, 0, 0, 0, 0, 1), "Send 0x93");
    });
}

// ---- Flash memory ----

int32_t CTZ2200::Read_FlashRAM_Info(FLASHRAMINFO* info)
{
    QmDbg(5, "CTZ2200::Read_FlashRAM_Info");
    if (!info) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // Cleared before the lock is tried, so a busy device or a failed first read leaves zeros. When
    // the second read fails, the record already holds the answer of the first.
    memset(info, 0, sizeof *info);
    return RunService(*this, "Read_FlashRAM_Info", true, [&]() -> const char* {
        uint8_t block[sizeof(FLASHRAMINFO)] = {};
        if (!pIoObject->SetReadCmd(kFlashInformation, block, sizeof block, 0, kQualifier, 0, 0, 1))
            return "Read 0x6A";
        memcpy(info, block, sizeof block);
        // The copy above brought the sizes over in the device's big-endian order. They are decoded
        // again from the untouched block into host order.
        for (size_t i = 0; i < 8; ++i) {
            const uint8_t* at = block + offsetof(FLASHRAMINFO, FlashRamSize) + 4 * i;
            info->FlashRamSize[i] = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
        }
        // Must be saved before FlashRamSize[2] is replaced below. ReadRawLine asks for the
        // device's own length, so this method has to run before the raw line can be read.
        dwRawDataSize = info->FlashRamSize[2];
        uint8_t formatBlock[kCalibrationFormatSize] = {};
        if (!pIoObject->SetReadCmd(kCalibrationFormat, formatBlock, sizeof formatBlock, 0, kQualifier, 0, 0, 1))
            return "Read 0x70";
        const CALIFORMAT format = ParseCalibrationFormat(formatBlock);
        LogCalibrationFormat(format);
        info->Ability1 |= 0x04;
        // The caller gets the size of a full three-colour line: 2 bytes per channel and 5100
        // pixels give 30600. With 0 bytes per channel the device's figure stays.
        if (format.bytesPerChannel)
            info->FlashRamSize[2] = uint32_t(format.bytesPerChannel) * format.pixelPerLine * 3u;
        return nullptr;
    });
}

// Picks one of three routes by area: the raw calibration line, one piece of the phone book, or a
// plain read in pieces. A null buffer is accepted when the size is 0.
int32_t CTZ2200::Read_FlashRAM_Data(uint8_t* buffer, uint32_t size, uint8_t area)
{
    QmDbg(5, "CTZ2200::Read_FlashRAM_Data");
    if (!buffer && size) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    return RunService(*this, "Read_FlashRAM_Data", true, [&]() -> const char* {
        if (area == kRawLineArea)
            return ReadRawLine(buffer, size);
        if (area == kPhoneBookArea) {
            // One piece only: the phone book's first 32 768 bytes.
            const uint32_t piece = std::min(size, kFlashPiece);
            if (!pIoObject->SetReadCmd(kFlashData, buffer, piece, area, kQualifier, 0, 0, 1))
                return "Send 0x6B";
            if (pDebug && pDebug->IsLevelOn(8)) {
                pDebug->InitSaveFile(8, "ReadPhoneBook.epf");
                pDebug->DebugSaveFileBin(8, "ReadPhoneBook.epf", buffer, piece);
            }
            return nullptr;
        }
        return ReadFlashArea(buffer, size, area, "Read 0x6B");
    });
}

// The caller must hold the access lock. A size of 0 sends no command and counts as success.
const char* CTZ2200::ReadFlashArea(uint8_t* buffer, uint32_t size, uint8_t area, const char* step)
{
    for (uint32_t done = 0; done < size;) {
        // The command names the area and the length but no offset, so the position rests on the
        // pieces being read in order. The last piece is shortened to what is left.
        const uint32_t piece = std::min(size - done, kFlashPiece);
        if (!pIoObject->SetReadCmd(kFlashData, buffer + done, piece, area, kQualifier, 0, 0, 1))
            return step;
        done += piece;
    }
    return nullptr;
}

// The raw line's length is the device's word: bounded before it is used.
const char* CTZ2200::ReadRawLine(uint8_t* buffer, uint32_t size)
{
    const uint32_t n = dwRawDataSize;
    if (n > kLongestRawLine) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return "raw line size";
    }
    // Zero is also the value before Read_FlashRAM_Info has run. The call then succeeds and leaves
    // the caller's buffer untouched.
    if (n == 0)
        return nullptr;
    // The device is asked for its full line even when the caller's buffer is smaller, so the data
    // lands here first and is cut to size afterwards.
    std::vector<uint8_t> line;
    try {
        line.assign(n, 0);
    } catch (const std::bad_alloc&) {
        gErrorCode = QM_ERR_NO_MEMORY;
        return "Allocate";
    }
    if (!pIoObject->SetReadCmd(kRawLine, line.data(), n, 0, kQualifier, 0, 0, 1))
        return "Read 0x71";
    // Both branches stop at the smaller of the line and the caller's size. In the gray case with n
    // = 30600, the first 10200 bytes are used and each is written three times, so byte 1 fills
    // positions 3, 4 and 5.
    if (RawDataControl.RawDataMode == kRawDataAsSent) {
        memcpy(buffer, line.data(), std::min(size, n));
    } else {
        // A gray line becomes a three-channel line of the same length.
        for (uint32_t p = 0; p < n / 3; ++p)
            for (uint32_t k = 0; k < 3 && 3 * p + k < size; ++k)
                buffer[3 * p + k] = line[p];
    }
    // The middle pixel, when the caller's buffer holds it.
    const uint32_t m = 3 * ((n / 3) / 2);
    if (pDebug && pDebug->IsLevelOn(8) && uint64_t(m) + 3 <= size) {
        char text[32];
        const int length = snprintf(text, sizeof text, "%d,%d,%d\n", buffer[m], buffer[m + 1], buffer[m + 2]);
        pDebug->DebugSaveFileBin(8, "C:\\GetRawData.csv", text, static_cast<uint32_t>(length));
    }
    return nullptr;
}

// Sends the data in pieces and passes the area number on unchecked by this method. When a piece
// fails the loop stops, and the pieces before it have already been sent.
int32_t CTZ2200::Write_FlashRAM_Data(uint8_t* data, uint32_t size, uint8_t area)
{
    QmDbg(5, "CTZ2200::Write_FlashRAM_Data");
    if (!data && size) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    if (size == 4)
        QmDbg(6, "%#X.%#X.%#X.%#X , %d.%d.%d.%d", data[0], data[1], data[2], data[3], data[0], data[1], data[2],
              data[3]);
    return RunService(*this, "Write_FlashRAM_Data", true, [&]() -> const char* {
        if (area == kPhoneBookWriteArea && size == kPhoneBookSize && pDebug && pDebug->IsLevelOn(8)) {
            pDebug->InitSaveFile(8, "WritePhoneBook.epf");
            pDebug->DebugSaveFileBin(8, "WritePhoneBook.epf", data, size);
        }
        for (uint32_t done = 0; done < size;) {
            const uint32_t piece = std::min(size - done, kFlashPiece);
            if (!pIoObject->SetSendCmd(kFlashWrite, data + done, piece, 0, area, 0, 0, 1))
                return "Send 0x86";
            done += piece;
        }
        return nullptr;
    });
}

// ---- Fax image ----

uint16_t CTZ2200::GetBMPBytesPerLine(long bits, long width)
{
    if (width < 0)
        return 0;
    uint64_t bytes;
    switch (bits) {
    case 1:
        bytes = (uint64_t(width) + 7) / 8;
        break;
    case 4:
        bytes = (uint64_t(width) + 1) / 2;
        break;
    case 8:
        bytes = uint64_t(width);
        break;
    case 24:
        bytes = 3 * uint64_t(width);
        break;
    default:
        return 0;
    }
    // Rounds up to a multiple of 4, as BMP rows require: 10 pixels at 1 bit need 2 bytes and
    // become 4, and 5 pixels at 24 bits need 15 and become 16.
    bytes = (bytes + 3) / 4 * 4;
    // The limit applies after rounding. At 24 bits, 21844 pixels give 65532 and pass, while 21845
    // give 65535, round up to 65536 and return 0.
    return bytes > 0xFFFF ? 0 : static_cast<uint16_t>(bytes);
}

bool CTZ2200::MakeBMPHeaders(short bits, short xResolution, short yResolution, long width, long height,
                             std::vector<uint8_t>* headers)
{
    const uint32_t n = PaletteSize(bits);
    if (n == 0 && bits != 24)
        return false;
    const uint32_t rowBytes = GetBMPBytesPerLine(bits, width);
    // The offset of the first pixel byte: 62 for 1 bit, 118 for 4, 1078 for 8 and 54 for 24, at
    // four bytes per palette entry.
    const uint32_t offset = kBmpFileHeader + kBmpInfoHeader + 4 * n;
    const uint64_t image = uint64_t(rowBytes) * uint64_t(height);
    // Both the image size and the file size are 32-bit fields, so their sum is checked in 64 bits
    // before it is narrowed.
    if (rowBytes == 0 || height <= 0 || offset + image > 0xFFFFFFFFu)
        return false;
    std::vector<uint8_t>& h = *headers;
    h.clear();
    h.push_back('B');
    h.push_back('M');
    PutLE32(h, static_cast<uint32_t>(offset + image));
    PutLE16(h, 0);
    PutLE16(h, 0);
    PutLE32(h, offset);
    PutLE32(h, kBmpInfoHeader);
    PutLE32(h, static_cast<uint32_t>(width));
    // A positive height declares the rows as stored bottom-up, and WriteFaxFile must write them in
    // that order.
    PutLE32(h, static_cast<uint32_t>(height));
    PutLE16(h, 1);
    PutLE16(h, static_cast<uint16_t>(bits));
    PutLE32(h, 0);
    PutLE32(h, static_cast<uint32_t>(image));
    // Converts dots per inch to the dots per metre that BMP stores: 200 becomes 7874. The step
    // through uint16_t keeps values above 32767 positive, and even 65535 * 10000 fits in 32 bits.
    PutLE32(h, static_cast<uint32_t>(int32_t(uint16_t(xResolution)) * 10000 / 254));
    PutLE32(h, static_cast<uint32_t>(int32_t(uint16_t(yResolution)) * 10000 / 254));
    PutLE32(h, n);
    PutLE32(h, n);
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t v;
        // Index 0 is white and index 1 black, so a set bit in the fax prints as a black dot.
        if (bits == 1)
            v = i == 0 ? 255 : 0;
        else if (bits == 4)
            v = i == 15 ? 255 : static_cast<uint8_t>(16 * i);
        else
            v = static_cast<uint8_t>(i);
        h.insert(h.end(), {v, v, v, 0});
    }
    return true;
}

int32_t CTZ2200::Read_Fax_Image(char* path, char* name)
{
    QmDbg(5, "CTZ2200::Read_Fax_Image");
    if (!path || !name) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        return 0;
    }
    // Takes the lock itself instead of using RunService, because the lock must be left before the
    // file is written.
    CommandLock lock(pAccCtrl, "Read_Fax_Image");
    if (!lock.Held())
        return 0;
    const char* failed = nullptr;
    int32_t result = 1;
    uint8_t information[kFaxInformationSize] = {};
    std::vector<uint8_t> block;
    if (!pIoObject->SetReadCmd(kFlashData, information, sizeof information, kFaxArea, kQualifier, 0, 0, 1))
        failed = "Read 0x6B";
    // A size of 0 means there is no image: the call returns 1 without touching name or creating a
    // file.
    const uint32_t size = failed ? 0 : Host32(information);
    if (!failed && size != 0) {
        // The name field may come without its terminating zero.
        const size_t nameLength = strnlen(reinterpret_cast<const char*>(information + 4), kFaxNameField - 1);
        // At most 35 characters and a zero are written, so the caller's name buffer needs 36
        // bytes. It is filled before the size is checked, and may therefore be set even when the
        // call fails.
        memcpy(name, information + 4, nameLength);
        name[nameLength] = 0;
        if (size < kFaxHeaderSize || size > kLongestFaxBlock) {
            gErrorCode = QM_ERR_NOT_SUPPORTED;
            failed = "fax image size";
        } else {
            try {
                block.assign(size, 0);
            } catch (const std::bad_alloc&) {
                gErrorCode = QM_ERR_NO_MEMORY;
                failed = "Allocate lpbuf";
            }
        }
        // In pieces, as every flash area is read.
        if (!failed)
            failed = ReadFlashArea(block.data(), size, kFaxArea, "Read 0x6B lpbuf");
    }
    // The block is complete in memory by now, so the slow file work doesn't keep other operations
    // from the device.
    lock.Leave();
    if (!failed && size != 0 && !WriteFaxFile(path, block, &failed))
        result = 0;
    if (failed) {
        QmDbg(1, "CTZ2200::Read_Fax_Image. ** %s fail **, gErrorCode = %d", failed, Code());
        result = 0;
    }
    QmDbg(5, "CTZ2200::Read_Fax_Image out = %d", result);
    return result;
}

// Writes the BMP under a temporary name beside `path` (made new, mode 0600)
// and renames it into place when it is complete; a failure removes it. A
// link or anything but a regular file at `path` is refused: the fax is
// never written through a name someone else planted.
int32_t CTZ2200::WriteFaxFile(const char* path, const std::vector<uint8_t>& block, const char** step)
{
    FaxHeader h{};
    if ((*step = CheckFaxHeader(block, &h)) != nullptr) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        return 0;
    }
    std::vector<uint8_t> headers;
    if (!MakeBMPHeaders(static_cast<short>(h.bits), static_cast<short>(h.xResolution),
                        static_cast<short>(h.yResolution), h.width, h.lines, &headers)) {
        gErrorCode = QM_ERR_NOT_SUPPORTED;
        *step = "WriteNullBMP";
        return 0;
    }
    std::string folder, base;
    struct stat st;
    // lstat looks at a link itself, not at its target. A path that doesn't exist yet passes.
    if (!SplitPath(path, &folder, &base) || (lstat(path, &st) == 0 && !S_ISREG(st.st_mode))) {
        gErrorCode = QM_ERR_PARAMETER_CHECK;
        *step = "CreateNewFile";
        return 0;
    }
    // The temporary file sits in the target's folder because rename works only within one file
    // system. "/tmp/fax.bmp" leads to "/tmp/.fax.bmp.XXXXXX", and mkostemp replaces the six X in
    // place.
    std::string temporary = folder + "/." + base + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) {
        gErrorCode = QM_ERR_SYSTEM;
        *step = "CreateNewFile";
        return 0;
    }
    bool written = WriteAllBytes(fd, headers.data(), headers.size());
    std::vector<uint8_t> row(h.rowBytes);
    // Copies no more than both rows can hold; the rest of the file row stays zero. A 15-byte row
    // of 5 colour pixels thus gets one zero byte of padding.
    const uint32_t used = std::min<uint32_t>(h.bytesPerLine, h.rowBytes);
    // Limits the colour swap to real pixels, so that padding bytes in a longer received row are
    // left alone.
    const uint32_t pixelBytes = std::min<uint32_t>(h.bytesPerLine, 3u * h.width);
    // Runs from the last row to the first, to match the positive height in the header: three rows
    // go out as 2, 1, 0. A failed write ends the loop.
    for (uint32_t line = h.lines; written && line-- > 0;) {
        const uint8_t* from = block.data() + kFaxHeaderSize + size_t(line) * h.bytesPerLine;
        std::fill(row.begin(), row.end(), 0);
        std::copy_n(from, used, row.begin());
        if (h.bits == 24)
            for (uint32_t at = 0; at + 3 <= pixelBytes && at + 3 <= used; at += 3)
                std::swap(row[at], row[at + 2]);  // RGB becomes BGR
        written = WriteAllBytes(fd, row.data(), row.size());
    }
    // A delayed write error may show up only at close, so this has to come before the rename.
    if (close(fd) != 0)
        written = false;
    if (!written || rename(temporary.c_str(), path) != 0) {
        unlink(temporary.c_str());
        gErrorCode = QM_ERR_SYSTEM;
        *step = "WriteToFile";
        return 0;
    }
    return 1;
}
