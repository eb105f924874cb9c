// The text the user sees for a driver or application error code: the code
// line, an empty line, and the message-table text of the key "Err<code>=".
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Application error codes beside the driver's.
inline constexpr int32_t kErrCancelled = 2010;     // job cancelled by the user
inline constexpr int32_t kErrFeederEmpty = 2015;   // no paper in the chosen feeder
inline constexpr int32_t kErrNoScanner = 2019;     // no driver started
// Codes that start the warm-up wait.
inline constexpr int32_t kErrLampWarming = 164;
inline constexpr int32_t kErrLampWarmingAlt = 2009;
inline constexpr int32_t kErrScannerPreparing = 2031;
// Codes of a multi-feed.
inline constexpr int32_t kErrMultifeed = 187;
inline constexpr int32_t kErrMultifeedAlt = 3101;

// The message-table text for `code`: the first line holding "Err<code>="
// anywhere, with every occurrence of the key removed; empty when no line
// holds it.
QString messageTableText(int32_t code, const QStringList& lines);

// "Error code:<code>" and the message-table text, separated by an empty line.
QString scannerErrorText(int32_t code, const QStringList& lines);
