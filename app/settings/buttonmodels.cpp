/*
 * Tells how many panel buttons a scanner has by comparing its model name, taken from the ability
 * record, with fixed lists. Names must match whole and in case, so a name found in no list gets
 * the default of nine.
 */
#include "buttonmodels.h"

#include <cstring>

const char SixButtonSeries[][64] = {
    "PM-M2200", "PM-M2220", "PM-M4400", "PM-M4420", "PM-M4450", "",
};

const char OneButtonSeries[][64] = {
    "PM-1800F", "PM-1900F", "PM-2400F", "PM-2600F", "",
};

namespace {

const char* const kEighteenButtonModels[] = {"ZX-9000 Q", "ZX-9500"};

bool inSeries(const char (*series)[64], const QString& modelName)
{
    // The empty entry is the only end mark; a list without it would be read past its end.
    for (; series[0][0] != '\0'; ++series) {
        if (modelName == QLatin1String(series[0]))
            return true;
    }
    return false;
}

} // namespace

bool isSixButtonModel(const QString& modelName)
{
    return inSeries(SixButtonSeries, modelName);
}

bool isOneButtonModel(const QString& modelName)
{
    return inSeries(OneButtonSeries, modelName);
}

bool isEighteenButtonModel(const QString& modelName)
{
    for (const char* name : kEighteenButtonModels) {
        if (modelName == QLatin1String(name))
            return true;
    }
    return false;
}

int buttonCountOf(bool oneButtonModel, bool sixButtonModel, const QString& modelName)
{
    int count = 9;
    if (oneButtonModel)
        count = 1;
    if (sixButtonModel)
        count = 6;
    if (isEighteenButtonModel(modelName))
        count = 18;
    return count;
}

QString modelNameOf(const SCANNERABILITYEX& ability)
{
    const char* name = ability.ModelName;
    // A name that fills the field has no zero byte, so the search for one is limited to the
    // field's size.
    return QString::fromLatin1(name, static_cast<qsizetype>(strnlen(name, sizeof ability.ModelName)));
}
