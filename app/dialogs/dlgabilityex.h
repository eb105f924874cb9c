// The read-only service view of the scanner's ability record and NVRAM,
// opened by Control + Defaults on a bound scanner. This base shows the
// main facts as text; the full tables of the two records come with the
// dialog's own form "dlgAbilityEx".
#pragma once

#include "qmusbdrv.h"

#include <QDialog>

class QPlainTextEdit;

class AbilityExDialog : public QDialog {
    Q_OBJECT
public:
    explicit AbilityExDialog(QWidget* parent = nullptr);

    void initialize(SCANNERABILITYEX ability, NVMDATA nvram);

    SCANNERABILITYEX abilityEx{};
    NVMDATA nvmData{};

private:
    QPlainTextEdit* text;
};
