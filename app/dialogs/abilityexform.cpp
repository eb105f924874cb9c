/*
 * Builds the dialog's widgets from data: each row of kTabs names the form members to fill and the
 * label or bit-name array behind one table. setupUi walks kTabs, creates page, table and textless
 * items, stores the pointers in the members and then calls retranslateUi, which writes the texts.
 * Callers reach the tables through the members or tableOfTab, which are null until setupUi has
 * run. Value cells get no items here and the check boxes start clear; AbilityExDialog fills and
 * ticks them afterwards.
 */
#include "abilityexform.h"

#include "abilityfields.h"

#include <QDialog>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>

#include <iterator>

namespace {

// Serves as the dialog's fallback object name and as the context of translation lookups, so a
// changed value would miss entries stored under the old one.
constexpr char kContext[] = "dlgAbilityEx";
constexpr int kColumns = 5;
// Half of kBitsPerAbilityWord, since a row shows two bits; bitRow and bitNameColumn rely on the
// same 16.
constexpr int kBitRows = 16;

// A record-table row: the labels of columns 0 and 3. A null right label
// makes no item in column 3; an empty one an item without text.
struct LabelRow {
    // Must not be null: translateTable passes it on unchecked.
    const char* left;
    const char* right;
};

// Paired with kAbilityValueRows by row index alone, so a row added, removed or moved here needs
// the same change there. The length of this array also sets the table's row count.
const LabelRow kAbilityLabels[] = {
    {"VendorName:", "ErrorDiffusionNum:"},
    {"ModelName:", "LineartPixelBound:"},
    {"FirmwareVersion:", "GrayPixelBound:"},
    {"PortType:", "ColorPixelBound:"},
    {"PortAddress:", "HalftonePixelBound:"},
    {"HalftoneIndex:", "ErrorDiffusionPixelBound:"},
    {"ScannerCapability:", "Gray4bitsPixelBound:"},
    {"DriverFunctionSupport:", "ScannerCapability2:"},
    {"FlatbedMaxWidth:", "DriverFunctionSupport2:"},
    {"FlatbedMaxLength:", "TransparencyMaxWidth:"},
    {"ADFMaxWidth:", "TransparencyMaxLength:"},
    {"ADFMaxLength:", "MaxShadingTarget:"},
    {"OpticalRes:", "ButtonNumber:"},
    {"MaxGrayXRes:", "ExtIndex:"},
    {"MaxGrayYRes:", "YCbCrCapability:"},
    {"MaxColorXRes:", "UltraSonicSensorCount:"},
    {"MaxColorYRes:", "ScannerCapability3:"},
    {"ImageType:", "bLightSource:"},
    {"ScanMethod:", "bBackgroundColor:"},
    {"ChannelsPerPixel:", nullptr},
    {"BitsPerChannel:", nullptr},
    {"HalftoneNum:", nullptr},
};

// Follows kNvramValueRows row by row. The last four right labels are empty, not null, so column 3
// has items there, unlike the last three rows of kAbilityLabels.
const LabelRow kNvramLabels[] = {
    {"PadScanCount:", "ScanSpeed:"},
    {"ADFSingleModeScanCount:", "SN:"},
    {"ADFDuplexModeScanCount:", "PowerSavingTime:"},
    {"FletbedScanCount:", "AutoFeed:"},
    {"LeadingEdgeFletbed:", "RollerCount:"},
    {"SideEdgeFletbed:", "MultifeedCount:"},
    {"LeadingEdgeADFFrontPage:", "JamCount:"},
    {"SideEdgeADFFrontPage:", "ReserveForFirmware:"},
    {"LeadingEdgeADFRearPage:", "IdentifyInfo:"},
    {"SideEdgeADFRearPage:", "FormalName:"},
    {"BornMonth:", "FunctionCode:"},
    {"BornDay:", "PreFeed:"},
    {"BornYear:", "PreFeedTime:"},
    {"FirstScanMonth:", "ButtonNumber:"},
    {"FirstScanDay:", "PowerOffTime:"},
    {"FirstScanYear:", ""},
    {"VerticalMagnification:", ""},
    {"HorizontalMagnification:", ""},
    {"CCDType:", ""},
};

// Bit names, bit 0 first; null for a bit without a name.
const char* const kCapabilityBits[kBitsPerAbilityWord] = {
    "TransCap", "ExposureTimeCtlCap", "FlatbedTransLightSwitchCap", "NeedDoTransCalibration",
    "SupportGrayWhite", "SupportIndexColor", "SupportAAS", "SupportGainCtl",
    "NeedPutWhitePaperDoCalibration", "NeedDoCalibrationPerTime", "ADFCanScanUnlimitedLength",
    "NeedDoPaperFeedPerTime", "Support3X3ColorTable", "Support1X3Filter",
    "SupportControlPowerSaveTime", "FWSearchLeadSideEdge",
    "CanDoPrescanRoughCalibraiton", "Scanner10BitCap", "HWSupportHighShadow", "HWSupportInvert",
    "QualityModeSupport", "SpeedModeSupport", "NoNeedDLGammaTable", "SupportPushBotton",
    "SupportKeepGammaTable", "SupportKeepWindowParam", "SupportXYResDifference", nullptr,
    "SupportLightControl", "SupportQualitySpeedCalibration", "TwoModeADFScan",
    "SupportParameterEx2400Base"};

const char* const kCapability2Bits[kBitsPerAbilityWord] = {
    "IsPushButtonScanner", "SupportSWCalibration", "SupportDarkCalibration", "ADFNeedMirror",
    "SWDoLineColorPack", "SupportDetectAccessories", "SupportASICAddressUpdate",
    "SupportNVMRecord", "SupportLightDetect", "IsQuenmarProduct", "SupportPRNUTest",
    "SupportSWNewCalibration", "FlatbedNeedMirror", "SupportDuplex", "SupportInterlaceDuplex",
    "SupportDualModeADF",
    "DontSupportSubstituteGray", "SupportPaperLength", "SupportReadBackground",
    "SupportBatchScan", "SupportLeftEdge", "SupportRightEdge", "SupportHTuneScanLength",
    "SupportYCbCr", "SupportContinuousScan", "Is3PassADF", "HaveUltraSonicSensor",
    "CanMultifeedStopAndContinue", "CanDisablePaperJamSensor", "CanEjectPaperOppositeDirection",
    "NeedCheckCalibrationData", nullptr};

// Twelve names are given; the language sets the remaining entries, bits 12 to 31, to null.
const char* const kCapability3Bits[kBitsPerAbilityWord] = {
    "SupportSendUltrasonicArea", "IntelligentMultiFeed", "NotSupportPageScan", "SupportPreFeed",
    "SupportManageIntelligentMultiFeed", "SupportEjectPaperAfterScan", "SupportSanProfileList",
    "SupportReadWriteNetworkValues", "HaveFAXBoard", "SupportAutoPowerOff",
    "SupportLearningStatus", "SupportSendPowerOffTime"};

const char* const kSupportBits[kBitsPerAbilityWord] = {
    "InitializeDriver", "TerminateDriver", "InitializeScanner", "GetADFStatus",
    "GetScannerAbility", "ResetScanner", "SetScanParameter", "StartScan", "ReadScan", "StopScan",
    "DoPaperFeed", "SetGammaTable", "ChooseScanner", "DoCalibration", "GetEOPStatus",
    "SetSpeedMode",
    "GetScannerStatus", "SlowDownScanSpeed", "SpeedUpScanSpeed", "SetPrintPortMode", "LampOn",
    "LampOff", "GetScannerAbilityEx", "GetEOPStatusEx", "FlatbedTransLightSwitch",
    "GetScannerStatusEx", "SearchPushButton", "ResetPushButton", "CheckPushButton",
    "ReadPushButton", "InitialPushButton", "SetPowerSaveTime"};

// The position is the bit number, so the null at index 9 must stay: without it "ReadFlashRamInfo"
// would move from bit 10, mask 0x00000400, to bit 9. Bits 16 to 31 are null for want of an
// initialiser.
const char* const kSupport2Bits[kBitsPerAbilityWord] = {
    "SetColorMatrix", "ChooseScannerEx", "ReadWriteNVMData", "DetectOtherAccessories",
    "GetRawDataInfo", "ReadWriteFlashRAMData", "SendAsicRegister", "TuneScanLength",
    "SwitchStrip", nullptr, "ReadFlashRamInfo", "LeadingSideEdge", "DoNewCalibration",
    "GetAccTable", "DoHousekeeping", "GeneralOperation"};

// One tab: its page and table (members and object names), title and rows.
// A record tab has labels; a bit tab has bit names, and at most one
// nameless bit whose name cell keeps Qt's default item flags.
struct TabSpec {
    // A pointer to member lets a constant row say which field of a form object setupUi has to
    // fill.
    QWidget* Ui_dlgAbilityEx::*page;
    QTableWidget* Ui_dlgAbilityEx::*table;
    const char* pageName;
    const char* tableName;
    const char* title;
    // Null marks a bit tab; rowsOf, setupUi, applyTableSettings and translateTable choose their
    // branch by this field.
    const LabelRow* labels;
    int labelRows;
    // Read at indices 0 to 31 with no length beside it, so the array needs kBitsPerAbilityWord
    // entries. Null for a record tab.
    const char* const* bitNames;
    int defaultFlagsBit;
};

// Equals no bit number from 0 to 31, so every name cell of such a bit tab gets kNameCellFlags.
constexpr int kNoBit = -1;

// The order here is the tab order: setupUi appends the pages in this sequence and tableOfTab
// indexes the same array.
const TabSpec kTabs[] = {
    {&Ui_dlgAbilityEx::tabAbilityEx, &Ui_dlgAbilityEx::tableAbilityEx, "tabAbilityEx",
     "tableAbilityEx", "ScannerAbilityEx", kAbilityLabels, int(std::size(kAbilityLabels)), nullptr,
     kNoBit},
    {&Ui_dlgAbilityEx::tabCapability, &Ui_dlgAbilityEx::tableCapability, "tabCapability",
     "tableCapability", "ScannerCapability", nullptr, 0, kCapabilityBits, 27},
    {&Ui_dlgAbilityEx::tabCapability2, &Ui_dlgAbilityEx::tableCapability2, "tabCapability2",
     "tableCapability2", "ScannerCapability2", nullptr, 0, kCapability2Bits, kNoBit},
    {&Ui_dlgAbilityEx::tabCapability3, &Ui_dlgAbilityEx::tableCapability3, "tabCapability3",
     "tableCapability3", "ScannerCapability3", nullptr, 0, kCapability3Bits, kNoBit},
    {&Ui_dlgAbilityEx::tabSupport, &Ui_dlgAbilityEx::tableSupport, "tabSupport", "tableSupport",
     "DriverFunctionSupport", nullptr, 0, kSupportBits, kNoBit},
    {&Ui_dlgAbilityEx::tabSupport2, &Ui_dlgAbilityEx::tableSupport2, "tabSupport2",
     "tableSupport2", "DriverFunctionSupport2", nullptr, 0, kSupport2Bits, 27},
    {&Ui_dlgAbilityEx::tabNvram, &Ui_dlgAbilityEx::tableNvram, "tabNvram", "tableNvram", "NVRAM",
     kNvramLabels, int(std::size(kNvramLabels)), nullptr, kNoBit},
};

int rowsOf(const TabSpec& tab)
{
    return tab.labels ? tab.labelRows : kBitRows;
}

// A text without a matching translation comes back as it is, so the masks can pass through here
// like the labels.
QString translated(const char* text)
{
    return QCoreApplication::translate(kContext, text, nullptr);
}

// For bit 9 the shift gives 512 and the text "0x00000200". The unsigned 1u lets bit 31 become
// 0x80000000 without signed overflow.
QByteArray maskText(int bit)
{
    return hex8Text(1u << bit).toLatin1();
}

// Leaves out Qt::ItemIsUserCheckable and Qt::ItemIsEditable, which a new item has by default, so a
// click cannot change the box. The dialog's tickBits still can, because item flags bind the user
// and not setCheckState.
constexpr Qt::ItemFlags kNameCellFlags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;

void makeRecordItems(QTableWidget* table, const TabSpec& tab)
{
    for (int row = 0; row < tab.labelRows; ++row) {
        table->setItem(row, 0, new QTableWidgetItem());
        if (tab.labels[row].right)
            table->setItem(row, 3, new QTableWidgetItem());
    }
}

// Makes a name item even for a nameless bit, because tickBits passes over a cell without one. Row
// 3, for example, takes bit 3 in columns 0 and 1 and bit 19 in columns 3 and 4.
void makeBitItems(QTableWidget* table, const TabSpec& tab)
{
    for (int row = 0; row < kBitRows; ++row) {
        for (int bit : {row, row + kBitRows}) {
            const int column = Ui_dlgAbilityEx::bitNameColumn(bit);
            auto* name = new QTableWidgetItem();
            if (bit != tab.defaultFlagsBit)
                name->setFlags(kNameCellFlags);
            // An item shows a check box only once it has a check state, so a nameless bit has none
            // until tickBits finds that bit set.
            if (tab.bitNames[bit])
                name->setCheckState(Qt::Unchecked);
            table->setItem(row, column, name);
            table->setItem(row, column + 1, new QTableWidgetItem());
        }
    }
}

void applyTableSettings(QTableWidget* table, const TabSpec& tab)
{
    // AbilityExDialog::sizeTables starts from this size of tableAbilityEx to lay out all the
    // tables: a width of 661 gives (661 - 10) / 4 = 162 for each of its text columns.
    table->setGeometry(QRect(0, 0, 661, 481));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setSortingEnabled(false);
    QHeaderView* horizontal = table->horizontalHeader();
    QHeaderView* vertical = table->verticalHeader();
    horizontal->setVisible(false);
    horizontal->setDefaultSectionSize(120);
    vertical->setVisible(false);
    if (tab.labels) {
        horizontal->setMinimumSectionSize(16);
        horizontal->setHighlightSections(true);
        horizontal->setCascadingSectionResizes(false);
        horizontal->setStretchLastSection(false);
        vertical->setMinimumSectionSize(16);
        vertical->setHighlightSections(true);
    } else {
        table->setAutoScroll(false);
    }
}

void setText(QTableWidget* table, int row, int column, const char* text)
{
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(translated(text));
}

void translateTable(QTableWidget* table, const TabSpec& tab)
{
    // With sorting on, a new text could move its row at once, and the following writes by row
    // number would hit the wrong cells. The old setting comes back at the end.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    if (tab.labels) {
        for (int row = 0; row < tab.labelRows; ++row) {
            setText(table, row, 0, tab.labels[row].left);
            if (tab.labels[row].right && *tab.labels[row].right)
                setText(table, row, 3, tab.labels[row].right);
        }
    } else {
        for (int row = 0; row < kBitRows; ++row) {
            for (int bit : {row, row + kBitRows}) {
                const int column = Ui_dlgAbilityEx::bitNameColumn(bit);
                if (tab.bitNames[bit])
                    setText(table, row, column, tab.bitNames[bit]);
                // The temporary byte array lives until the end of this statement, long enough for
                // setText to convert its characters.
                setText(table, row, column + 1, maskText(bit).constData());
            }
        }
    }
    table->setSortingEnabled(sorting);
}

} // namespace

// Needs a dialog that outlives the form's use of its pointers: the dialog owns the tab widget,
// which owns the pages, which own the tables with their items, so nothing is deleted here.
void Ui_dlgAbilityEx::setupUi(QDialog* dialog)
{
    if (dialog->objectName().isEmpty())
        dialog->setObjectName(QString::fromUtf8(kContext));
    dialog->resize(667, 510);
    tabWidget = new QTabWidget(dialog);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setGeometry(QRect(0, 0, 661, 511));
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setElideMode(Qt::ElideNone);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->setDocumentMode(false);
    tabWidget->setTabsClosable(false);
    tabWidget->setMovable(false);
    for (const TabSpec& tab : kTabs) {
        QWidget* page = new QWidget();
        page->setObjectName(QLatin1String(tab.pageName));
        QTableWidget* table = new QTableWidget(page);
        table->setObjectName(QLatin1String(tab.tableName));
        // Both counts come before the items, since setItem needs a cell that exists.
        table->setColumnCount(kColumns);
        table->setRowCount(rowsOf(tab));
        if (tab.labels)
            makeRecordItems(table, tab);
        else
            makeBitItems(table, tab);
        applyTableSettings(table, tab);
        // The members must be set before retranslateUi, which finds each page and table through
        // them.
        this->*tab.page = page;
        this->*tab.table = table;
        tabWidget->addTab(page, QString());
    }
    retranslateUi(dialog);
    tabWidget->setCurrentIndex(0);
    QMetaObject::connectSlotsByName(dialog);
}

// Writes texts only, into items that exist already, so calling it again keeps flags, ticks and
// values.
void Ui_dlgAbilityEx::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(translated("ScannerAbilityEx"));
    for (int index = 0; index < int(std::size(kTabs)); ++index) {
        const TabSpec& tab = kTabs[index];
        translateTable(this->*tab.table, tab);
        tabWidget->setTabText(tabWidget->indexOf(this->*tab.page), translated(tab.title));
    }
}

// Returns null past the last tab, which is what ends the dialog's loops over the tables: tabs 0 to
// 6 give a table, 7 stops.
QTableWidget* Ui_dlgAbilityEx::tableOfTab(int tab) const
{
    if (tab < 0 || tab >= int(std::size(kTabs)))
        return nullptr;
    return this->*kTabs[tab].table;
}
