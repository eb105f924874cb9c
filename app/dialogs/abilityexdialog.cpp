#include "abilityexdialog.h"

#include "abilityfields.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

constexpr int kGap = 10;     // column 2, and the tables' extra size
constexpr int kShift = 50;   // from the mask columns to the name columns
constexpr int kGapColumn = 2;
constexpr int kLeftValueColumn = 1;
constexpr int kRightValueColumn = 4;
constexpr int kTextColumns[] = {0, 1, 3, 4};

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

// The room a cell's text (and check box) needs on one line at the table's
// font, its grid line included. (The view's own hints look only at the
// cells its viewport shows now.)
QSize cellNeeds(const QTableWidget* table, int row, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    const QModelIndex index = table->model()->index(row, column);
    const int grid = table->showGrid() ? 1 : 0;
    return table->itemDelegateForIndex(index)->sizeHint(option, index) + QSize(grid, grid);
}

// Widens each text column whose texts need more room than the form gives
// them; nothing shrinks.
void growColumnsToTexts(QTableWidget* table)
{
    for (int column : kTextColumns) {
        int width = table->columnWidth(column);
        for (int row = 0; row < table->rowCount(); ++row)
            width = std::max(width, cellNeeds(table, row, column).width());
        table->setColumnWidth(column, width);
    }
}

// The same for the rows.
void growRowsToTexts(QTableWidget* table)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        int height = table->rowHeight(row);
        for (int column = 0; column < table->columnCount(); ++column)
            height = std::max(height, cellNeeds(table, row, column).height());
        table->setRowHeight(row, height);
    }
}

// The table's size that shows all its cells without scrolling.
QSize cellsSize(const QTableWidget* table)
{
    const int frame = 2 * table->frameWidth();
    return {table->horizontalHeader()->length() + frame, table->verticalHeader()->length() + frame};
}

// The table as wide as `width`, its text columns sharing the room beside
// its cells.
void widenTo(QTableWidget* table, int width)
{
    const int extra = width - cellsSize(table).width();
    if (extra <= 0)
        return;
    const int columns = int(std::size(kTextColumns));
    for (int i = 0; i < columns; ++i) {
        const int share = extra / columns + (i == columns - 1 ? extra % columns : 0);
        table->setColumnWidth(kTextColumns[i], table->columnWidth(kTextColumns[i]) + share);
    }
    table->setFixedWidth(width);
}

// What the tab widget takes around its pages: its frame and the tab bar.
QSize tabDecoration(QTabWidget* tabs)
{
    QStyleOptionTabWidgetFrame option;
    option.initFrom(tabs);
    option.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    option.shape = tabs->tabBar()->shape();
    option.tabBarSize = tabs->tabBar()->sizeHint();
    const QRect page = tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, tabs);
    return tabs->size() - page.size();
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
    fitToTexts();
}

void AbilityExDialog::fitToTexts()
{
    // Wide enough for the widest table and for every tab title, without
    // scroll buttons; every table then as wide as the page.
    const QSize decoration = tabDecoration(tabWidget);
    int width = std::max(tabWidget->width(), tabWidget->tabBar()->sizeHint().width() + decoration.width());
    for (int tab = 0; QTableWidget* table = tableOfTab(tab); ++tab) {
        growColumnsToTexts(table);
        width = std::max(width, std::max(table->width(), cellsSize(table).width()) + decoration.width());
    }
    int height = tabWidget->height();
    for (int tab = 0; QTableWidget* table = tableOfTab(tab); ++tab) {
        widenTo(table, width - decoration.width());
        growRowsToTexts(table);
        table->setFixedHeight(std::max(table->height(), cellsSize(table).height()));
        height = std::max(height, table->height() + decoration.height());
    }
    tabWidget->resize(width, height);
    setFixedSize(tabWidget->size());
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
        const bool recordTable = table == tableAbilityEx || table == tableNvram;
        // The gap column of a bit table is no wider than the gap (its form
        // leaves the header's least section size to the style).
        if (!recordTable)
            table->horizontalHeader()->setMinimumSectionSize(kGap);
        table->setColumnWidth(kGapColumn, kGap);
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
    for (int bit = 0; bit < kBitsPerAbilityWord; ++bit) {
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
