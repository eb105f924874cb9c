// The scanner ability and NVRAM dialog: its form built from the tables, the
// sizes it fixes, the bit views, and the values of the simulated scanner's
// records read through the real driver.
#include "abilityexdialog.h"

#include "support/SimulatedScannerTest.h"

#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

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

TEST(AbilityDialogForm, InitializeFixesTheSizes)
{
    AbilityExDialog d(nullptr);
    EXPECT_EQ(d.size(), QSize(661, 511));
    d.initialize(SCANNERABILITYEX{}, NVMDATA{});
    EXPECT_EQ(d.tabWidget->currentIndex(), 0);
    struct Expect {
        QTableWidget* table;
        int rowHeight;
        int height;
    };
    const Expect expects[] = {{d.tableAbilityEx, 21, 472}, {d.tableCapability, 30, 490},
                              {d.tableSupport2, 30, 490}, {d.tableNvram, 25, 485}};
    for (const Expect& e : expects) {
        EXPECT_EQ(e.table->rowHeight(0), e.rowHeight) << e.table->objectName().toStdString();
        EXPECT_EQ(e.table->minimumHeight(), e.height);
        EXPECT_EQ(e.table->maximumHeight(), e.height);
        EXPECT_EQ(e.table->minimumWidth(), 671);
    }
    EXPECT_EQ(d.tableAbilityEx->columnWidth(0), 162);
    EXPECT_EQ(d.tableNvram->columnWidth(4), 162);
    EXPECT_EQ(d.tableCapability->columnWidth(3), 212);
    EXPECT_EQ(d.tableCapability->columnWidth(4), 112);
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
