// The shared driver interface header: the application's view (this file,
// without QMUSBDRV_BUILD) against the driver's view, the export list, and the
// byte placement of the records that cross the interface.
#include "qmusbdrv.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "InterfaceHeaderViews.h"

#if defined(QMUSBDRV_BUILD)
#error "this file checks the application's view of the header"
#endif

namespace {

// ---------------------------------------------------------------------------
// Every export keeps the 32-bit interface: an int32_t result and no argument
// whose width follows the platform's long.

template <typename T>
constexpr bool IsPlatformLong() {
  using Base = std::remove_cv_t<std::remove_pointer_t<T>>;
  // One pointer level and then const or volatile are stripped, so both long and const long* are
  // caught. A long** is reduced only to long* and passes.
  return std::is_same_v<Base, long> || std::is_same_v<Base, unsigned long>;
}

// Left undefined on purpose of the check: an export type that is not a plain function pointer
// matches no specialization and stops the build.
template <typename Fn>
struct ExportSignature;

template <typename R, typename... Args>
struct ExportSignature<R (*)(Args...)> {
  // The fold over an empty argument list is true, so an export without arguments passes on its
  // result type alone.
  static constexpr bool kFixedWidth =
      std::is_same_v<R, int32_t> && (!IsPlatformLong<Args>() && ...);
};

// QM_DRIVER_EXPORTS applies the macro it is given to each listed name. A wrong signature therefore
// fails at compile time with the export's name in the message, and a new export is checked as soon
// as it is listed.
#define QM_CHECK_SIGNATURE(name)                                   \
  static_assert(ExportSignature<PFN_##name>::kFixedWidth,          \
                #name " must return int32_t and take no long argument");
QM_DRIVER_EXPORTS(QM_CHECK_SIGNATURE)
#undef QM_CHECK_SIGNATURE

std::vector<std::string> ApplicationExportTypes() {
// The trailing comma makes the expanded list a valid initializer. The types come out in list
// order, which the comparison with the driver's list relies on.
#define QM_TYPE_NAME(fn) typeid(PFN_##fn).name(),
  return {QM_DRIVER_EXPORTS(QM_TYPE_NAME)};
#undef QM_TYPE_NAME
}

bool IsCIdentifier(const std::string& name) {
  // The cast to unsigned char matters where char is signed: the ctype functions are undefined for
  // negative values other than EOF. An empty name is refused before name[0] is looked at, and a
  // name such as "2Scan" fails on its first character.
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

TEST(InterfaceHeader, ExportListHas91UniqueCNames) {
  std::set<std::string> names;
  for (const char* name : QM_DRIVER_EXPORT_NAMES) {
    EXPECT_TRUE(IsCIdentifier(name)) << name;
    // insert() reports false in `second` for a name already present, so a duplicate is named here
    // instead of showing only as a wrong total below.
    EXPECT_TRUE(names.insert(name).second) << "listed twice: " << name;
  }
  // Adding or removing an export means changing this number and the test's name together.
  EXPECT_EQ(names.size(), 91u);
  // The two local twins stay out of the exports.
  EXPECT_EQ(names.count("SetGamma16BitTable"), 0u);
  EXPECT_EQ(names.count("SendFaxBoardData"), 0u);
}

TEST(InterfaceHeader, DriverBuildExportsWithDefaultVisibility) {
  // The expected text must match the macro's tokens exactly, though stringizing reduces each run
  // of white space between them to one space.
  EXPECT_EQ(DriverBuildApiSpelling(),
            R"(extern "C" __attribute__((visibility("default"))))");
#define QM_SPELL_(...) #__VA_ARGS__
// Two steps are needed: the outer macro expands its argument before the inner one stringizes it. A
// direct QM_SPELL_(QMDRV_API) would give the text "QMDRV_API". The variadic form also keeps an
// expansion containing commas whole.
#define QM_SPELL(...) QM_SPELL_(__VA_ARGS__)
  EXPECT_EQ(std::string(QM_SPELL(QMDRV_API)), R"(extern "C")");
#undef QM_SPELL
#undef QM_SPELL_
}

TEST(InterfaceHeader, DriverAndApplicationSeeTheSameSignatures) {
  // Compares number, order and type of the exports across two translation units. A record appears
  // in a type name only by its own name, so a difference in its fields would not show here.
  EXPECT_EQ(DriverBuildExportTypes(), ApplicationExportTypes());
}

// ---------------------------------------------------------------------------
// Byte placement: a field written through the record lands little-endian at
// its offset and nowhere else, and raw bytes at that offset read back as the
// field.

template <typename Record>
struct FieldCase {
  const char* name;
  std::size_t offset;
  std::size_t width;
  uint64_t value;  // distinct bytes, so that a swapped or shifted field shows
  // Plain function pointers suffice because the lambdas of QM_FIELD capture nothing.
  void (*set)(Record&, uint64_t);
  uint64_t (*get)(const Record&);
};

// Builds one table row. The getter masks to the field's width, because a negative signed field is
// sign-extended by the cast to 64 bits: -2 in a 2-byte field becomes 0xFFFFFFFFFFFFFFFE, and ~0 >>
// 48 leaves 0xFFFE, the value in the table. The width must be 1 to 8, as 0 would shift by 64 bits.
// Fields are read and written by value, since a reference to a field at an odd offset of a packed
// record cannot be formed properly.
#define QM_FIELD(Record, field, offset, width, value)                                  \
  FieldCase<Record> {                                                                  \
    #field, offset, width, value,                                                      \
        [](Record& r, uint64_t v) { r.field = static_cast<decltype(r.field)>(v); },    \
        [](const Record& r) {                                                          \
          return static_cast<uint64_t>(r.field) & (~uint64_t{0} >> (64 - 8 * (width)));\
        }                                                                              \
  }

// Checks each field in both directions, from raw bytes to the field and from the field to raw
// bytes. Testing only one could miss a setter that also touches a neighbouring byte.
template <typename Record>
void ExpectRoundTrip(const std::vector<FieldCase<Record>>& cases) {
  static_assert(std::is_trivially_copyable_v<Record>);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the writes into `bytes` below within the array; a failure ends the whole table, not
    // just this row.
    ASSERT_LE(c.offset + c.width, sizeof(Record));

    uint8_t bytes[sizeof(Record)] = {};
    for (std::size_t i = 0; i < c.width; ++i) {
      // Lowest byte first: 0x1BCD at offset 10 puts 0xCD in byte 10 and 0x1B in byte 11.
      bytes[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    Record fromBytes;
    std::memcpy(&fromBytes, bytes, sizeof(Record));
    EXPECT_EQ(c.get(fromBytes), c.value);

    Record record;
    // Zeroes padding as well as fields, so that each byte compared below has a known value.
    std::memset(&record, 0, sizeof(Record));
    c.set(record, c.value);
    uint8_t written[sizeof(Record)];
    std::memcpy(written, &record, sizeof(Record));
    for (std::size_t i = 0; i < sizeof(Record); ++i) {
      // The whole record is compared, so a field that is too wide or misplaced shows up as a stray
      // byte outside its own range.
      EXPECT_EQ(written[i], bytes[i]) << "byte " << i;
    }
  }
}

// HiWordLength at 47 and HiWordLineNum at 49 directly follow the single byte at 46, so they stand
// at odd offsets. With natural alignment the compiler would insert a padding byte and move them.
TEST(InterfaceRecords, ScanParameterFieldsSitAtTheirBytes) {
  ExpectRoundTrip<SCANPARAMETER>({
      QM_FIELD(SCANPARAMETER, Left, 0, 2, 0x0102),
      QM_FIELD(SCANPARAMETER, LineNum, 10, 2, 0x1BCD),
      QM_FIELD(SCANPARAMETER, ScanMode, 12, 1, 4),
      QM_FIELD(SCANPARAMETER, ScanMethod, 13, 1, 5),
      QM_FIELD(SCANPARAMETER, ColorFilter, 21, 1, 3),
      QM_FIELD(SCANPARAMETER, IntelligentMultiFeedStyle, 23, 1, 0x7E),
      QM_FIELD(SCANPARAMETER, ExtScanParam, 24, 2, 0x9412),
      QM_FIELD(SCANPARAMETER, Xres, 32, 2, 0x0258),
      QM_FIELD(SCANPARAMETER, YRes, 34, 2, 0x04B0),
      QM_FIELD(SCANPARAMETER, lensPosition, 42, 2, 0xFFFE),  // -2
      QM_FIELD(SCANPARAMETER, BGline, 44, 1, 0x11),
      QM_FIELD(SCANPARAMETER, byTotalPages, 45, 1, 0xC8),
      QM_FIELD(SCANPARAMETER, CompressionArg, 46, 1, 0x55),
      QM_FIELD(SCANPARAMETER, HiWordLength, 47, 2, 0xA1B2),
      QM_FIELD(SCANPARAMETER, HiWordLineNum, 49, 2, 0xC3D4),
      QM_FIELD(SCANPARAMETER, UltraSonicIntension, 51, 1, 0x33),
      QM_FIELD(SCANPARAMETER, EnableBatchScan, 62, 1, 1),
      QM_FIELD(SCANPARAMETER, wPaperLength, 63, 2, 0x3A98),
      QM_FIELD(SCANPARAMETER, ExtIndex, 65, 2, 0x0E0F),
      QM_FIELD(SCANPARAMETER, ExtSize, 67, 2, 0x7172),
  });
}

// The three counters from 73 run without gaps: 73 to 76, 77 to 80 and 81 to 84, with Reserved1
// next at 85. Natural alignment would move RollerCount to 76.
TEST(InterfaceRecords, NvmDataFieldsSitAtTheirBytes) {
  ExpectRoundTrip<NVMDATA>({
      QM_FIELD(NVMDATA, PadScanCount, 0, 4, 0x01020304),
      QM_FIELD(NVMDATA, FlatbedScanCount, 12, 4, 0x0A0B0C0D),
      QM_FIELD(NVMDATA, LeadingEdgeFlatbed, 16, 2, 0xFF9C),  // -100
      QM_FIELD(NVMDATA, SideEdgeADFRearPage, 26, 2, 0x0123),
      QM_FIELD(NVMDATA, BornYear, 32, 2, 0x07E8),
      QM_FIELD(NVMDATA, HorizontalMagnification, 42, 2, 0x2710),
      QM_FIELD(NVMDATA, CCDType, 44, 1, 0x21),
      QM_FIELD(NVMDATA, ScanSpeed, 45, 1, 0x22),
      QM_FIELD(NVMDATA, PowerSavingTime, 70, 2, 0x001E),
      QM_FIELD(NVMDATA, AutoFeed, 72, 1, 0x5A),
      QM_FIELD(NVMDATA, RollerCount, 73, 4, 0x11223344),
      QM_FIELD(NVMDATA, MultifeedCount, 77, 4, 0x55667788),
      QM_FIELD(NVMDATA, JamCount, 81, 4, 0x99AABBCC),
      QM_FIELD(NVMDATA, Reserved1, 85, 1, 0xEE),
      QM_FIELD(NVMDATA, FunctionCode, 118, 1, 0x42),
      QM_FIELD(NVMDATA, ButtonNumber, 121, 1, 0x04),
      QM_FIELD(NVMDATA, PowerOffTime, 122, 2, 0xB400),
  });
}

TEST(InterfaceRecords, NvmDataTextsFillTheirWholeWidth) {
  // A serial number of the full 24 characters, no terminator, between the
  // scan speed and the power-saving time; the formal name likewise at 102.
  const char serial[] = "SN-ABCDEFGHIJKLMNOPQRSTU";
  const char formal[] = "QuenmarPS4080 DX";
  // The literals carry a terminator that the record has no room for, hence the - 1 here and the
  // fixed lengths of 24 and 16 in the copies.
  static_assert(sizeof(serial) - 1 == 24 && sizeof(formal) - 1 == 16);

  uint8_t bytes[sizeof(NVMDATA)] = {};
  // The bytes on both sides of each text are set, so a text field that is too long or too short
  // would shift a neighbour: the serial number fills 46 to 69, the formal name 102 to 117.
  bytes[45] = 0x07;
  std::memcpy(bytes + 46, serial, 24);
  bytes[70] = 0x1E;
  std::memcpy(bytes + 102, formal, 16);
  bytes[118] = 0x42;

  NVMDATA nvm;
  std::memcpy(&nvm, bytes, sizeof nvm);
  // The length is passed explicitly because the field has no terminator to stop at. It also checks
  // the field's size, as a wider array would add characters to the string.
  EXPECT_EQ(std::string(nvm.SN, sizeof nvm.SN), serial);
  EXPECT_EQ(std::string(nvm.FormalName, sizeof nvm.FormalName), formal);
  EXPECT_EQ(nvm.ScanSpeed, 0x07);
  EXPECT_EQ(nvm.PowerSavingTime, 0x1E);
  EXPECT_EQ(nvm.FunctionCode, 0x42);

  uint8_t back[sizeof(NVMDATA)];
  std::memcpy(back, &nvm, sizeof back);
  EXPECT_EQ(std::memcmp(back, bytes, sizeof back), 0);
}

// The 4-byte field at 114 follows the single byte at 113 and is not on a multiple of four, so this
// layout too depends on packing.
TEST(InterfaceRecords, AbilityExFieldsSitAtTheirBytes) {
  ExpectRoundTrip<SCANNERABILITYEX>({
      QM_FIELD(SCANNERABILITYEX, ScannerCapability, 68, 4, 0x02000010),
      QM_FIELD(SCANNERABILITYEX, DriverFunctionSupport, 72, 4, 0x80400001),
      QM_FIELD(SCANNERABILITYEX, ADFMaxLength, 86, 2, 0xFFFF),
      QM_FIELD(SCANNERABILITYEX, ImageType, 98, 2, 0x0120),
      QM_FIELD(SCANNERABILITYEX, ScanMethod, 100, 2, 0x00A4),
      QM_FIELD(SCANNERABILITYEX, ColorPixelBound, 110, 1, 0x08),
      QM_FIELD(SCANNERABILITYEX, Gray4bitsPixelBound, 113, 1, 0x10),
      QM_FIELD(SCANNERABILITYEX, ScannerCapability2, 114, 4, 0x6C420000),
      QM_FIELD(SCANNERABILITYEX, DriverFunctionSupport2, 118, 4, 0x00008080),
      QM_FIELD(SCANNERABILITYEX, MaxShadingTarget, 126, 2, 0x3E80),
      QM_FIELD(SCANNERABILITYEX, ButtonNumber, 128, 1, 0x05),
      QM_FIELD(SCANNERABILITYEX, ExtIndex, 129, 2, 0xBEEF),
      QM_FIELD(SCANNERABILITYEX, YCbCrCapability, 131, 1, 0x08),
      QM_FIELD(SCANNERABILITYEX, UltraSonicSensorCount, 132, 1, 0x03),
      QM_FIELD(SCANNERABILITYEX, ScannerCapability3, 133, 4, 0x00000813),
      QM_FIELD(SCANNERABILITYEX, bBackgroundColor, 138, 1, 0x02),
  });
}

TEST(InterfaceRecords, DeviceAndButtonRecordsSitAtTheirBytes) {
  ExpectRoundTrip<DeviceInformation>({
      QM_FIELD(DeviceInformation, wVendorID, 512, 2, 0x1A2B),
      QM_FIELD(DeviceInformation, wProductID, 514, 2, 0x3C4D),
      QM_FIELD(DeviceInformation, LinkType, 640, 4, 0x00000101),  // 257
      QM_FIELD(DeviceInformation, ScannerType, 644, 1, 0xA4),
  });
  ExpectRoundTrip<BUTTONINFO>({
      QM_FIELD(BUTTONINFO, Ability1, 0, 4, 0x00000003),
      QM_FIELD(BUTTONINFO, ButtonNum, 4, 2, 0x0105),
      QM_FIELD(BUTTONINFO, MapIndex, 6, 2, 0x0207),
  });
  // The value 0xFFF6 is the 16-bit pattern of -10, and the getter's mask brings it back in that
  // form.
  ExpectRoundTrip<LeadingSizeEdgeData>({
      QM_FIELD(LeadingSizeEdgeData, ADF_ReverseSide, 10, 2, 0xFFF6),  // -10
      QM_FIELD(LeadingSizeEdgeData, bySensorIndex, 12, 1, 0x02),
  });
}

// Records holding a pointer: the pointer takes native width at its offset and
// the 32-bit fields follow it.
TEST(InterfaceRecords, ReadRecordsKeepANativePointer) {
  // Only the addresses of these arrays are used; their contents are never read.
  uint8_t page[16];
  uint8_t rear[16];

  IO_STATUS io;
  std::memset(&io, 0, sizeof io);
  io.pBuffer = page;
  io.dwRequest = 0x00040000;
  io.dwEffective = 0x0003FF00;
  uint8_t ioBytes[sizeof(IO_STATUS)];
  std::memcpy(ioBytes, &io, sizeof io);
  uint8_t* pointerAt0 = nullptr;
  std::memcpy(&pointerAt0, ioBytes, sizeof pointerAt0);
  EXPECT_EQ(pointerAt0, page);
  const uint8_t request[4] = {0x00, 0x00, 0x04, 0x00};
  // Offsets are written in terms of sizeof(void*): with 8-byte pointers dwRequest is at 8 and
  // dwEffective at 16, with 4-byte pointers at 4 and 12.
  EXPECT_EQ(std::memcmp(ioBytes + sizeof(void*), request, 4), 0);
  const uint8_t effective[4] = {0x00, 0xFF, 0x03, 0x00};
  EXPECT_EQ(std::memcmp(ioBytes + sizeof(void*) + 8, effective, 4), 0);

  IO_STATUS2 io2;
  std::memset(&io2, 0, sizeof io2);
  io2.dwStructSize = QM_IO_STATUS2_SIZE;
  io2.pFrontBuffer = page;
  io2.pRearBuffer = rear;
  io2.dwBufferSize = 0x01020304;
  io2.byStatus[0] = 0x81;
  uint8_t io2Bytes[sizeof(IO_STATUS2)];
  std::memcpy(io2Bytes, &io2, sizeof io2);
  // Looks at the lowest byte of the size field alone, which equals the full size only while the
  // record is shorter than 256 bytes.
  EXPECT_EQ(io2Bytes[0], sizeof(IO_STATUS2));
  uint8_t* front = nullptr;
  uint8_t* back = nullptr;
  // The first pointer is at 8 whatever the pointer width, and the second follows it directly.
  std::memcpy(&front, io2Bytes + 8, sizeof front);
  std::memcpy(&back, io2Bytes + 8 + sizeof(void*), sizeof back);
  EXPECT_EQ(front, page);
  EXPECT_EQ(back, rear);
  const uint8_t bufferSize[4] = {0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(io2Bytes + 8 + 2 * sizeof(void*), bufferSize, 4), 0);
  // With 8-byte pointers the buffer size is at 24 and the first status byte at 28 + 16 = 44; with
  // 4-byte pointers they are at 16 and 36.
  EXPECT_EQ(io2Bytes[28 + 2 * sizeof(void*)], 0x81);
}

}  // namespace
