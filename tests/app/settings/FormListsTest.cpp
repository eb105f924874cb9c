// The form's lists from the message table: lists whose position is a stored
// value keep every entry in place when a translated table lacks a key.
#include "QtText.h"
#include "formlists.h"
#include "messagetable.h"

#include <gtest/gtest.h>

namespace form_lists_test {

QStringList builtInTable()
{
    QStringList lines;
    EXPECT_TRUE(setStringList(QLatin1String(kBuiltInMessageTable), lines));
    return lines;
}

TEST(FormListsTest, ExistingFileActionsKeepTheirPositions)
{
    // A translated table without "IncreaseNumber": choosing "ask" must still store 2.
    const QStringList partial = {"Overwrite=Überschreiben"_q, "AskUser=Fragen"_q};
    const QStringList entries = existingFileEntries(partial);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], "Increase sequence number"_q);   // the built-in English text
    EXPECT_EQ(entries[1], "Überschreiben"_q);
    EXPECT_EQ(entries[2], "Fragen"_q);
    EXPECT_EQ(existingFileEntries(QStringList()).size(), 3);
}

TEST(FormListsTest, BinarizationMethodsByHalftoneCount)
{
    const QStringList table = builtInTable();
    EXPECT_EQ(binarizationEntries(table, 0, false),
              (QStringList{"Dynamic Threshold", "Fixed Processing", "Diffusion"}));
    EXPECT_EQ(binarizationEntries(table, 4, false),
              (QStringList{"Dynamic Threshold", "Fixed Processing", "Halftone1", "Halftone2",
                           "Halftone3", "Halftone4", "Diffusion"}));
    EXPECT_EQ(binarizationEntries(table, 2, true)[3], "Halftone 2"_q);
    // Without "HALFTONE" the halftone entries are the numbers alone, and the
    // methods keep their positions.
    const QStringList noHalftone = {"DIFFUSION=Streuung"_q};
    EXPECT_EQ(binarizationEntries(noHalftone, 2, false),
              (QStringList{"Dynamic Threshold", "Fixed Processing", "1", "2", "Streuung"}));
}

TEST(FormListsTest, ScanSourcesByScanMethod)
{
    const QStringList table = builtInTable();
    EXPECT_EQ(scanSourceEntries(table, 0x20 | 0x80),
              (QStringList{"Automatic", "Auto Document Feeder", "Flatbed"}));
    EXPECT_EQ(scanSourceEntries(table, 0x80), QStringList{"Flatbed"});
    EXPECT_EQ(scanSourceEntries(table, 0x04), QStringList{"Auto Document Feeder"});
    EXPECT_EQ(scanSourceOfText(table, "Flatbed"_q), 2);
    EXPECT_EQ(scanSourceOfText(table, "Merge Two Sides into One Image"_q), 4);
    EXPECT_EQ(scanSourceOfText(table, "Nothing"_q), -1);
    const QStringList german = {"Flatbed=Flachbett"_q};
    EXPECT_EQ(scanSourceOfText(german, "Flachbett"_q), 2);
}

TEST(FormListsTest, FileFormatsAndOtherStoredLists)
{
    const QStringList table = builtInTable();
    EXPECT_EQ(fileFormatEntries(table, false),
              (QStringList{"JPEG", "TIFF", "Windows Bitmap", "PDF", "PNG"}));
    EXPECT_EQ(fileFormatEntries(table, true).last(), "Searchable PDF"_q);
    EXPECT_EQ(colorDropEntries(QStringList()).size(), 5);
    EXPECT_EQ(unitEntries(table), (QStringList{"Inches", "Millimeters", "Pixels"}));
    EXPECT_EQ(rotationEntries(QStringList()).size(), 4);
    EXPECT_EQ(edgeFillEntries(table), (QStringList{"White", "Black"}));
    EXPECT_EQ(entryText(QStringList(), "NoSuchKeyAnywhere"), "NoSuchKeyAnywhere"_q);
}

} // namespace form_lists_test
