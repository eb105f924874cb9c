/*
 * Builds the summary in two steps: the record's bits and numbers select message keys, and the
 * message table turns those keys into shown text. The record and its texts stay unchanged, since
 * the file-name template is expanded in a copy.
 */
#include "profilesummary.h"

#include "commonfun.h"
#include "formlists.h"
#include "messagetable.h"

#include <QDir>

#include <algorithm>

namespace {

struct StreamName {
    uint16_t bit;
    const char* key;
};

// In the order the summary lists them.
const StreamName kStreams[] = {
    {FrontBW, "FrontBW"},     {RearBW, "RearBW"},         {FrontGray, "FrontGray"},
    {RearGray, "RearGray"},   {FrontColor, "FrontColor"}, {RearColor, "RearColor"},
};

// Indexed directly by the FileFormat value, so the order must not change; 3 and 5 both give
// ".pdf".
const char* const kExtensions[] = {".jpg", ".tif", ".bmp", ".pdf", ".png", ".pdf"};

// Same-name actions: 1 overwrite, 2 ask the user, anything else a new number.
const char* sameNameKey(int action)
{
    if (action == 1)
        return "Overwrite";
    if (action == 2)
        return "AskUser";
    return "IncreaseNumber";
}

// Counts only the modes with at least one side switched on: with FrontGray alone and GrayRes 300,
// a BWRes of 600 is ignored and the result is 300. Without any stream it is 0.
int highestResolution(const UISETTING& s)
{
    int dpi = 0;
    if (s.ImageType & (FrontBW | RearBW))
        dpi = std::max<int>(dpi, s.BWRes);
    if (s.ImageType & (FrontGray | RearGray))
        dpi = std::max<int>(dpi, s.GrayRes);
    if (s.ImageType & (FrontColor | RearColor))
        dpi = std::max<int>(dpi, s.ColorRes);
    return dpi;
}

} // namespace

QString fileFormatExtension(int fileFormat)
{
    const int count = static_cast<int>(sizeof kExtensions / sizeof kExtensions[0]);
    if (fileFormat < 0 || fileFormat >= count)
        return QString();
    return QLatin1String(kExtensions[fileFormat]);
}

QString profileDescription(const UISETTING& setting, const SettingTexts& texts,
                           const QString& paperSizeText, const QStringList& messageLines,
                           const QDateTime& now)
{
    const auto text = [&](const char* key) { return messageOrKey(messageLines, QLatin1String(key)); };
    const auto label = [&](const char* key) { return text(key) + QStringLiteral(": "); };

    QString images = label("Image");
    for (const StreamName& stream : kStreams) {
        if (setting.ImageType & stream.bit)
            images += text(stream.key) + QStringLiteral(", ");
    }
    // Drops the ", " after the last stream. With no stream set, the same two characters are the
    // label's ": ", so the bare label remains.
    images.chop(2);

    const char* sourceKey = scanSourceKey(setting.ScanSource);
    const QString source = sourceKey != nullptr ? text(sourceKey) : QString();

    QString firstFile = texts.fileName;
    // The extension is added only after the expansion, so it is never taken for a part of the
    // template.
    CCommonFun::updateExample(firstFile, 1, setting.SeqDigitals + 1, now);
    firstFile += fileFormatExtension(setting.FileFormat);

    const QStringList lines = {
        images,
        label("Resolution") + QStringLiteral("%1 dpi").arg(highestResolution(setting)),
        label("PageSize") + paperSizeText,
        label("ScanSource") + source,
        label("Path") + QDir::toNativeSeparators(QDir(texts.fileDir).filePath(firstFile)),
        label("FileExisted") + text(sameNameKey(setting.SameNameAction)),
    };
    return lines.join(QLatin1Char('\n'));
}
