/*
 * Turns lists of message keys into the entries of combo boxes. The list builders hand their keys
 * to entries, which resolves them one by one through entryText: the caller's table first, then the
 * built-in table, then the key itself. The scan source functions also share kSourceKeys, which
 * ties a source number to its key and, through entryText, to the text shown. The only state kept
 * between calls is the built-in table, read on first need.
 */
#include "formlists.h"

#include "messagetable.h"

#include <initializer_list>
#include <iterator>

namespace {

// The table is read on the first call and kept for the rest of the run. If it cannot be read, the
// list stays empty and entryText falls through to the key.
const QStringList& builtInLines()
{
    static const QStringList lines = [] {
        QStringList read;
        setStringList(QLatin1String(kBuiltInMessageTable), read);
        return read;
    }();
    return lines;
}

QStringList entries(const QStringList& lines, std::initializer_list<const char*> keys)
{
    QStringList list;
    for (const char* key : keys)
        list.append(entryText(lines, key));
    return list;
}

// The position is the source number, so the order must not change. A combo box row is not always
// that number: with the feeder alone, row 0 is source 1.
const char* const kSourceKeys[] = {"Automatic", "Feeder", "Flatbed", "BookScan", "ImageMerge"};
constexpr int kSourceCount = static_cast<int>(std::size(kSourceKeys));

constexpr uint16_t kChoiceOfSource = 0x20;
constexpr uint16_t kFlatbedOnly = 0x80;

} // namespace

QString entryText(const QStringList& lines, const char* key)
{
    const QString name = QLatin1String(key);
    QString text = lookupMessage(lines, name);
    // Only a missing key falls back. A line such as "Feeder=" gives an empty text, which is kept.
    if (text.isNull())
        text = lookupMessage(builtInLines(), name);
    return text.isNull() ? name : text;
}

QStringList documentTypeEntries(const QStringList& lines)
{
    return entries(lines, {"Document", "Photo", "Normal"});
}

QStringList binarizationEntries(const QStringList& lines, int halftoneCount,
                                bool blankBeforeNumber)
{
    QStringList list = entries(lines, {"DynamicThreshold", "FixedProcessing"});
    // Halftone entries take the table's text as it is, empty when missing.
    QString halftone = lookupMessage(lines, QStringLiteral("HALFTONE"));
    // lookupMessage trims its text, so a blank at the end of the table's line would not survive to
    // here.
    if (blankBeforeNumber)
        halftone += QLatin1Char(' ');
    for (int n = 1; n <= halftoneCount; ++n)
        list.append(halftone + QString::number(n));
    // Diffusion comes after the halftones, so its index moves with their number: 2 +
    // halftoneCount, which is 6 for four patterns.
    list.append(entryText(lines, "DIFFUSION"));
    return list;
}

QStringList invertEntries(const QStringList& lines)
{
    return entries(lines, {"BlackonWhite", "WhiteonBlack"});
}

QStringList scanSourceEntries(const QStringList& lines, uint16_t scanMethod)
{
    // This bit is tested first and wins when both are set: 0xA0 offers all three entries.
    if (scanMethod & kChoiceOfSource)
        return entries(lines, {"Automatic", "Feeder", "Flatbed"});
    if (scanMethod & kFlatbedOnly)
        return entries(lines, {"Flatbed"});
    return entries(lines, {"Feeder"});
}

// Needs the same table the entries were built from. If two keys have the same text, the lower
// source number is returned.
int scanSourceOfText(const QStringList& lines, const QString& text)
{
    int source = 0;
    for (const char* key : kSourceKeys) {
        if (entryText(lines, key) == text)
            return source;
        ++source;
    }
    return -1;
}

QStringList fileFormatEntries(const QStringList& lines, bool searchablePdf)
{
    QStringList list = entries(lines, {"JPEG", "TIFF", "BMP", "PDF", "PNG"});
    // Added last, so the five formats before it keep their positions with or without it.
    if (searchablePdf)
        list.append(entryText(lines, "SearchablePDF"));
    return list;
}

QStringList colorDropEntries(const QStringList& lines)
{
    return entries(lines, {"None", "RemoveRed", "RemoveGreen", "RemoveBlue", "Custom"});
}

QStringList unitEntries(const QStringList& lines)
{
    return entries(lines, {"Inch", "Millimeters", "Pixel"});
}

QStringList rotationEntries(const QStringList& lines)
{
    return entries(lines, {"None", "90Degree", "180Degree", "270Degree"});
}

QStringList edgeFillEntries(const QStringList& lines)
{
    return entries(lines, {"EdgeFillWhite", "EdgeFillBlack"});
}

QStringList existingFileEntries(const QStringList& lines)
{
    return entries(lines, {"IncreaseNumber", "Overwrite", "AskUser"});
}

const char* scanSourceKey(int source)
{
    return source >= 0 && source < kSourceCount ? kSourceKeys[source] : nullptr;
}
