// The scanner ability and NVRAM dialog: its form built from the tables, the
// sizes it fixes, the bit views, and the values of the simulated scanner's
// records read through the real driver.
#include "abilityexdialog.h"

#include "WidgetFit.h"

#include "support/SimulatedScannerTest.h"

#include <QAbstractItemDelegate>
#include <QFont>
#include <QStyleOptionViewItem>
#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString cell(QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<no item>");
}

std::vector<QTableWidget*> allTables(AbilityExDialog& d)
{
    return {d.tableAbilityEx, d.tableCapability, d.tableCapability2, d.tableCapability3,
            d.tableSupport, d.tableSupport2, d.tableNvram};
}

std::vector<QTableWidget*> bitTables(AbilityExDialog& d)
{
    return {d.tableCapability, d.tableCapability2, d.tableCapability3, d.tableSupport, d.tableSupport2};
}

TEST(AbilityDialogForm, TabsTablesLabelsAndBitCells)
{
    AbilityExDialog d(nullptr);
    EXPECT_EQ(d.objectName(), QStringLiteral("dlgAbilityEx"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("ScannerAbilityEx"));
    const char* const titles[] = {"ScannerAbilityEx", "ScannerCapability", "ScannerCapability2",
                                  "ScannerCapability3", "DriverFunctionSupport",
                                  "DriverFunctionSupport2", "NVRAM"};
    const int rows[] = {22, 16, 16, 16, 16, 16, 19};
    ASSERT_EQ(d.tabWidget->count(), 7);
    const auto tables = allTables(d);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(d.tabWidget->tabText(i), QLatin1String(titles[i]));
        EXPECT_EQ(tables[i]->rowCount(), rows[i]) << titles[i];
        EXPECT_EQ(tables[i]->columnCount(), 5) << titles[i];
        EXPECT_EQ(tables[i]->parentWidget(), d.tabWidget->widget(i)) << titles[i];
        EXPECT_FALSE(tables[i]->horizontalHeader()->isVisible()) << titles[i];
    }
    EXPECT_EQ(cell(d.tableAbilityEx, 0, 0), QStringLiteral("VendorName:"));
    EXPECT_EQ(cell(d.tableAbilityEx, 18, 3), QStringLiteral("bBackgroundColor:"));
    EXPECT_EQ(cell(d.tableAbilityEx, 19, 3), QStringLiteral("<no item>"));
    EXPECT_EQ(cell(d.tableNvram, 3, 0), QStringLiteral("FletbedScanCount:"));
    EXPECT_EQ(cell(d.tableNvram, 15, 3), QString());
    EXPECT_EQ(cell(d.tableCapability, 0, 0), QStringLiteral("TransCap"));
    EXPECT_EQ(cell(d.tableCapability, 0, 1), QStringLiteral("0x00000001"));
    EXPECT_EQ(cell(d.tableCapability, 0, 4), QStringLiteral("0x00010000"));
    EXPECT_EQ(cell(d.tableSupport, 15, 3), QStringLiteral("SetPowerSaveTime"));
    EXPECT_EQ(cell(d.tableSupport2, 15, 4), QStringLiteral("0x80000000"));

    for (QTableWidget* table : bitTables(d)) {
        for (int bit = 0; bit < 32; ++bit) {
            QTableWidgetItem* name = table->item(bit % 16, bit < 16 ? 0 : 3);
            ASSERT_NE(name, nullptr);
            const bool named = !name->text().isEmpty();
            // Named bits: an empty box the user cannot toggle; nameless ones none.
            EXPECT_EQ(name->data(Qt::CheckStateRole).isValid(), named) << bit;
            if (named) {
                EXPECT_FALSE(name->flags() & (Qt::ItemIsUserCheckable | Qt::ItemIsEditable)) << bit;
            }
        }
    }
    // The two nameless cells that keep Qt's default item flags.
    EXPECT_EQ(d.tableCapability->item(11, 3)->flags(), QTableWidgetItem().flags());
    EXPECT_EQ(d.tableSupport2->item(11, 3)->flags(), QTableWidgetItem().flags());
}

// The room a cell's text and check box need on one line, grid line included.
QSize cellNeeds(QTableWidget* table, int row, int column)
{
    QStyleOptionViewItem option;
    option.initFrom(table->viewport());
    option.font = table->font();
    const QModelIndex index = table->model()->index(row, column);
    return table->itemDelegateForIndex(index)->sizeHint(option, index) + QSize(1, 1);
}

// The form's sizes where the texts fit in them, larger where they do not:
// with the default font and with a large one.
TEST(AbilityDialogForm, InitializeFixesTheFormsSizesAndGrowsThoseTheTextsNeed)
{
    for (const int pointSize : {0, 18}) {
        SCOPED_TRACE(pointSize);
        AbilityExDialog d(nullptr);
        EXPECT_EQ(d.size(), QSize(661, 511));
        if (pointSize > 0) {
            QFont large = d.font();
            large.setPointSize(pointSize);
            d.setFont(large);
        }
        d.initialize(SCANNERABILITYEX{}, NVMDATA{});
        EXPECT_EQ(d.tabWidget->currentIndex(), 0);
        struct Expect {
            QTableWidget* table;
            int rowHeight;
            int height;
            int nameWidth;
            int valueWidth;
        };
        const Expect expects[] = {{d.tableAbilityEx, 21, 472, 162, 162}, {d.tableCapability, 30, 490, 212, 112},
                                  {d.tableSupport2, 30, 490, 212, 112}, {d.tableNvram, 25, 485, 162, 162}};
        for (const Expect& e : expects) {
            SCOPED_TRACE(e.table->objectName().toStdString());
            int rows = 0;
            for (int row = 0; row < e.table->rowCount(); ++row) {
                // (No row is lower than its header allows at the font.)
                int needed = std::max(e.rowHeight, e.table->verticalHeader()->minimumSectionSize());
                for (int column = 0; column < 5; ++column)
                    needed = std::max(needed, cellNeeds(e.table, row, column).height());
                EXPECT_EQ(e.table->rowHeight(row), needed) << row;
                rows += e.table->rowHeight(row);
            }
            EXPECT_EQ(e.table->minimumHeight(), std::max(e.height, rows + 2 * e.table->frameWidth()));
            EXPECT_EQ(e.table->maximumHeight(), e.table->minimumHeight());
            for (int column : {0, 1, 3, 4}) {
                int needed = column == 0 || column == 3 ? e.nameWidth : e.valueWidth;
                for (int row = 0; row < e.table->rowCount(); ++row)
                    needed = std::max(needed, cellNeeds(e.table, row, column).width());
                EXPECT_GE(e.table->columnWidth(column), needed) << column;
            }
            // Every table as wide as the page, its columns filling it.
            EXPECT_GE(e.table->minimumWidth(), 671);
            EXPECT_EQ(e.table->minimumWidth(), d.tableAbilityEx->minimumWidth());
            EXPECT_EQ(e.table->horizontalHeader()->length() + 2 * e.table->frameWidth(), e.table->minimumWidth());
        }
        // The gap of a bit table is the gap; a record table's header keeps
        // its least section size.
        EXPECT_EQ(d.tableCapability->columnWidth(2), 10);
        EXPECT_EQ(d.tableAbilityEx->columnWidth(2), 16);
        // The dialog fixed at the tab widget's size, every tab title in it.
        EXPECT_EQ(d.minimumSize(), d.maximumSize());
        EXPECT_EQ(d.size(), d.tabWidget->size());
        EXPECT_GE(d.width(), d.tabWidget->tabBar()->sizeHint().width());
        EXPECT_GE(d.height(), 511);
        // Shown, every tab title and cell whole.
        d.show();
        for (int tab = 0; tab < d.tabWidget->count(); ++tab) {
            d.tabWidget->setCurrentIndex(tab);
            EXPECT_EQ(widgetFitProblems(&d).join('\n').toStdString(), "") << tab;
        }
    }
}

TEST(AbilityDialogForm, SetBitsAreTickedAndClearOnesKeepTheForm)
{
    SCANNERABILITYEX a{};
    a.ScannerCapability = 0xFFFFFFFFu;
    a.ScannerCapability2 = 0;
    a.DriverFunctionSupport = (1u << 0) | (1u << 31);
    AbilityExDialog d(nullptr);
    d.initialize(a, NVMDATA{});
    for (int bit = 0; bit < 32; ++bit) {
        // Every cell ticked, the nameless bit 27 too (a box without text).
        EXPECT_EQ(d.tableCapability->item(bit % 16, bit < 16 ? 0 : 3)->checkState(), Qt::Checked) << bit;
        QTableWidgetItem* clear = d.tableCapability2->item(bit % 16, bit < 16 ? 0 : 3);
        EXPECT_NE(clear->data(Qt::CheckStateRole).toInt(), int(Qt::Checked)) << bit;
    }
    EXPECT_EQ(d.tableSupport->item(0, 0)->checkState(), Qt::Checked);
    EXPECT_EQ(d.tableSupport->item(15, 3)->checkState(), Qt::Checked);
    EXPECT_EQ(d.tableSupport->item(1, 0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(cell(d.tableAbilityEx, 6, 1), QStringLiteral("0xFFFFFFFF"));
}

// The dialog over the real driver and the simulated scanner: the ability
// record and the NVRAM the device answers with are the values shown.
class AbilityDialogOverSimulator : public qmtest::SimulatedScannerTest {};

TEST_F(AbilityDialogOverSimulator, ShowsTheSimulatedModelsRecords)
{
    auto device = Open("default", [](qmsim::ModelDescription& m) {
        m.abilities.nvram = true;
        m.nvram.powerSavingTime = 45;
        m.nvram.rollerCount = 123456;
        m.nvram.edgeOffsets = {-12, 34, -56, 78, -90, 11};
        m.nvram.bornYear = 2026;
        m.nvram.formalName = "PM-FORMAL";
    });
    ASSERT_TRUE(device);
    NVMDATA nvm{};
    ASSERT_EQ(ReadNVMData(&nvm), 1);

    AbilityExDialog d(nullptr);
    d.initialize(ability, nvm);
    const struct {
        QTableWidget* table;
        int row;
        int column;
        const char* text;
    } cells[] = {
        {d.tableAbilityEx, 10, 1, "2550"},   // ADFMaxWidth
        {d.tableAbilityEx, 11, 1, "4200"},   // ADFMaxLength
        {d.tableAbilityEx, 9, 1, "3508"},    // FlatbedMaxLength
        {d.tableAbilityEx, 15, 1, "600"},    // MaxColorXRes
        {d.tableAbilityEx, 21, 1, "5"},      // HalftoneNum
        {d.tableAbilityEx, 12, 4, "3"},      // ButtonNumber
        {d.tableNvram, 1, 4, "PMD61000001"},   // the first simulated device's serial
        {d.tableNvram, 2, 4, "45"},
        {d.tableNvram, 4, 4, "123456"},
        {d.tableNvram, 4, 1, "-12"},
        {d.tableNvram, 8, 1, "-90"},
        {d.tableNvram, 12, 1, "2026"},
        {d.tableNvram, 9, 4, "PM-FORMAL"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(cell(c.table, c.row, c.column), QLatin1String(c.text))
            << c.table->objectName().toStdString() << " " << c.row << "," << c.column;
    // The driver names the model by the formal name its NVRAM holds.
    EXPECT_EQ(cell(d.tableAbilityEx, 1, 1), QStringLiteral("PM-FORMAL"));
    EXPECT_EQ(cell(d.tableAbilityEx, 7, 1), QStringLiteral("0x%1")
                                                .arg(ability.DriverFunctionSupport, 8, 16, QLatin1Char('0'))
                                                .toUpper()
                                                .replace(QLatin1String("0X"), QLatin1String("0x")));
}

} // namespace
