#include "ModelCatalog.h"

#include "ScsiDevice.h"
#include "SimDevice.h"
#include "TaggedDevice.h"
#include "Tz2200Device.h"

#include <cstdio>
#include <cstdlib>

namespace qmsim {

using namespace qmusb;

namespace {

// A feeder with duplex and a flatbed, NVRAM and three buttons.
ModelDescription DefaultModel()
{
    ModelDescription m;
    m.name = "default";
    m.productId = kDefaultModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {true, true, true, true, 3};
    m.accessories = BuildAccessoryImage(true, false);
    InquiryFields& q = m.inquiry;
    q.vendor = "PAGEMOOR";
    q.product = "PM-6100D";
    q.revision = "1.00";
    q.ability = 0x70;
    q.opticalRes = 6;
    q.maxRes = 6;
    q.extendedAbility = 0x21;
    q.maxGrayXRes = q.maxGrayYRes = q.maxColorXRes = q.maxColorYRes = 600;
    q.abilityEx1 = 0x50;  // buttons, calibration
    q.abilityEx3 = 0x03;  // NVRAM, power save
    q.channelsPerPixel = 3;
    q.bitsPerChannel = 8;
    q.scannerType = 0xA4;  // flatbed, feeder and flatbed, feeder duplex
    q.halftoneNum = 5;
    q.errorDiffusionNum = 1;
    q.halftoneIndex = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    q.flatbedMaxWidth = 2550;  // 8.5 x 11.7 inches, in 1/300 inch
    q.flatbedMaxLength = 3508;
    q.adfMaxWidth = 2550;
    q.adfMaxLength = 4200;
    q.opticalResEx = 600;
    q.asicShadingTableType = 2;
    q.buttonNumber = 3;
    q.abilityEx4 = 0x80;  // accessory query
    q.abilityEx5 = 0x20;  // duplex
    q.abilityEx6 = 0x02;  // NVRAM
    NvramFields& n = m.nvram;
    n.padScanCount = 1200;
    n.adfSingleScanCount = 800;
    n.adfDuplexScanCount = 300;
    n.flatbedScanCount = 100;
    n.bornMonth = 3;
    n.bornDay = 15;
    n.bornYear = 2024;
    n.ccdType = 1;
    n.formalName = "PM-6100D";
    n.identifyInfo = "SIM";
    n.functionCode = 1;
    n.buttonNumber = 3;
    m.serialPrefix = "PMD61";
    // Raw data of the 600 dpi sensor, colours interleaved.
    m.maintenance.pixelPerLine = 5100;
    m.maintenance.lineCount = 24;
    // Shading calibration: 64 columns of 8-bit samples, 24 lines a read,
    // dark lines too, the tables sent per channel.
    ShadingSensor& s = m.shadingSensor.emplace();
    s.pixelPerLine = 64;
    s.bytesPerChannel = 1;
    s.lineCount = 24;
    s.ability1 = 0x04;
    return m;
}

// The default model's sibling that sends colour as YCbCr 4:2:0 when asked
// (the driver's fast transfer): half the bytes of RGB on the link.
ModelDescription YcbcrModel()
{
    ModelDescription m = DefaultModel();
    m.name = "ycbcr";
    m.productId = kYcbcrModelProductId;
    m.inquiry.product = "PM-6300D";
    m.nvram.formalName = "PM-6300D";
    m.inquiry.abilityEx7 = 0x40;  // YCbCr
    m.inquiry.yCbCrCapability = 0x08;
    m.serialPrefix = "PMD63";
    return m;
}

// A flatbed alone: no feeder, no NVRAM, one button.
ModelDescription FlatbedModel()
{
    ModelDescription m;
    m.name = "flatbed";
    m.productId = kFlatbedModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {true, false, false, false, 1};
    m.accessories = BuildAccessoryImage(false, false);
    InquiryFields& q = m.inquiry;
    q.vendor = "PAGEMOOR";
    q.product = "PM-2400F";
    q.revision = "2.10";
    q.ability = 0x70;
    q.opticalRes = 12;
    q.maxRes = 12;
    q.extendedAbility = 0x21;
    q.maxGrayXRes = q.maxGrayYRes = q.maxColorXRes = q.maxColorYRes = 1200;
    q.abilityEx1 = 0x40;
    q.channelsPerPixel = 3;
    q.bitsPerChannel = 16;
    q.scannerType = 0x80;
    q.halftoneNum = 5;
    q.errorDiffusionNum = 1;
    q.halftoneIndex = {1, 2, 3, 4, 5, 0, 0, 0, 0, 0};
    q.flatbedMaxWidth = 2550;
    q.flatbedMaxLength = 3508;
    q.opticalResEx = 1200;
    q.asicShadingTableType = 6;
    q.buttonNumber = 1;
    // A lamp that takes its time; a 1200 dpi sensor with 16-bit raw samples.
    m.lampWarmUp = std::chrono::seconds(5);
    m.maintenance.pixelPerLine = 10200;
    m.maintenance.bytesPerChannel = 2;
    m.maintenance.lineCount = 12;
    m.maintenance.lastPixel = 10100;
    return m;
}

// Unusual abilities: a vendor text of the OEM brand, an inquiry longer than
// the 160 bytes the driver takes, a colour pixel bound of 16, YCbCr, 4096-byte
// gamma tables, an optional feeder without duplex, eighteen buttons, an NVRAM
// without a serial number, a second bulk-in endpoint before the interrupt
// endpoint, and full speed.
ModelDescription QuirkyModel()
{
    ModelDescription m;
    m.name = "quirky";
    m.productId = kQuirkyModelProductId;
    m.speed = 2;
    m.endpoints = {
        {0x81, USB_TRANSFER_BULK, 64, 0},
        {0x02, USB_TRANSFER_BULK, 64, 0},
        {0x83, USB_TRANSFER_BULK, 64, 0},
        {0x84, USB_TRANSFER_INTERRUPT, 8, 16},
    };
    m.abilities = {true, true, false, true, 18};
    m.accessories = BuildAccessoryImage(true, false);
    InquiryFields& q = m.inquiry;
    q.additionalLength = 200;
    q.vendor = "ZENTRABX";
    q.product = "ZX-9000 Q";
    q.revision = "0.9a";
    q.ability = 0x50;
    q.opticalRes = 3;
    q.maxRes = 6;
    q.extendedAbility = 0x20;
    q.maxGrayXRes = q.maxGrayYRes = q.maxColorXRes = q.maxColorYRes = 600;
    q.abilityEx1 = 0x41;  // buttons, X and Y resolutions differ
    q.abilityEx3 = 0x81;  // NVRAM, gray white
    q.colorPixelBound = 16;
    q.grayPixelBound = 4;
    q.lineartPixelBound = 16;
    q.halftonePixelBound = 4;
    q.channelsPerPixel = 0x43;
    q.bitsPerChannel = 8;
    q.scannerType = 0xA0;  // flatbed, feeder and flatbed, no duplex
    q.halftoneNum = 2;
    q.errorDiffusionNum = 0;
    q.halftoneIndex = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    q.flatbedMaxWidth = 2550;
    q.flatbedMaxLength = 4350;
    q.adfMaxWidth = 2550;
    q.adfMaxLength = 0xFFFF;
    q.opticalResEx = 300;
    q.asicShadingTableType = 3;
    q.buttonNumber = 18;
    q.abilityEx7 = 0x43;  // YCbCr, unlimited length, ultrasonic
    q.yCbCrCapability = 0x08;
    q.adfHardMaxLengthHighByte = 0x01;
    q.adfHardMaxLength = 0x2345;
    q.abilityEx8 = 0x87;  // stop and continue, intelligent multi-feed, pre-feed, ultrasonic area
    q.maxTopAttach1stPage = 300;
    NvramFields& n = m.nvram;
    n.bornMonth = 11;
    n.bornDay = 2;
    n.bornYear = 2019;
    n.powerSavingTime = 240;
    n.powerOffTime = 0x1234;
    // Colour lines of raw data one after another; the firmware names no end.
    m.lampWarmUp = std::chrono::seconds(1);
    m.maintenance.pixelPerLine = 2550;
    m.maintenance.lineCount = 9;
    m.maintenance.ability1 = 0x80;
    m.maintenance.firstPixel = 300;
    m.maintenance.lastPixel = 0;
    return m;
}


// A sheet-fed duplex scanner with a flatbed and a transparency unit that
// announces almost every ability: lamp control, calibration kinds, colour
// matrix and filters, flash, edges, continuous and three-pass feeding,
// ultrasonic sensors, pre-feed and unlimited length. Its pixel bounds are
// above 8 and reach the caller as they are; its model configuration hides
// the strip switch, reads the accessories although it does not say so, and
// corrects the background reading and the accessory bit away.
ModelDescription SheetfedModel()
{
    ModelDescription m;
    m.name = "sheetfed";
    m.productId = kSheetfedModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {true, true, true, true, 0};
    m.accessories = BuildAccessoryImage(true, true);
    InquiryFields& q = m.inquiry;
    q.vendor = "PAGEMOOR";
    q.product = "PM-6200D";
    q.revision = "3.02";
    q.ability = 0x50;
    q.opticalRes = 6;
    q.maxRes = 12;
    q.extendedAbility = 0xF3;  // transparency, quality mode, 16-bit resolutions, calibration, own product
    q.maxGrayXRes = 600;
    q.maxGrayYRes = 600;
    q.maxColorXRes = 600;
    q.maxColorYRes = 1200;
    q.maxSizeReadByDriver = 0x8000;
    q.abilityEx1 = 0x93;  // lamp control, calibration, per-page window, X and Y differ
    q.abilityEx2 = 0xFB;  // every calibration kind, feeder mirror
    q.abilityEx3 = 0xDF;  // gray white, gain, colour matrix, 1x3 filter, index colour, power save, NVRAM
    q.colorPixelBound = 16;
    q.grayPixelBound = 16;
    q.gray4BitsPixelBound = 2;
    q.lineartPixelBound = 32;
    q.halftonePixelBound = 16;
    q.errorDiffusionPixelBound = 16;
    q.channelsPerPixel = 3;
    q.bitsPerChannel = 8;
    q.scannerType = 0xA4;
    q.halftoneNum = 3;
    q.errorDiffusionNum = 2;
    q.halftoneIndex = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0};
    q.maxShadingTarget = 4095;
    q.transparencyMaxWidth = 2400;
    q.transparencyMaxLength = 3000;
    q.flatbedMaxWidth = 2550;
    q.flatbedMaxLength = 3507;
    q.adfMaxWidth = 2550;
    q.adfMaxLength = 0xFFFF;
    q.opticalResEx = 600;
    q.asicShadingTableType = 8;
    q.abilityEx4 = 0x9F;  // accessories, flash information, address update, light detect, PRNU, flatbed mirror
    q.abilityEx5 = 0x3F;  // duplex, interlaced duplex, dual mode, length tuning, strip switch, edges
    q.abilityEx6 = 0x6E;  // housekeeping, paper length, feed per time, background, NVRAM
    q.edgeBits = 0x03;
    q.abilityEx7 = 0xB3;  // continuous, three-pass, horizontal tuning, unlimited length, ultrasonic
    q.abilityEx8 = 0xE7;  // stop and continue, jam sensor off, eject back, ultrasonic area, multi-feed, pre-feed
    q.ultrasonicSensorCount = 2;
    q.paperHandlingMode = 0x80;
    q.abilityEx9 = 0x80;
    q.interlaceLineNumber = 16;
    NvramFields& n = m.nvram;
    n.formalName = "SHEETFED-62";
    n.bornMonth = 6;
    n.bornDay = 30;
    n.bornYear = 2022;
    n.powerSavingTime = 30;
    m.serialPrefix = "PMS62";
    // An LED lamp; 16-bit raw samples, colour lines one after another, a
    // start pixel the firmware gives beyond the line; flash in 2-byte units.
    m.lampWarmUp = std::chrono::milliseconds(500);
    m.maintenance.pixelPerLine = 5104;
    m.maintenance.bytesPerChannel = 2;
    m.maintenance.lineCount = 30;
    m.maintenance.ability1 = 0x80;
    m.maintenance.firstPixel = 6000;
    m.maintenance.lastPixel = 5050;
    m.maintenance.flashBytesPerUnit = 2;
    m.maintenance.flashAbility = 0x04;
    // Shading calibration of 16-bit samples, colour data in planes, the
    // tables sent whole and interleaved.
    ShadingSensor& s = m.shadingSensor.emplace();
    s.pixelPerLine = 64;
    s.bytesPerChannel = 2;
    s.lineCount = 24;
    s.ability1 = 0x04 | 0x40 | 0x10;
    s.targets = {240, 235, 230};
    return m;
}

// A member of the model series with a family class of its own: a series
// name the extended record shows after its brand, an unset NVRAM model name
// the driver repairs, maximum resolutions in hundreds, an odd colour bound
// with YCbCr, and an error-diffusion entry the driver corrects.
ModelDescription SeriesModel()
{
    ModelDescription m;
    m.name = "series";
    m.productId = kSeriesModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {true, true, false, true, 2};
    m.accessories = BuildAccessoryImage(true, false);
    InquiryFields& q = m.inquiry;
    q.vendor = "Pagemoor";
    q.product = "PM-5100 2G";
    q.revision = "5.1";
    q.ability = 0x20;
    q.opticalRes = 6;
    q.maxRes = 6;
    q.extendedAbility = 0x00;  // resolutions in hundreds
    q.abilityEx1 = 0x48;       // buttons; no high/shadow in hardware
    q.abilityEx3 = 0x01;
    q.colorPixelBound = 3;
    q.grayPixelBound = 1;
    q.lineartPixelBound = 8;
    q.halftonePixelBound = 4;
    q.errorDiffusionPixelBound = 2;
    q.channelsPerPixel = 3;
    q.bitsPerChannel = 8;
    q.scannerType = 0xA0;
    q.halftoneNum = 4;
    q.errorDiffusionNum = 0;
    q.halftoneIndex = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
    q.flatbedMaxWidth = 2550;
    q.flatbedMaxLength = 3507;
    q.adfMaxWidth = 2550;
    q.adfMaxLength = 4200;
    q.opticalResEx = 600;
    q.asicShadingTableType = 128;
    q.buttonNumber = 2;
    q.abilityEx4 = 0x80;
    q.abilityEx5 = 0x84;  // length tuning
    q.abilityEx7 = 0x40;  // YCbCr
    q.yCbCrCapability = 0x08;
    NvramFields& n = m.nvram;
    n.formalName = "";  // unset
    n.bornMonth = 1;
    n.bornDay = 9;
    n.bornYear = 2021;
    m.serialPrefix = "PMG51";
    m.maintenance.lineCount = 6;
    return m;
}

// The model built for the OEM firm: a feeder-only duplex scanner whose model
// name is never taken from its NVRAM, and whose accessory bit and buttons the
// driver corrects away.
ModelDescription OemModel()
{
    ModelDescription m;
    m.name = "oem";
    m.productId = kOemModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {false, true, true, true, 4};
    m.accessories = BuildAccessoryImage(true, false);
    InquiryFields& q = m.inquiry;
    q.vendor = "PAGEMOOR";
    q.product = "PM-4100D";
    q.revision = "1.10";
    q.ability = 0x20;
    q.opticalRes = 3;
    q.maxRes = 6;
    q.extendedAbility = 0x22;
    q.maxGrayXRes = q.maxGrayYRes = q.maxColorXRes = q.maxColorYRes = 600;
    q.abilityEx1 = 0x40;
    q.abilityEx3 = 0x03;
    q.channelsPerPixel = 3;
    q.bitsPerChannel = 8;
    q.scannerType = 0x14;
    q.halftoneNum = 1;
    q.errorDiffusionNum = 1;
    q.halftoneIndex = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    q.adfMaxWidth = 2550;
    q.adfMaxLength = 5100;
    q.opticalResEx = 300;
    q.asicShadingTableType = 7;
    q.buttonNumber = 4;
    q.abilityEx4 = 0x80;
    q.abilityEx5 = 0xA0;
    NvramFields& n = m.nvram;
    n.formalName = "OEM NAME";
    m.serialPrefix = "OEM41";
    m.maintenance.pixelPerLine = 2550;
    m.maintenance.lineCount = 15;
    m.maintenance.lastPixel = 2500;
    return m;
}

// A flatbed of the second chip type: its raw PRNU lines come without a
// request, colour line after colour line, and its firmware counts the first
// usable pixel in steps of three.
ModelDescription Crx61Model()
{
    ModelDescription m = FlatbedModel();
    m.name = "crx61";
    m.productId = kCrx61ModelProductId;
    m.inquiry.product = "PM-2600F";
    m.abilities.nvram = true;
    m.inquiry.abilityEx3 = 0x03;  // NVRAM, power save
    m.serialPrefix = "PMF26";
    m.maintenance.pixelPerLine = 5100;
    m.maintenance.lineCount = 6;
    m.maintenance.bytesPerChannel = 1;
    m.maintenance.ability1 = 0x50;
    m.maintenance.firstPixel = 100;
    m.maintenance.lastPixel = 5100;
    m.maintenance.rawLinesWithoutRequest = true;
    return m;
}

// A U-shaped duplex feeder with a flatbed, gray and colour pixel bounds of
// 8, and a background plate it sends (its front lines from their right end).
ModelDescription UShapeModel()
{
    ModelDescription m = DefaultModel();
    m.name = "ushape";
    m.productId = kUShapeModelProductId;
    m.inquiry.product = "PM-6100S";
    m.nvram.formalName = "PM-6100S";
    m.inquiry.grayPixelBound = 8;
    m.inquiry.colorPixelBound = 8;
    m.inquiry.abilityEx6 |= 0x04;  // background
    m.serialPrefix = "PMS61";
    m.backgroundPlate = true;
    m.uShapeFeeder = true;
    return m;
}

// A duplex feeder of the fifth chip type: the sheet's sides travel in
// blocks of 16 lines each, front block then rear block.
ModelDescription Cz8Model()
{
    ModelDescription m = DefaultModel();
    m.name = "cz8";
    m.productId = kCz8ModelProductId;
    m.inquiry.product = "PM-8100D";
    m.nvram.formalName = "PM-8100D";
    m.inquiry.interlaceLineNumber = 16;
    m.inquiry.abilityEx5 = 0x20;  // duplex, block-interlaced
    m.serialPrefix = "PMZ81";
    m.sidesInBlocks = true;
    return m;
}

// A multi-function scanner of the tagged protocol: flatbed and a duplex
// feeder, described by its device-information records and capability bytes,
// with an NVRAM tag stream.
ModelDescription TaggedModel()
{
    using namespace tagtype;
    ModelDescription m;
    m.name = "tagged";
    m.productId = kTaggedModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {true, true, true, true, 0};
    m.protocol = DeviceProtocol::Tagged;
    m.accessories = BuildAccessoryImage(true, false);
    m.inquiry.product = "PM-M4400";  // the device's name on the bus
    m.tagged.deviceInformation = {
        TagText(1, "PAGEMOOR"),                          // VendorName
        TagText(2, "PM-M4400"),                          // ProductName
        TagText(3, "M44"),                               // FamilyName
        TagText(5, "1.05"),                              // FirmwareVersion
        TagArray(7, kArray + kUint16, {150, 200, 300, 600}),  // XResolution
        TagRange(8, kRange + kUint16, 100, 600, 100),    // YResolution
        TagArray(9, kArray + kUint8, {0, 1, 3}),         // ScanSource: flatbed, feeder, duplex
        TagArray(10, kArray + kUint8, {0, 2, 5}),        // ScanMode: lineart, gray, colour
        TagScalar(11, kUint8, 1),                        // ColorPixelBound
        TagScalar(12, kUint8, 1),                        // GrayPixelBound
        TagScalar(13, kUint8, 8),                        // LineartPixelBound
        TagScalar(14, kUint32, 4),                       // LineBoundary
        TagScalar(16, kUint16, 2550),                    // FBWidth
        TagScalar(17, kUint16, 3508),                    // FBLength
        TagScalar(18, kUint16, 2550),                    // ADFWidth
        TagRange(19, kRange + kUint16, 300, 4200, 1),    // ADFLength
        TagScalar(20, kUint32, 0x8000),                  // MaxTransferSize
        TagScalar(21, kUint8, 0),                        // ColorSeq
        TagScalar(22, kUint16, 600),                     // OpticalXRes
        TagScalar(23, kUint16, 600),                     // OpticalYRes
        TagScalar(34, kUint8, 1),                        // DeviceInfo_DuplexTransferMode
    };
    m.tagged.capability = {0x43, 0x01};
    m.tagged.nvram = {
        TagText(0x10002, "PM-M4400"),           // ProductName
        TagScalar(0x10004, kUint32, 120),       // FlatbedScanCount
        TagScalar(0x10005, kUint32, 340),       // ADFSimplexScanCount
        TagScalar(0x10006, kUint32, 56),        // ADFDuplexScanCount
        TagScalar(0x10011, kUint16, 900),       // PowerSavingTime, seconds
        TagScalar(0x10012, kUint16, 2023),      // BornYear
        TagScalar(0x10013, kUint8, 7),          // BornMonth
        TagScalar(0x10014, kUint8, 14),         // BornDay
    };
    m.serialPrefix = "PMM44";
    return m;
}

// A multi-function scanner of the SCSI-style variant: a 96-byte inquiry, image
// reads with 32-bit lengths, 22-byte sense and 61 440-byte bulk transfers.
// Its inquiry sets the capability bit that its transport masks.
ModelDescription Tz2200Model()
{
    ModelDescription m;
    m.name = "tz2200";
    m.productId = kTz2200ModelProductId;
    m.endpoints = DeviceDescriptor::ScannerEndpoints();
    m.abilities = {true, true, false, true, 0};
    m.protocol = DeviceProtocol::Tz2200;
    m.bulkInTransferLimit = Tz2200Device::kTransferLimit;
    m.accessories = BuildAccessoryImage(true, false);
    InquiryFields& q = m.inquiry;
    q.vendor = "PAGEMOOR";
    q.product = "PM-M2200";
    q.revision = "2.00";
    q.ability = 0x70;
    q.opticalRes = 6;
    q.maxRes = 6;
    q.extendedAbility = 0x21;
    q.maxGrayXRes = q.maxGrayYRes = q.maxColorXRes = q.maxColorYRes = 600;
    q.maxSizeReadByDriver = 0xF000;
    q.abilityEx1 = 0x10;  // the bit the transport masks
    q.abilityEx3 = 0x03;  // NVRAM, power save
    q.channelsPerPixel = 3;
    q.bitsPerChannel = 8;
    q.scannerType = 0xA0;  // flatbed, feeder and flatbed
    q.halftoneNum = 4;
    q.errorDiffusionNum = 1;
    q.halftoneIndex = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0};
    q.flatbedMaxWidth = 2550;
    q.flatbedMaxLength = 3508;
    q.adfMaxWidth = 2550;
    q.adfMaxLength = 4200;
    q.opticalResEx = 600;
    q.asicShadingTableType = 4;
    q.abilityEx5 = 0x00;
    q.abilityEx6 = 0x02;  // NVRAM
    NvramFields& n = m.nvram;
    n.formalName = "PM-M2200";
    n.bornMonth = 2;
    n.bornDay = 20;
    n.bornYear = 2022;
    m.serialPrefix = "PMM22";
    return m;
}

}  // namespace

const std::vector<ModelDescription>& Models()
{
    static const std::vector<ModelDescription> models = {DefaultModel(), FlatbedModel(), QuirkyModel(),
                                                         UShapeModel(), SheetfedModel(), YcbcrModel(), SeriesModel(),
                                                         OemModel(), Crx61Model(), Cz8Model(), TaggedModel(),
                                                         Tz2200Model()};
    return models;
}

const ModelDescription* FindModel(const std::string& name)
{
    for (const ModelDescription& model : Models())
        if (model.name == name)
            return &model;
    return nullptr;
}

std::shared_ptr<SimDevice> MakeModelDevice(const ModelDescription& model, int instance)
{
    DeviceDescriptor descriptor;
    descriptor.vendorId = model.vendorId;
    descriptor.productId = model.productId;
    descriptor.speed = model.speed;
    descriptor.name = model.inquiry.product;
    descriptor.configurations = DeviceDescriptor::OneConfiguration(model.endpoints);
    std::string serial;
    if (!model.serialPrefix.empty()) {
        char text[32];
        snprintf(text, sizeof text, "%s%06d", model.serialPrefix.c_str(), instance);
        serial = text;
    }
    std::shared_ptr<BulkFunction> function;
    if (model.protocol == DeviceProtocol::Tagged) {
        std::vector<TagRecord> nvram = model.tagged.nvram;
        if (!serial.empty())
            nvram.insert(nvram.begin(), TagText(0x10001, serial));  // SerialNumber
        function = std::make_shared<TaggedDevice>(model, BuildTagStream(nvram));
    } else {
        NvramFields nvram = model.nvram;
        if (!serial.empty())
            nvram.serialNumber = serial;
        if (model.protocol == DeviceProtocol::Tz2200)
            function = std::make_shared<Tz2200Device>(model, BuildNvramImage(nvram));
        else
            function = std::make_shared<ScsiDevice>(model, BuildNvramImage(nvram));
    }
    auto device = std::make_shared<SimDevice>(descriptor, function, model.name);
    device->SetBulkInChunkSize(model.bulkInTransferLimit);
    device->SetPacing(LinkPacing::FromText(getenv("QM_SIMULATED_PACING")));
    return device;
}

}  // namespace qmsim
