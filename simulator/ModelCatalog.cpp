#include "ModelCatalog.h"

#include "ScsiDevice.h"
#include "SimDevice.h"

#include <cstdio>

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
    q.flatbedMaxWidth = 10200;
    q.flatbedMaxLength = 14040;
    q.adfMaxWidth = 10200;
    q.adfMaxLength = 42000;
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
    q.flatbedMaxWidth = 10200;
    q.flatbedMaxLength = 14040;
    q.opticalResEx = 1200;
    q.asicShadingTableType = 6;
    q.buttonNumber = 1;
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
    q.flatbedMaxWidth = 10200;
    q.flatbedMaxLength = 17400;
    q.adfMaxWidth = 10200;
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
    return m;
}

}  // namespace

const std::vector<ModelDescription>& Models()
{
    static const std::vector<ModelDescription> models = {DefaultModel(), FlatbedModel(), QuirkyModel()};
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
    NvramFields nvram = model.nvram;
    if (!model.serialPrefix.empty()) {
        char serial[32];
        snprintf(serial, sizeof serial, "%s%06d", model.serialPrefix.c_str(), instance);
        nvram.serialNumber = serial;
    }
    auto function = std::make_shared<ScsiDevice>(model, BuildNvramImage(nvram));
    return std::make_shared<SimDevice>(descriptor, function, model.name);
}

}  // namespace qmsim
