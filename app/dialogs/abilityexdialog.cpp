#include "abilityexdialog.h"

#include "abilityfields.h"

#include <QTabWidget>
#include <QTableWidget>

#include <cstring>
#include <iterator>

namespace {

constexpr int kGap = 10;     // column 2, and the tables' extra size
constexpr int kShift = 50;   // from the mask columns to the name columns
constexpr int kGapColumn = 2;
constexpr int kLeftValueColumn = 1;
constexpr int kRightValueColumn = 4;
constexpr int kBits = 32;

// Value cells of a record table: column 1 of every row, then column 4.
template <size_t Rows>
void fillValues(QTableWidget* table, const RecordRow (&rows)[Rows], const uint8_t* record,
                size_t size)
{
    const int count = std::min(table->rowCount(), int(Rows));
    for (int row = 0; row < count; ++row)
        table->setItem(row, kLeftValueColumn,
                       new QTableWidgetItem(fieldText(record, size, rows[row].left)));
    for (int row = 0; row < count; ++row)
        table->setItem(row, kRightValueColumn,
                       new QTableWidgetItem(fieldText(record, size, rows[row].right)));
}

} // namespace

AbilityExDialog::AbilityExDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setFixedSize(tabWidget->size());
}

void AbilityExDialog::initialize(SCANNERABILITYEX ability, NVMDATA nvm)
{
    tabWidget->setCurrentIndex(0);
    sizeTables();
    std::memcpy(&abilityEx, &ability, sizeof abilityEx);
    setAbilityEx();
    setCapability();
    setCapability2();
    setCapability3();
    setFunctionSupport();
    setFunctionSupport2();
    setNvmData(nvm);
}

void AbilityExDialog::sizeTables()
{
    const QSize s = tableAbilityEx->size();
    const int w = (s.width() - kGap) / 4;
    for (int tab = 0; QTableWidget* table = tableOfTab(tab); ++tab) {
        const int rows = table->rowCount();
        if (rows <= 0)
            continue;
        const int h = s.height() / rows;
        for (int row = 0; row < rows; ++row)
            table->setRowHeight(row, h);
        table->setFixedHeight(h * rows + kGap);
        table->setFixedWidth(s.width() + kGap);
        table->setColumnWidth(kGapColumn, kGap);
        const bool recordTable = table == tableAbilityEx || table == tableNvram;
        const int nameWidth = recordTable ? w : w + kShift;
        const int valueWidth = recordTable ? w : w - kShift;
        for (int column : {0, 3})
            table->setColumnWidth(column, nameWidth);
        for (int column : {1, 4})
            table->setColumnWidth(column, valueWidth);
    }
}

void AbilityExDialog::setAbilityEx()
{
    uint8_t bytes[sizeof(SCANNERABILITYEX)];
    std::memcpy(bytes, &abilityEx, sizeof bytes);
    fillValues(tableAbilityEx, kAbilityValueRows, bytes, sizeof bytes);
}

void AbilityExDialog::setNvmData(NVMDATA nvm)
{
    uint8_t bytes[sizeof(NVMDATA)];
    std::memcpy(bytes, &nvm, sizeof bytes);
    fillValues(tableNvram, kNvramValueRows, bytes, sizeof bytes);
}

void AbilityExDialog::tickBits(QTableWidget* table, uint32_t word)
{
    for (int bit = 0; bit < kBits; ++bit) {
        if ((word & (1u << bit)) == 0)
            continue;
        if (QTableWidgetItem* name = table->item(bitRow(bit), bitNameColumn(bit)))
            name->setCheckState(Qt::Checked);
    }
}

void AbilityExDialog::setCapability()
{
    tickBits(tableCapability, abilityEx.ScannerCapability);
}

void AbilityExDialog::setCapability2()
{
    tickBits(tableCapability2, abilityEx.ScannerCapability2);
}

void AbilityExDialog::setCapability3()
{
    tickBits(tableCapability3, abilityEx.ScannerCapability3);
}

void AbilityExDialog::setFunctionSupport()
{
    tickBits(tableSupport, abilityEx.DriverFunctionSupport);
}

void AbilityExDialog::setFunctionSupport2()
{
    tickBits(tableSupport2, abilityEx.DriverFunctionSupport2);
}
