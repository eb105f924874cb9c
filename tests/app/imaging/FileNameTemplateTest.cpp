/*
 * Checks how `updateExample` turns a file name pattern into a name, replacing date, time and
 * sequence tokens in the string passed to it. Most tests hand it a fixed time so that the results
 * are exact; the last one lets it take the current time.
 */
#include "commonfun.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// 14:05:09 on 7 March 2009.
const QDateTime kAt(QDate(2009, 3, 7), QTime(14, 5, 9));

// `digits` is a minimum width for `number`: shorter numbers get leading zeros, longer ones are
// kept whole.
struct TemplateCase {
    const char* pattern;
    int number;
    int digits;
    const char* expected;
};

TEST(FileNameTemplateTest, ExpandsEveryTokenAndLeavesTheRest)
{
    // Where tokens share a beginning, the longer one has to win: taking "%YYYY" first in
    // "%YYYYMMDD" would leave "2009MMDD".
    const TemplateCase cases[] = {
        {"Scan%Seq", 7, 4, "Scan0007"},
        {"Scan%Seq", 12345, 2, "Scan12345"},        // longer than the digits: all of it
        {"%Seq", 1, 1, "1"},
        {"%Seq", 42, 6, "000042"},
        {"Image-%Seq", 1, 3, "Image-001"},
        {"%YYYYMMDD_%HHNNSS_%Seq", 3, 3, "20090307_140509_003"},
        {"%YYYY", 1, 1, "2009"},
        {"%YY", 1, 1, "09"},
        {"%DD%MMM%YY", 1, 1, "07MAR09"},
        {"%MM-%HH-%NN-%SS", 1, 1, "03-14-05-09"},
        {"%YYY", 1, 1, "09Y"},                      // "%YY" matches the first three characters
        {"%MMMM", 1, 1, "MARM"},
        {"%seq_%yyyy", 1, 1, "%seq_%yyyy"},         // tokens are case-sensitive
        {"a%Xb%1", 1, 1, "a%Xb%1"},
        {"%Seq-%Seq", 5, 2, "05-05"},
        {"100%", 1, 1, "100%"},
        {"%%Seq", 9, 1, "%9"},
        {"", 1, 1, ""},
    };
    for (const TemplateCase& c : cases) {
        QString name = QString::fromUtf8(c.pattern);
        CCommonFun::updateExample(name, c.number, c.digits, kAt);
        EXPECT_EQ(name.toStdString(), c.expected) << c.pattern;
    }
}

TEST(FileNameTemplateTest, MonthNamesAreFixedCapitals)
{
    const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                  "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    // Day 28 exists in every month, so each date built here is valid.
    for (int m = 1; m <= 12; ++m) {
        QString name = QStringLiteral("%MMM");
        CCommonFun::updateExample(name, 1, 1, QDateTime(QDate(2024, m, 28), QTime(23, 59, 58)));
        EXPECT_EQ(name.toStdString(), months[m - 1]);
    }
    QString late = QStringLiteral("%HHNNSS");
    CCommonFun::updateExample(late, 1, 1, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(late.toStdString(), "235958");   // 24-hour clock
}

// Shows that inserted text is not searched again. If "%MMM" were replaced first and the result
// rescanned, "%M%MMM" in March would become "%MMAR", whose "%MM" would then turn into "03AR".
// Likewise "x%S%MMM" in September would end as "x58EP".
TEST(FileNameTemplateTest, AMonthNameNeverCompletesATokenBeforeIt)
{
    // A "%" that starts no token stays as it is, also when the month name
    // inserted after it begins with the letter it lacks.
    const struct {
        int month;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {3, "%M%MMM", "%MMAR"},
        {9, "x%S%MMM", "x%SSEP"},
        {11, "%N%MMM%NN", "%NNOV59"},
        {12, "%D%MMM-%DD", "%DDEC-28"},
    };
    for (const auto& c : cases) {
        QString name = QString::fromLatin1(c.pattern);
        CCommonFun::updateExample(name, 1, 1, QDateTime(QDate(2024, c.month, 28), QTime(23, 59, 58)));
        EXPECT_EQ(name.toStdString(), c.expected) << c.pattern;
    }
}

TEST(FileNameTemplateTest, UsesTheTimeOfTheCall)
{
    CCommonFun fun;
    // The date is read on both sides of the call, since midnight may pass in between; either day
    // is accepted.
    const QDate before = QDate::currentDate();
    QString name = QStringLiteral("%YYYYMMDD");
    fun.updateExample(name, 1, 1);
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(name == before.toString(QStringLiteral("yyyyMMdd"))
                || name == after.toString(QStringLiteral("yyyyMMdd")))
        << name.toStdString();
}

} // namespace
