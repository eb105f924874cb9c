// Scanner models by their panel buttons: the model lists that decide how
// many buttons a model has and so how its button reports are read.
#pragma once

#include "qmusbdrv.h"

#include <QString>

// Models with six buttons and with one button (SixButtonSeries and
// OneButtonSeries: 64-byte names, the list ended by an empty entry).
extern const char SixButtonSeries[][64];
extern const char OneButtonSeries[][64];

// A model belongs to a list when its whole name equals an entry exactly.
bool isSixButtonModel(const QString& modelName);
bool isOneButtonModel(const QString& modelName);
// The two models with eighteen buttons (nine simplex and nine duplex).
bool isEighteenButtonModel(const QString& modelName);

// 9, then 1 for a one-button model, then 6 for a six-button model, then 18
// for an eighteen-button model: a later rule wins.
int buttonCountOf(bool oneButtonModel, bool sixButtonModel, const QString& modelName);

// The ability record's model name: its bytes up to the first zero byte, at
// most the 20 of the field, each byte a Latin-1 letter.
QString modelNameOf(const SCANNERABILITYEX& ability);
