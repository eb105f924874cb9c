// The form of the scanner ability and NVRAM dialog, written in code: one tab
// widget with seven tabs of one five-column table each. Tab 0 labels the
// fields of the extended ability record, tabs 1 to 5 name the 32 bits of
// its capability and driver-function words with their masks and a
// read-only check box per named bit, and tab 6 labels the fields of the
// NVRAM record. The labels, bit names and item flags are rows of data
// (abilityexform.cpp), so the form reads as its tables.
//
// Record tables: labels in columns 0 and 3, values (filled by the dialog)
// in columns 1 and 4, column 2 a gap. Bit tables: row r holds bit r in
// columns 0 (name) and 1 (mask) and bit r + 16 in columns 3 and 4.
#pragma once

#include <QtCore/QCoreApplication>

// The bits of one ability word, a row of a bit table each.
inline constexpr int kBitsPerAbilityWord = 32;

class QDialog;
class QTableWidget;
class QTabWidget;
class QWidget;

class Ui_dlgAbilityEx {
public:
    QTabWidget* tabWidget = nullptr;
    QWidget* tabAbilityEx = nullptr;
    QTableWidget* tableAbilityEx = nullptr;
    QWidget* tabCapability = nullptr;
    QTableWidget* tableCapability = nullptr;
    QWidget* tabCapability2 = nullptr;
    QTableWidget* tableCapability2 = nullptr;
    QWidget* tabCapability3 = nullptr;
    QTableWidget* tableCapability3 = nullptr;
    QWidget* tabSupport = nullptr;
    QTableWidget* tableSupport = nullptr;
    QWidget* tabSupport2 = nullptr;
    QTableWidget* tableSupport2 = nullptr;
    QWidget* tabNvram = nullptr;
    QTableWidget* tableNvram = nullptr;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    // The tables in tab order.
    QTableWidget* tableOfTab(int tab) const;

    // The row and column of bit `bit` (0..31) in a bit table: its name
    // cell; the mask cell is the next column.
    static int bitRow(int bit) { return bit % 16; }
    static int bitNameColumn(int bit) { return bit < 16 ? 0 : 3; }
};

namespace Ui {
class dlgAbilityEx : public Ui_dlgAbilityEx {};
} // namespace Ui
