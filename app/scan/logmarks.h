// The program's log file and the marks its lines begin with, shared by every
// part that writes to it.
#pragma once

#include <QString>

namespace logmarks {

inline const QString kLogFile = QStringLiteral("scanlog.txt");
// An operation's first and last lines, and a line about it in between.
inline const QString kIn = QStringLiteral("In ");
inline const QString kOut = QStringLiteral("Out");
inline const QString kBlank = QStringLiteral("   ");

}  // namespace logmarks
