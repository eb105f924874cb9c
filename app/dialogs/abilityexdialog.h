// A service view of what the bound scanner reports about itself: in seven
// tabs every field of the extended ability record, the 32 bits of each of
// its five capability and driver-function words, and the shown fields of
// the scanner's non-volatile memory. It only displays: nothing is written
// to the records or to the scanner, and its cells are never read back.
//
// The form (abilityexform.h) supplies the tabs, labels, bit names, masks
// and empty check boxes; this class sizes the tables, writes the value
// cells from the field tables (abilityfields.h) and ticks the set bits.
#pragma once

#include "abilityexform.h"
#include "qmusbdrv.h"

#include <QDialog>

class AbilityExDialog : public QDialog, public Ui::dlgAbilityEx {
    Q_OBJECT
public:
    explicit AbilityExDialog(QWidget* parent = nullptr);

    // Sizes the tables, keeps `ability` and fills every tab; opens on tab 0.
    // Rows, columns, tables and the dialog then grow where their texts (and
    // the tab titles) need more room than the form's sizes give.
    void initialize(SCANNERABILITYEX ability, NVMDATA nvm);

    void setAbilityEx();
    void setCapability();
    void setCapability2();
    void setCapability3();
    void setFunctionSupport();
    void setFunctionSupport2();
    void setNvmData(NVMDATA nvm);

    SCANNERABILITYEX abilityEx{};

private:
    void sizeTables();
    void fitToTexts();
    // Ticks the name cell of every set bit of `word` in `table`.
    static void tickBits(QTableWidget* table, uint32_t word);
};
