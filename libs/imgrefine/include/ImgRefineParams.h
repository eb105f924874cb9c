// The interface between the application and the image-enhancement library
// "ImgRefine.dylib": the 241-byte parameter block that every image call takes,
// the call form shared by those calls, and their result and status codes.
//
// The block is little-endian and its multi-byte fields sit at unaligned
// offsets, so it is a packed struct; the static_asserts pin every offset.
// Read a multi-byte field by value: a reference to it (as test macros and
// std::min take) would be misaligned.
// Byte fields without a named meaning in the application are flags of this
// library (see the comments).
#ifndef IMGREFINE_PARAMS_H
#define IMGREFINE_PARAMS_H

#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the parameter block is little-endian and read as a packed struct");

#pragma pack(push, 1)
struct IRParamBlock {
    uint8_t  reserved0[28];
    uint8_t  scanMethod;          // 28: 0 flatbed, 1 front, 2 duplex, 3 rear
    uint8_t  pixelType;           // 29: 1 line-art, 2 gray, 4 colour
    uint8_t  bitsPerPixel;        // 30: 1, 8 or 24
    uint8_t  channels;            // 31: 1 or 3
    uint16_t scanAreaLeft;        // 32: left edge of the scan area, pixels (feeder)
    uint8_t  reserved34[2];
    uint32_t width;               // 36: pixels
    uint32_t lines;               // 40
    uint16_t pageNumber;          // 44 (feeder)
    uint16_t feederMaxWidth;      // 46: widest feeder page, pixels
    uint16_t xResolution;         // 48: dpi
    uint16_t yResolution;         // 50: dpi
    uint32_t bytesPerLine;        // 52
    uint8_t  reserved56;
    uint8_t  backingValue;        // 57: 255 white backing, 0 black (feeder); 0 flatbed
    uint8_t  reserved58[6];
    uint16_t operationMode;       // 64: 1 one-bit result, 2 gray result; or the pixel type
    uint8_t  reserved66[3];
    uint8_t  binDynamic;          // 69: 1 adaptive (dynamic) threshold, 0 fixed threshold
    uint8_t  binDropOut;          // 70: 1 drop a colour before thresholding
    uint8_t  binChannel;          // 71: 0 none, 1 red, 2 green, 3 blue, 4 custom colour
    uint8_t  binFilterThreshold;  // 72: how far the dropped channel must stand out
    uint16_t binBytesPerLine;     // 73: bytes per line of the one-bit result
    uint8_t  binFillValue;        // 75: value of dropped pixels
    uint8_t  binThreshold;        // 76: fixed black-and-white threshold
    uint8_t  binSensitivity;      // 77: sensitivity of the dynamic threshold
    uint8_t  reserved78[12];
    uint8_t  binCustomR;          // 90
    uint8_t  binCustomG;          // 91
    uint8_t  binCustomB;          // 92
    uint8_t  binTolerance;        // 93
    uint8_t  reserved94[3];
    uint8_t  grayQuality;         // 97: gray quality 0 document, 1 photo; drop-out 2, 0 custom
    uint8_t  grayDropOut;         // 98: 1 drop a colour into the gray result
    uint8_t  grayChannel;         // 99: 0 none, 1 red, 2 green, 3 blue, 4 custom colour
    uint8_t  grayFilterThreshold; // 100
    uint8_t  grayLevel;           // 101: drop-out background level; document threshold
    uint8_t  grayFillValue;       // 102: backing or fill value of gray pages
    uint8_t  reserved103[7];
    uint8_t  grayCustomR;         // 110
    uint8_t  grayCustomG;         // 111
    uint8_t  grayCustomB;         // 112
    uint8_t  grayTolerance;       // 113
    uint8_t  reserved114[13];
    uint8_t  fillRed;             // 127: backing or fill value of colour pages, red
    uint8_t  fillGreen;           // 128
    uint8_t  fillBlue;            // 129
    uint8_t  reserved130[25];
    uint8_t  deskewEnable;        // 155: 1 straighten the page
    uint8_t  cropEnable;          // 156: 1 crop to the paper
    uint32_t resultWidth;         // 157: written by the library
    uint32_t resultLines;         // 161: written by the library
    uint8_t  reserved165[5];
    uint8_t  blankThreshold;      // 170: 0..100
    uint8_t  reserved171[6];
    uint16_t edgeLeft;            // 177: margins to fill, pixels
    uint16_t edgeTop;             // 179
    uint16_t edgeRight;           // 181
    uint16_t edgeBottom;          // 183
    uint8_t  reserved185[8];
    uint8_t  despeckleEnable;     // 193: 1 remove specks
    uint8_t  noiseRadius;         // 194: pixels of clearance that make a speck isolated
    uint8_t  noiseNumber;         // 195: largest speck, pixels
    uint8_t  reserved196[45];
};
#pragma pack(pop)

constexpr std::size_t kIRParamBlockSize = 241;
static_assert(sizeof(IRParamBlock) == kIRParamBlockSize, "parameter block is 241 bytes");

#define IR_ASSERT_OFFSET(field, offset) \
    static_assert(offsetof(IRParamBlock, field) == (offset), #field " is at offset " #offset)
IR_ASSERT_OFFSET(scanMethod, 28);
IR_ASSERT_OFFSET(pixelType, 29);
IR_ASSERT_OFFSET(bitsPerPixel, 30);
IR_ASSERT_OFFSET(channels, 31);
IR_ASSERT_OFFSET(scanAreaLeft, 32);
IR_ASSERT_OFFSET(width, 36);
IR_ASSERT_OFFSET(lines, 40);
IR_ASSERT_OFFSET(pageNumber, 44);
IR_ASSERT_OFFSET(feederMaxWidth, 46);
IR_ASSERT_OFFSET(xResolution, 48);
IR_ASSERT_OFFSET(yResolution, 50);
IR_ASSERT_OFFSET(bytesPerLine, 52);
IR_ASSERT_OFFSET(backingValue, 57);
IR_ASSERT_OFFSET(operationMode, 64);
IR_ASSERT_OFFSET(binDynamic, 69);
IR_ASSERT_OFFSET(binDropOut, 70);
IR_ASSERT_OFFSET(binChannel, 71);
IR_ASSERT_OFFSET(binFilterThreshold, 72);
IR_ASSERT_OFFSET(binBytesPerLine, 73);
IR_ASSERT_OFFSET(binFillValue, 75);
IR_ASSERT_OFFSET(binThreshold, 76);
IR_ASSERT_OFFSET(binSensitivity, 77);
IR_ASSERT_OFFSET(binCustomR, 90);
IR_ASSERT_OFFSET(binCustomG, 91);
IR_ASSERT_OFFSET(binCustomB, 92);
IR_ASSERT_OFFSET(binTolerance, 93);
IR_ASSERT_OFFSET(grayQuality, 97);
IR_ASSERT_OFFSET(grayDropOut, 98);
IR_ASSERT_OFFSET(grayChannel, 99);
IR_ASSERT_OFFSET(grayFilterThreshold, 100);
IR_ASSERT_OFFSET(grayLevel, 101);
IR_ASSERT_OFFSET(grayFillValue, 102);
IR_ASSERT_OFFSET(grayCustomR, 110);
IR_ASSERT_OFFSET(grayCustomG, 111);
IR_ASSERT_OFFSET(grayCustomB, 112);
IR_ASSERT_OFFSET(grayTolerance, 113);
IR_ASSERT_OFFSET(fillRed, 127);
IR_ASSERT_OFFSET(fillGreen, 128);
IR_ASSERT_OFFSET(fillBlue, 129);
IR_ASSERT_OFFSET(deskewEnable, 155);
IR_ASSERT_OFFSET(cropEnable, 156);
IR_ASSERT_OFFSET(resultWidth, 157);
IR_ASSERT_OFFSET(resultLines, 161);
IR_ASSERT_OFFSET(blankThreshold, 170);
IR_ASSERT_OFFSET(edgeLeft, 177);
IR_ASSERT_OFFSET(edgeTop, 179);
IR_ASSERT_OFFSET(edgeRight, 181);
IR_ASSERT_OFFSET(edgeBottom, 183);
IR_ASSERT_OFFSET(despeckleEnable, 193);
IR_ASSERT_OFFSET(noiseRadius, 194);
IR_ASSERT_OFFSET(noiseNumber, 195);
#undef IR_ASSERT_OFFSET

// Values of the pixel-type byte (offset 29) and of the operation mode.
enum : uint8_t {
    kIRTypeLineArt = 1,
    kIRTypeGray = 2,
    kIRTypeColor = 4,
};
enum : uint16_t {
    kIRModeOneBit = 1,
    kIRModeGray = 2,
};

// Result codes. A call returns 0 on success and one of the negative codes on
// failure; the same code goes to *status. Blank-page detection succeeds with
// status kIRStatusBlankPage for a blank page.
enum : int32_t {
    kIROk = 0,
    kIRErrArgument = -1001,     // a null image, parameter block or result pointer
    kIRErrPageFormat = -1002,   // page description inconsistent or out of bounds
    kIRStatusBlankPage = -1003, // status only: the page is blank
    kIRErrParameter = -1004,    // an operation field out of its range
    kIRErrUnsupported = -1005,  // the operation does not take this pixel type
    kIRErrNoMemory = -1006,
    kIRErrInternal = -1007,
};

// Status of a successful deskew and crop that could not use the paper edges.
enum : int32_t {
    kIRStatusContentDeskewed = 1, // no paper edge found: straightened by the text, not cropped
    kIRStatusUnchanged = 2,       // neither paper nor text found: the page comes back as it was
};

// The call form of every image operation: the page, where the result page
// goes, the parameter block, a reserved argument (always 0) and the status.
using IRImageFunction = int (*)(unsigned char* image, unsigned char** result,
                                unsigned char* params, int reserved, int* status);
using IRInitializeFunction = int (*)(const char* text);
using IRTerminateFunction = int (*)();

#endif
