#include "librarynotfoundbox.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace {

// The box names at most this many files (the last of them a line that
// counts the others when there are more); paths and reasons longer than
// these are cut short in it, so that each file takes a few lines.
constexpr qsizetype kFilesNamedInBox = 4;
constexpr qsizetype kPathCharsInBox = 120;
constexpr qsizetype kReasonCharsInBox = 160;
constexpr qsizetype kWhole = -1;

const QChar kEllipsis(0x2026);

// The first `chars` characters of `text`, never half a surrogate pair.
QString leftChars(const QString& text, qsizetype chars)
{
    if (chars > 0 && chars < text.size() && text.at(chars).isLowSurrogate())
        --chars;
    return text.left(chars);
}

// The last `chars` characters of `text`, never half a surrogate pair.
QString rightChars(const QString& text, qsizetype chars)
{
    const qsizetype from = text.size() - chars;
    if (from > 0 && text.at(from).isLowSurrogate())
        --chars;
    return text.right(chars);
}

// A path cut in its middle, keeping the file name at its end.
QString shortenedPath(const QString& path, qsizetype chars)
{
    if (chars == kWhole || path.size() <= chars)
        return path;
    const qsizetype tail = chars * 2 / 3;
    return leftChars(path, chars - tail - 1) + kEllipsis + rightChars(path, tail);
}

QString shortenedReason(const QString& reason, qsizetype chars)
{
    if (chars == kWhole || reason.size() <= chars)
        return reason;
    return leftChars(reason, chars - 1) + kEllipsis;
}

QString refusalNote(const RefusedLibrary& file, qsizetype pathChars, qsizetype reasonChars)
{
    const QString path = shortenedPath(QDir::toNativeSeparators(file.path), pathChars);
    if (file.damaged)
        return QStringLiteral("The library file %1 is damaged and cannot be loaded.").arg(path);
    return QStringLiteral("The library file %1 cannot be loaded: %2")
        .arg(path, shortenedReason(file.reason, reasonChars));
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

} // namespace

NotFoundBox libraryNotFoundBox(const QList<RefusedLibrary>& refused, const QString& driverFileName)
{
    NotFoundBox box{QStringLiteral("Scanner library not found"), QString()};
    const QList<RefusedLibrary> named = filesNamedInBox(refused, driverFileName);
    bool cut = named.size() < refused.size();
    for (const RefusedLibrary& file : named) {
        const QString note = refusalNote(file, kPathCharsInBox, kReasonCharsInBox);
        cut = cut || note != refusalNote(file, kWhole, kWhole);
        box.text += QStringLiteral("\n\n") + note;
    }
    if (named.size() < refused.size())
        box.text += QStringLiteral("\n\n%1 more library files cannot be loaded. The details list every file with "
                                   "its reason.")
                        .arg(refused.size() - named.size());
    if (cut) {
        QStringList notes;
        for (const RefusedLibrary& file : refused)
            notes << refusalNote(file, kWhole, kWhole);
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
