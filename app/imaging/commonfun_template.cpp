// File-name template of CCommonFun: output names made of fixed text, a
// sequence number and the date and time of the call.
#include "commonfun.h"

#include <QDateTime>

namespace {

const char* const kMonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

struct Token {
    QLatin1String name;
    QString text;
};

} // namespace

void CCommonFun::updateExample(QString& name, int number, int digits)
{
    updateExample(name, number, digits, QDateTime::currentDateTime());
}

void CCommonFun::updateExample(QString& name, int number, int digits, const QDateTime& now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    const int month = date.month();
    const QString monthName =
        month >= 1 && month <= 12 ? QString::fromLatin1(kMonthNames[month - 1]) : QString();

    // Longer tokens before their prefixes, so that "%YYYY" is not read as
    // "%YY" followed by "YY".
    const Token tokens[] = {
        {QLatin1String("%Seq"),
         QStringLiteral("%1").arg(static_cast<qlonglong>(number), digits, 10, QLatin1Char('0'))},
        {QLatin1String("%YYYYMMDD"), date.toString(QStringLiteral("yyyyMMdd"))},
        {QLatin1String("%YYYY"), date.toString(QStringLiteral("yyyy"))},
        {QLatin1String("%YY"), date.toString(QStringLiteral("yy"))},
        {QLatin1String("%MMM"), monthName},
        {QLatin1String("%MM"), date.toString(QStringLiteral("MM"))},
        {QLatin1String("%DD"), date.toString(QStringLiteral("dd"))},
        {QLatin1String("%HHNNSS"), time.toString(QStringLiteral("hhmmss"))},
        {QLatin1String("%HH"), time.toString(QStringLiteral("hh"))},
        {QLatin1String("%NN"), time.toString(QStringLiteral("mm"))},
        {QLatin1String("%SS"), time.toString(QStringLiteral("ss"))},
    };

    // One pass over the template: an inserted month name never joins a "%"
    // before it into a token ("%S" before "%MMM" stays "%SSEP").
    QString expanded;
    expanded.reserve(name.size());
    const QStringView rest(name);
    for (qsizetype i = 0; i < rest.size();) {
        const Token* match = nullptr;
        if (rest[i] == QLatin1Char('%')) {
            for (const Token& token : tokens) {
                if (rest.mid(i).startsWith(token.name)) {
                    match = &token;
                    break;
                }
            }
        }
        if (match) {
            expanded += match->text;
            i += match->name.size();
        } else {
            expanded += rest[i++];
        }
    }
    name = expanded;
}
