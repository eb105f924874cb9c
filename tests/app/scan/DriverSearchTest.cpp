// The driver search over real library files in a temporary bundle: fixture
// libraries named "*.dylib" that start, fail to start, lack entry points or
// their ability query; and the real driver library over the simulated
// scanner.
#include "GatewayFixture.h"

#include <QFile>
#include <QTextStream>

#include <functional>

#include <gtest/gtest.h>

namespace qmtest {
namespace {

class DriverSearchTest : public GatewayTest {
protected:
    void SetUp() override
    {
        GatewayTest::SetUp();
        const QDir root(dir.path());
        ASSERT_TRUE(root.mkpath("Bundle/Contents/MacOS"));
        ASSERT_TRUE(root.mkpath("Bundle/Contents/Resources"));
        macos = root.filePath("Bundle/Contents/MacOS");
        resources = root.filePath("Bundle/Contents/Resources");
        scan->appDir = macos;
        callsFile = root.filePath("calls.txt");
        qputenv("QM_FIXTURE_CALLS", callsFile.toLocal8Bit());
    }

    void TearDown() override
    {
        scan.reset();  // unloads the library while its calls file is named
        qunsetenv("QM_FIXTURE_CALLS");
        GatewayTest::TearDown();
    }

    // A copy of a library, so that every name is a file of its own.
    void place(const char* library, const QString& name)
    {
        ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(library), QDir(resources).filePath(name)))
            << name.toStdString();
    }

    QStringList calls() const
    {
        QFile file(callsFile);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    QStringList libraryNamesLogged() const
    {
        QStringList names;
        for (const QString& line : logLines())
            if (line.startsWith("    1: Library name : "))
                names << line.mid(22);
        return names;
    }

    QString macos;
    QString resources;
    QString callsFile;
};

TEST_F(DriverSearchTest, AFolderWithOnlyTheImageLibraryHasNoScannerLibrary)
{
    place(QM_FIXTURE_GOOD, "ImgRefine.dylib");
    place(QM_FIXTURE_GOOD, "x-imgrefine.DYLIB");
    EXPECT_FALSE(scan->findScanner());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages[0].text, "Scanner library not found");
    EXPECT_EQ(messages[0].title, "");
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_TRUE(logLines().contains("    1: Library dir : " + QDir(resources).absolutePath()));
}

TEST_F(DriverSearchTest, LibrariesWithoutBothStartAndStopAreTriedAndPassedOver)
{
    place(QM_FIXTURE_NOT_A_DRIVER, "a.dylib");
    place(QM_FIXTURE_NOT_A_DRIVER, "b.dylib");
    ASSERT_TRUE(QFile(QDir(resources).filePath("c.dylib")).open(QIODevice::WriteOnly));  // not a library
    EXPECT_FALSE(scan->findScanner());
    // The libraries that load are passed over without a word; the file
    // that the loader refused may be the driver, and is named.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Scanner library not found\n\nThe library file "
                                    + QDir::toNativeSeparators(QDir(resources).filePath("c.dylib"))
                                    + " cannot be loaded: file too short");
    EXPECT_EQ(libraryNamesLogged(), (QStringList{"a.dylib", "b.dylib", "c.dylib"}));
    EXPECT_TRUE(calls().isEmpty());
    EXPECT_FALSE(scan->driverLibrary.isLoaded());
}

// A library cut short, as a broken update leaves it, is never loaded
// (loading it would kill the program); an empty file or one that is no
// library at all (an update that ran out of space) is refused by the
// loader. When no other library of the folder is a driver, the "not found"
// box names the file with the reason.
TEST_F(DriverSearchTest, ALibraryFileThatCannotBeLoadedIsNamedWhenNoDriverIsFound)
{
    const struct {
        const char* name;
        const char* beside;   // a whole library placed as "b-beside.dylib", or none
        bool bound;
        bool named;
    } cases[] = {
        {"alone", nullptr, false, true},
        {"beside a library that is no driver", QM_FIXTURE_NOT_A_DRIVER, false, true},
        {"beside a driver that does not start", QM_FIXTURE_FAILS_TO_START, false, false},
        {"beside a whole driver", QM_FIXTURE_GOOD, true, false},
    };
    const QString file = QDir(resources).filePath("a-file.dylib");
    const QString named = "Scanner library not found\n\nThe library file " + QDir::toNativeSeparators(file);
    const struct {
        const char* name;
        std::function<bool()> make;
        QString text;        // the box's text
        QStringList tried;   // the file's "Library name" line
    } files[] = {
        {"cut short",
         [&] { return QFile::copy(QString::fromLocal8Bit(QM_FIXTURE_GOOD), file) && QFile(file).resize(4096); },
         named + " is damaged and cannot be loaded.", {}},
        {"empty", [&] { return QFile(file).open(QIODevice::WriteOnly); }, named + " cannot be loaded: file too short",
         {"a-file.dylib"}},
        {"no library",
         [&] {
             QFile text(file);
             return text.open(QIODevice::WriteOnly)
                    && text.write(QByteArray("Not a library, but a text of some length in its place.\n").repeated(4))
                           > 0;
         },
         named + " cannot be loaded: invalid ELF header", {"a-file.dylib"}},
    };
    for (const auto& f : files) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            QDir(resources).removeRecursively();
            ASSERT_TRUE(QDir().mkpath(resources));
            ASSERT_TRUE(f.make());
            if (c.beside)
                place(c.beside, "b-beside.dylib");
            messages.clear();
            scan.reset();
            scan = makeGateway();
            scan->appDir = macos;
            scan->setMessageHook([this](QMessageBox::Icon icon, const QString& title, const QString& text) {
                messages.push_back({icon, title, text});
            });
            const qsizetype logged = libraryNamesLogged().size();

            EXPECT_EQ(scan->findScanner(), c.bound);
            EXPECT_EQ(libraryNamesLogged().mid(logged),
                      f.tried + (c.beside ? QStringList{"b-beside.dylib"} : QStringList{}));
            if (c.named) {
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
                EXPECT_EQ(messages[0].title, "");
                EXPECT_EQ(messages[0].text, f.text);
            } else {
                EXPECT_TRUE(messages.empty());
            }
            if (c.bound) {
                EXPECT_TRUE(scan->driverPath.endsWith("b-beside.dylib"));
            }
        }
    }
}

TEST_F(DriverSearchTest, ALibraryThatDoesNotStartIsStoppedAndTheNextIsBound)
{
    place(QM_FIXTURE_FAILS_TO_START, "a-first.dylib");
    place(QM_FIXTURE_GOOD, "b-second.dylib");
    place(QM_FIXTURE_GOOD, "ImgRefine.dylib");
    ASSERT_TRUE(scan->findScanner());
    EXPECT_EQ(scan->driverPath, QDir(resources).filePath("b-second.dylib"));
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "good");
    EXPECT_EQ(scan->powerSaveTime, 45);
    EXPECT_EQ(scan->paperCentered, 0);
    EXPECT_EQ(calls(), (QStringList{"failstart:InitializeDriver", "failstart:TerminateDriver",
                                    "good:InitializeDriver", "good:InitializeScanner",
                                    "good:GetScannerAbilityEx", "good:GeneralOperation",
                                    "good:ReadNVMData"}));
    scan.reset();
    EXPECT_EQ(calls().last(), "good:TerminateDriver");
}

TEST_F(DriverSearchTest, AFailedAbilityQueryEndsTheSearchWithThePseudoScanner)
{
    place(QM_FIXTURE_NO_ABILITY, "a.dylib");
    place(QM_FIXTURE_GOOD, "b.dylib");
    EXPECT_FALSE(scan->findScanner());
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "Test Sample");
    EXPECT_EQ(scan->errorCode, 129);
    EXPECT_FALSE(scan->driverLibrary.isLoaded());
    EXPECT_EQ(scan->DriverEntries.TerminateDriver, nullptr);
    EXPECT_EQ(calls(), (QStringList{"noability:InitializeDriver", "noability:InitializeScanner",
                                    "noability:GetScannerAbilityEx", "noability:GeneralOperation",
                                    "noability:GetScannerStatusEx", "noability:TerminateDriver"}));
    EXPECT_TRUE(messages.empty());

    // Searching again (the user's "Reconnect") starts over from the first name.
    EXPECT_FALSE(scan->findScanner());
    EXPECT_EQ(calls().count("noability:InitializeDriver"), 2);
}

TEST_F(DriverSearchTest, ADriverWithoutAbilityQueryIsBoundWithItsPaperCentred)
{
    place(QM_FIXTURE_WITHOUT_ABILITY, "a.dylib");
    ASSERT_TRUE(scan->findScanner());
    EXPECT_EQ(scan->paperCentered, 1);
    EXPECT_FALSE(logLines().join('\n').contains("Scanner AbilityEx"));
    EXPECT_EQ(calls(), (QStringList{"noquery:InitializeDriver", "noquery:InitializeScanner",
                                    "noquery:ReadNVMData"}));
}

TEST_F(DriverSearchTest, WithoutAResourcesFolderTheApplicationFolderIsSearched)
{
    place(QM_FIXTURE_FAILS_TO_START, "a.dylib");  // in the bundle, not searched
    QDir(dir.path()).mkpath("Plain");
    scan->appDir = QDir(dir.path()).filePath("Plain");
    ASSERT_TRUE(QFile::copy(QString::fromLocal8Bit(QM_FIXTURE_GOOD),
                            QDir(scan->appDir).filePath("own.dylib")));
    ASSERT_TRUE(scan->findScanner());
    EXPECT_EQ(scan->driverPath, QDir(scan->appDir).filePath("own.dylib"));
}

// The real driver library in the bundle, over the simulated scanner.
class RealDriverSearchTest : public DriverSearchTest {
protected:
    void SetUp() override
    {
        DriverSearchTest::SetUp();
        qputenv("QM_SIMULATED_SCANNER", "default");
        qputenv("DEBUGLEVEL", "0");
        ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(QMUSBDRV_LIBRARY_PATH),
                                QDir(resources).filePath("qmusbdrv.dylib")));
    }
    void TearDown() override
    {
        DriverSearchTest::TearDown();
        qunsetenv("QM_SIMULATED_SCANNER");
        qunsetenv("DEBUGLEVEL");
    }
};

TEST_F(RealDriverSearchTest, TheDriverStartsOverTheSimulatedScannerAndReportsItsAbilities)
{
    ASSERT_TRUE(scan->findScanner());
    EXPECT_STREQ(ScannerAbilityEx.ModelName, "PM-6100D");
    EXPECT_EQ(ScannerAbilityEx.FlatbedMaxWidth, 2550);
    EXPECT_EQ(ScannerAbilityEx.ADFMaxLength, 4200);
    EXPECT_EQ(ScannerAbilityEx.OpticalRes, 600);
    EXPECT_NE(ScannerAbilityEx.ScanMethod & 0x04, 0);  // duplex feeder
    EXPECT_EQ(scan->paperCentered, 1);

    // The NVRAM record read at the start is the device's.
    NVMDATA again{};
    ASSERT_NE(scan->DriverEntries.ReadNVMData, nullptr);
    ASSERT_EQ(scan->DriverEntries.ReadNVMData(&again), 1);
    EXPECT_EQ(memcmp(&again, &scan->nvmData, sizeof again), 0);
    EXPECT_EQ(QByteArray(again.FormalName, 8), QByteArray("PM-6100D"));
    EXPECT_EQ(scan->powerSaveTime, int(uint16_t(again.PowerSavingTime)));

    // Every function the application knows is exported, except the four
    // that other drivers offer.
    for (size_t i = 0; i < kDriverEntryCount; ++i) {
        const std::string name = kDriverEntryNames[i];
        const bool otherDriversOnly = name == "GetPrepareStatus" || name == "IsCalibrationDataFileExist" ||
                                      name == "ResetCalibrationData" || name == "DoCalibrationData";
        EXPECT_EQ(scan->driverLibrary.resolve(name.c_str()) != nullptr, !otherDriversOnly) << name;
    }
    EXPECT_TRUE(logLines().contains("Out 1: InitializeScanner"));
    EXPECT_TRUE(logLines().contains("    1: ModelName : PM-6100D"));
}

TEST_F(RealDriverSearchTest, WithoutAScannerTheDriverDoesNotStart)
{
    qputenv("QM_SIMULATED_SCANNER", "flatbed");  // not the driver's default model
    EXPECT_FALSE(scan->findScanner());
    EXPECT_FALSE(scan->driverLibrary.isLoaded());
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace qmtest
