// Qt texts in tests: "text"_q for a QString from UTF-8, and QString
// printed as readable text when an expectation fails.
#pragma once

#include <QString>

#include <cstddef>
#include <ostream>

inline QString operator""_q(const char* text, std::size_t size)
{
    return QString::fromUtf8(text, static_cast<qsizetype>(size));
}

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
