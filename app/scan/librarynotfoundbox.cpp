#include "librarynotfoundbox.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The box names at most this many files (the last of them a line that
// counts the others when there are more).
constexpr qsizetype kFilesNamedInBox = 4;
// Paths and reasons longer than these are cut short in the box, so that
// each file takes a few lines: the longest that fit the screen.
struct ShownLengths {
    qsizetype path;
    qsizetype reason;
};
constexpr ShownLengths kShownLengths[] = {{120, 160}, {80, 100}, {60, 70}, {40, 50}};
// A box widens to hold the longest run of its text that has no place to
// break a line; a run of a name or reason gets one after this many
// characters, so that the box stays within a small screen.
constexpr qsizetype kLongestRun = 32;

const QChar kEllipsis(0x2026);
const QChar kZeroWidthSpace(0x200B);
// pathOfBytes() keeps a byte that is no part of a character as this + byte.
constexpr char32_t kByteSurrogates = 0xDC00;

// The length of the UTF-8 character at `at` of `bytes`, or 0 where the
// bytes there are none: a stray or missing continuation byte, an overlong
// form, a surrogate or a code point past U+10FFFF.
int utf8CharacterLength(const QByteArray& bytes, qsizetype at)
{
    const auto byte = [&](qsizetype i) { return static_cast<uchar>(bytes.at(i)); };
    const uchar lead = byte(at);
    const int length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    const uchar second = length > 1 ? byte(at + 1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90)
        || (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

QString escapedBytes(const QByteArray& bytes)
{
    QString escaped;
    for (const char byte : bytes) {
        const QString hex = QString::number(static_cast<uchar>(byte), 16).toUpper();
        escaped += QStringLiteral("\\x") + hex.rightJustified(2, u'0');
    }
    return escaped;
}

// Whether `c` starts a line or changes the writing direction of the text
// after it.
bool breaksLinesOrDirection(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    switch (QChar::direction(c)) {
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
        return true;
    default:
        return false;
    }
}

// `c` as the box shows it: as it is, or as the bytes of the name.
QString shownCharacter(char32_t c)
{
    switch (c) {
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    case U'\t':
        return QStringLiteral("\\t");
    default:
        break;
    }
    if (c > kByteSurrogates + 0x7F && c <= kByteSurrogates + 0xFF)
        return escapedBytes(QByteArray(1, static_cast<char>(c - kByteSurrogates)));
    const QString character = QString::fromUcs4(&c, 1);
    return breaksLinesOrDirection(c) ? escapedBytes(character.toUtf8()) : character;
}

// `text` as the box shows it, a unit for each character: a cut falls
// between units, never inside a character or its escape.
QStringList shownUnits(const QString& text)
{
    QStringList units;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        units << shownCharacter(c);
    }
    return units;
}

qsizetype lengthOf(const QStringList& units)
{
    qsizetype length = 0;
    for (const QString& unit : units)
        length += unit.size();
    return length;
}

// The first units that take at most `chars` characters.
QStringList firstUnits(const QStringList& units, qsizetype chars)
{
    qsizetype count = 0;
    for (qsizetype used = 0; count < units.size() && used + units[count].size() <= chars; ++count)
        used += units[count].size();
    return units.first(count);
}

// The last units that take at most `chars` characters.
QStringList lastUnits(const QStringList& units, qsizetype chars)
{
    qsizetype count = 0;
    for (qsizetype used = 0; count < units.size() && used + units[units.size() - 1 - count].size() <= chars;
         ++count)
        used += units[units.size() - 1 - count].size();
    return units.last(count);
}

// A path cut in its middle, keeping the file name at its end.
QStringList shortenedPath(const QStringList& path, qsizetype chars)
{
    if (lengthOf(path) <= chars)
        return path;
    const qsizetype tail = chars * 2 / 3;
    return firstUnits(path, chars - tail - 1) + QStringList{QString(kEllipsis)} + lastUnits(path, tail);
}

QStringList shortenedReason(const QStringList& reason, qsizetype chars)
{
    if (lengthOf(reason) <= chars)
        return reason;
    return firstUnits(reason, chars - 1) + QStringList{QString(kEllipsis)};
}

// `units` with an invisible place to break a line in every run longer
// than kLongestRun characters.
QString breakable(const QStringList& units)
{
    const QString text = units.join(QString());
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
    QString broken;
    qsizetype at = 0;
    qsizetype run = 0;
    for (const QString& unit : units) {
        breaks.setPosition(at);
        if (breaks.isAtBoundary()) {
            run = 0;
        } else if (run + unit.size() > kLongestRun) {
            broken += kZeroWidthSpace;
            run = 0;
        }
        broken += unit;
        run += unit.size();
        at += unit.size();
    }
    return broken;
}

QString refusalNote(bool damaged, const QString& path, const QString& reason)
{
    if (damaged)
        return QStringLiteral("The library file %1 is damaged and cannot be loaded.").arg(path);
    return QStringLiteral("The library file %1 cannot be loaded: %2").arg(path, reason);
}

QStringList shownPath(const RefusedLibrary& file)
{
    return shownUnits(QDir::toNativeSeparators(file.path));
}

// The note on `file` in the box's text, its path and reason cut short.
QString noteInBox(const RefusedLibrary& file, const ShownLengths& lengths)
{
    return refusalNote(file.damaged, breakable(shortenedPath(shownPath(file), lengths.path)),
                       breakable(shortenedReason(shownUnits(file.reason), lengths.reason)));
}

// The note on `file` in the box's details: whole, without invisible breaks
// that would be copied with the path.
QString wholeNote(const RefusedLibrary& file)
{
    return refusalNote(file.damaged, shownPath(file).join(QString()), shownUnits(file.reason).join(QString()));
}

// Whether the box shows `file` as its details would: neither cut short nor
// with invisible breaks, which a copy of the box's text would keep.
bool isWholeInBox(const RefusedLibrary& file, const ShownLengths& lengths)
{
    return noteInBox(file, lengths) == wholeNote(file);
}

// The files the box names: all of them when they are few; else the first
// ones and the driver's own file, in name order.
QList<RefusedLibrary> filesNamedInBox(const QList<RefusedLibrary>& refused, const QString& driverFileName)
{
    if (refused.size() <= kFilesNamedInBox)
        return refused;
    QList<RefusedLibrary> named = refused.first(kFilesNamedInBox - 1);
    const auto own = std::find_if(refused.begin() + named.size(), refused.end(), [&](const RefusedLibrary& file) {
        return QFileInfo(file.path).fileName() == driverFileName;
    });
    if (own != refused.end())
        named.last() = *own;
    return named;
}

// The box's text naming `named` of `refusedCount` files.
QString boxText(const QList<RefusedLibrary>& named, qsizetype refusedCount, const ShownLengths& lengths)
{
    QString text = QStringLiteral("Scanner library not found");
    for (const RefusedLibrary& file : named)
        text += QStringLiteral("\n\n") + noteInBox(file, lengths);
    if (named.size() < refusedCount)
        text += QStringLiteral("\n\n%1 more library files cannot be loaded. The details list every file with its "
                               "reason.")
                    .arg(refusedCount - named.size());
    return text;
}

} // namespace

NotFoundBox libraryNotFoundBox(const QList<RefusedLibrary>& refused, const QString& driverFileName,
                               const TextFits& fits)
{
    const QList<RefusedLibrary> named = filesNamedInBox(refused, driverFileName);
    const ShownLengths* lengths = std::begin(kShownLengths);
    NotFoundBox box{boxText(named, refused.size(), *lengths), QString()};
    while (fits && !fits(box.text) && lengths + 1 != std::end(kShownLengths))
        box.text = boxText(named, refused.size(), *++lengths);
    const bool cut = named.size() < refused.size()
                     || std::any_of(named.begin(), named.end(),
                                    [&](const RefusedLibrary& file) { return !isWholeInBox(file, *lengths); });
    if (cut) {
        QStringList notes;
        for (const RefusedLibrary& file : refused)
            notes << wholeNote(file);
        box.details = notes.join(QStringLiteral("\n\n"));
    }
    return box;
}

QString loaderReason(const QString& error, const QString& path)
{
    const QString start = QStringLiteral("(") + path + QStringLiteral(": ");
    const qsizetype at = error.indexOf(start);
    if (at < 0 || !error.endsWith(QLatin1Char(')')))
        return error;
    const qsizetype from = at + start.size();
    return error.mid(from, error.size() - 1 - from);
}

QString pathOfBytes(const QByteArray& path)
{
    QString decoded;
    for (qsizetype at = 0; at < path.size();) {
        const int length = utf8CharacterLength(path, at);
        if (length == 0) {
            decoded += QChar(static_cast<char16_t>(kByteSurrogates + static_cast<uchar>(path.at(at))));
            ++at;
        } else {
            decoded += QString::fromUtf8(path.constData() + at, length);
            at += length;
        }
    }
    return decoded;
}
