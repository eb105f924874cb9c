#include "imageprocessing.h"

#include "imageprocessing_log.h"

namespace {

const QString kLogFile = QStringLiteral("scanlog.txt");

} // namespace

CImageProcessing::CImageProcessing() = default;

CImageProcessing::~CImageProcessing() = default;

void CImageProcessing::takePage(uint8_t* data, uint32_t size, const IMAGEINFO& info)
{
    pageData = data;
    pageBufferSize = size;
    imageInfo = info;
}

void CImageProcessing::saveDebugLog(QString file, QString label, QString prefix, int number,
                                    void* value, int valueIsText)
{
    commonFun.saveDebugLog(file, label, prefix, number, value, valueIsText);
}

void CImageProcessing::logLine(const QString& prefix, const QString& label, int32_t value)
{
    commonFun.saveDebugLog(kLogFile, label, prefix, 1, value);
}

uint64_t CImageProcessing::packedRowBytes(uint8_t type, uint32_t width)
{
    switch (type) {
    case kImageTypeLineart:
        return (uint64_t{width} + 7) / 8;
    case kImageTypeGray:
        return width;
    case kImageTypeColor:
        return uint64_t{width} * 3;
    default:
        return 0;
    }
}

bool CImageProcessing::pageIsValid(int type) const
{
    if (pageData == nullptr || imageInfo.width == 0 || imageInfo.height == 0)
        return false;
    if (imageInfo.type > kImageTypeColor || (type >= 0 && imageInfo.type != type))
        return false;
    if (imageInfo.lineBytes < packedRowBytes(imageInfo.type, imageInfo.width))
        return false;
    return uint64_t{imageInfo.height} * imageInfo.lineBytes <= pageBufferSize;
}

CImageProcessing::OperationLog::OperationLog(CImageProcessing& owner, const char* name,
                                             int32_t entryValue)
    : owner(owner), name(QString::fromLatin1(name))
{
    owner.logLine(QStringLiteral("In "), this->name, entryValue);
}

CImageProcessing::OperationLog::~OperationLog()
{
    owner.logLine(QStringLiteral("Out"), name);
}

bool CImageProcessing::OperationLog::refuse()
{
    owner.logLine(QStringLiteral("   "), QStringLiteral("Invalid image data"));
    return false;
}
