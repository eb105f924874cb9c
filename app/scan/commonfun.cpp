#include "commonfun.h"

#include "appglobals.h"
#include "checkedwritedevice.h"
#include "logmarks.h"
#include "plainfiles.h"
#include "replacingfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <mutex>
#include <thread>

const char* const kStartLogBanner = "------------------- Start log ------------------- ";
const char* const kEndLogBanner = "------------------- End log ------------------- ";

namespace {

// The GUI thread and the scan thread both log. One line at a time keeps
// lines whole; a line that arrives meanwhile waits for the short append
// instead of being lost.
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

CCommonFun::CCommonFun()
    : m_appFolder(QDir(QCoreApplication::applicationDirPath()).absolutePath())
{
}

CCommonFun::~CCommonFun()
{
    // A PDF document nobody ended is still written rather than lost.
    endPdfDocument();
}

void CCommonFun::setAppFolder(const QString& folder)
{
    m_appFolder = QDir(folder).absolutePath();
}

void CCommonFun::saveDebugLog(QString file, QString label, QString prefix, int number,
                              void* value, int valueIsText)
{
    if (valueIsText == 1) {
        const char* text = static_cast<const char*>(value);
        saveDebugLog(file, label, prefix, number, QString::fromUtf8(text ? text : ""));
        return;
    }
    // Callers pass a 32-bit number through the pointer: only its low 32 bits count.
    const auto number32 = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value)));
    saveDebugLog(file, label, prefix, number, number32);
}

namespace {

void appendLogLine(const QString& appFolder, const QString& file, const QString& line)
{
    std::lock_guard<std::mutex> lock(logMutex());
    // A line that cannot be appended is lost; the next call tries again.
    appendToPlainFile(QDir(appFolder).absoluteFilePath(file), line.toUtf8() + '\n');
}

QString logTime()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd hh:mm:ss.zzz"));
}

} // namespace

void CCommonFun::saveDebugLog(const QString& file, const QString& label, const QString& prefix,
                              int number, int32_t value)
{
    if (gDebugLevel <= 0)
        return;
    // All arguments go in in one pass, so that a "%1" inside a label or a
    // text is never taken for a place-holder.
    const QString line = value == -1
        ? QStringLiteral("%1==>%2 %3: %4").arg(logTime(), prefix, QString::number(number), label)
        : QStringLiteral("%1==>%2 %3: %4 : %5")
              .arg(logTime(), prefix, QString::number(number), label, QString::number(value));
    appendLogLine(m_appFolder, file, line);
}

void CCommonFun::saveDebugLog(const QString& file, const QString& label, const QString& prefix,
                              int number, const QString& text)
{
    if (gDebugLevel <= 0)
        return;
    const QString line = QStringLiteral("%1==>%2 %3: %4 : %5")
                             .arg(logTime(), prefix, QString::number(number), label, text);
    appendLogLine(m_appFolder, file, line);
}

void CCommonFun::writeStartBanner(const QString& file)
{
    saveDebugLog(file, QString::fromLatin1(kStartLogBanner), logmarks::kBlank, 1);
}

void CCommonFun::writeEndBanner(const QString& file)
{
    saveDebugLog(file, QString::fromLatin1(kEndLogBanner), logmarks::kBlank, 1);
}

void CCommonFun::doSleep(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CCommonFun::printMessage(const QString& /*text*/)
{
}
