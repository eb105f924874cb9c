// File-name template of CCommonFun: output names made of fixed text, a
// sequence number and the date and time of the call.
#include "commonfun.h"

#include <QDateTime>

namespace {

const char* const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

} // namespace

void CCommonFun::updateExample(QString& name, int number, int digits)
{
    updateExample(name, number, digits, QDateTime::currentDateTime());
}

void CCommonFun::updateExample(QString& name, int number, int digits, const QDateTime& now)
{
    const QString sequence = QStringLiteral("%1").arg(static_cast<qlonglong>(number), digits, 10,
                                                      QLatin1Char('0'));
    name.replace(QLatin1String("%Seq"), sequence);

    const QDate date = now.date();
    const QTime time = now.time();
    const int month = date.month();
    const QString monthName =
        month >= 1 && month <= 12 ? QString::fromLatin1(kMonthNames[month - 1]) : QString();

    // Longer tokens first, so that "%YYYY" is not read as "%YY" followed by "YY".
    // No replacement text holds a "%", so none can make a new token.
    name.replace(QLatin1String("%YYYYMMDD"), date.toString(QStringLiteral("yyyyMMdd")));
    name.replace(QLatin1String("%YYYY"), date.toString(QStringLiteral("yyyy")));
    name.replace(QLatin1String("%YY"), date.toString(QStringLiteral("yy")));
    name.replace(QLatin1String("%MMM"), monthName);
    name.replace(QLatin1String("%MM"), date.toString(QStringLiteral("MM")));
    name.replace(QLatin1String("%DD"), date.toString(QStringLiteral("dd")));
    name.replace(QLatin1String("%HHNNSS"), time.toString(QStringLiteral("hhmmss")));
    name.replace(QLatin1String("%HH"), time.toString(QStringLiteral("hh")));
    name.replace(QLatin1String("%NN"), time.toString(QStringLiteral("mm")));
    name.replace(QLatin1String("%SS"), time.toString(QStringLiteral("ss")));
}
