// Things planted at the names of the program's own files, and library files
// of the bundle cut short.
//
// At every file the program reads or writes (settings, profiles, the message
// table, the profile aliases, the log, the preview image) a FIFO, a socket, a
// dangling and a live symbolic link, a hard link and a folder: the program starts,
// works and ends without waiting on any of them, reads nothing through a
// link, writes nothing through a link or into a second name, and either
// leaves the planted thing as it was (refused) or replaces it with a file
// of its own (the files it writes). Each of the four libraries of the bundle
// cut to 4096 bytes counts as missing instead of killing the program inside
// the loader.
#include "FifoWatch.h"
#include "WindowFixture.h"

#include "WriteFailure.h"
#include "frengineglue.h"
#include "messagetable.h"
#include "previewviewscene.h"
#include "profiledialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <csignal>
#include <optional>

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class Hazard { Fifo, Socket, DanglingLink, LiveLink, HardLink, Folder };

const char* hazardName(Hazard hazard)
{
    switch (hazard) {
    case Hazard::Fifo: return "Fifo";
    case Hazard::Socket: return "Socket";
    case Hazard::DanglingLink: return "DanglingLink";
    case Hazard::LiveLink: return "LiveLink";
    case Hazard::HardLink: return "HardLink";
    case Hazard::Folder: return "Folder";
    }
    return "";
}

class PlantedFilesTest;

// One of the program's files.
struct Place {
    const char* name;
    const char* file;    // relative to the application folder
    // What a file at the name holds in the tests: recognisable in the window.
    QByteArray (*contents)();
    // Whether the program writes the name: what was planted there then gives
    // way to a file of the program's own.
    bool written;
    // Before the start: whatever else the place needs.
    void (*prepare)(PlantedFilesTest&);
    // After the start: what writes the name (the end of the run writes too).
    void (*use)(PlantedFilesTest&);
    // Whether the window took `contents` at the start; none for a file the
    // program only writes.
    bool (*shows)(PlantedFilesTest&);
};

struct PlantedCase {
    const Place* place;
    Hazard hazard;
};

void PrintTo(const PlantedCase& c, std::ostream* out)
{
    *out << c.place->name << "/" << hazardName(c.hazard);
}

// The file type and identity of what has a name, as lstat() sees it.
struct Entry {
    bool exists = false;
    mode_t type = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    QByteArray linkTarget;
};

Entry entryAt(const QString& path)
{
    Entry entry;
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return entry;
    entry.exists = true;
    entry.type = info.st_mode & S_IFMT;
    entry.inode = info.st_ino;
    entry.links = info.st_nlink;
    if (S_ISLNK(info.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(name.constData(), target, sizeof target);
        entry.linkTarget = QByteArray(target, static_cast<int>(std::max<ssize_t>(length, 0)));
    }
    return entry;
}

class PlantedFilesTest : public WindowTest, public ::testing::WithParamInterface<PlantedCase> {
public:
    using WindowTest::answers;
    using WindowTest::appPath;
    using WindowTest::current;
    using WindowTest::ui;
    using WindowTest::window;
    using WindowTest::writeAppFile;

    QString bundlePath(const QString& name) const { return QDir(bundleRoot.path()).absoluteFilePath(name); }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A write into a FIFO whose reader went away fails instead of ending the test.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        qunsetenv("QM_FAKE_ENVIRONMENT");
    }

    // A listening Unix socket where its path fits the socket address, else
    // a socket's file without one.
    static void plantSocket(const QByteArray& name)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) {
            ASSERT_EQ(::mknod(name.constData(), S_IFSOCK | 0600, 0), 0);
            return;
        }
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                           && ::listen(fd, 1) == 0;
        ::close(fd);
        ASSERT_TRUE(bound);
    }

    void plant(Hazard hazard, const QString& path, const QString& victim, const QString& nowhere)
    {
        const QByteArray name = QFile::encodeName(path);
        switch (hazard) {
        case Hazard::Fifo:
            ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
            break;
        case Hazard::Socket:
            plantSocket(name);
            break;
        case Hazard::DanglingLink:
            ASSERT_EQ(::symlink(QFile::encodeName(nowhere).constData(), name.constData()), 0);
            break;
        case Hazard::LiveLink:
            ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), name.constData()), 0);
            break;
        case Hazard::HardLink:
            ASSERT_EQ(::link(QFile::encodeName(victim).constData(), name.constData()), 0);
            break;
        case Hazard::Folder:
            ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
            break;
        }
    }
};

QByteArray smallBmp()
{
    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return buffer.data();
}

void nothing(PlantedFilesTest&) {}

const Place kPlaces[] = {
    {"Settings", "qmscan.ini", [] { return QByteArray("[PM-6100D]\nBWRes=123\n"); }, true, nothing,
     nothing, [](PlantedFilesTest& t) { return t.current().BWRes == 123; }},
    {"Profile", "Office.qm2", [] { return QByteArray("[Scanner]\nBWRes=123\n"); }, true, nothing,
     [](PlantedFilesTest& t) {
         // Added under the planted name, as a user adds a profile.
         t.answers->on(QStringLiteral("ProfileDialog"), [](QWidget* dialog) {
             auto* profile = qobject_cast<ProfileDialog*>(dialog);
             profile->editProfile->setText(QStringLiteral("Office"));
             profile->accept();
             return true;
         });
         t.answers->on(QStringLiteral("QMessageBox"), [](QWidget* box) {
             return ModalAnswerer::click(box, QStringLiteral("Yes"));
         });
         t.ui().buttonAddProfile->click();
     },
     [](PlantedFilesTest& t) {
         return !t.ui().listProfile->findItems(QStringLiteral("Office"), Qt::MatchExactly).isEmpty();
     }},
    {"MessageTable", "../Resources/lan_en.txt", [] { return QByteArray("Scan=Planted\r\n"); }, false,
     nothing, nothing,
     [](PlantedFilesTest& t) { return t.ui().buttonScan->text() == QStringLiteral("Planted"); }},
    {"ProfileAliases", "Alias.txt", [] { return QByteArray("[Chinese]\r\nOffice=Planted\r\n"); }, false,
     [](PlantedFilesTest& t) {
         // A language other than English: the traditional Chinese answer of
         // the environment library, with a table of that name.
         const QDir resources(t.appPath(QStringLiteral("../Resources")));
         ASSERT_TRUE(QFile::copy(QStringLiteral(QM_FAKE_ENVIRONMENT_LIBRARY),
                                 resources.absoluteFilePath(QStringLiteral("QmCocoa.dylib"))));
         ASSERT_TRUE(QFile::copy(QLatin1String(kBuiltInMessageTable),
                                 resources.absoluteFilePath(QStringLiteral("lan_tw.txt"))));
         qputenv("QM_FAKE_ENVIRONMENT", "2,0,0");
         t.writeAppFile(QStringLiteral("Office.qm2"), "[Scanner]\nAlias=1\n");
     },
     nothing, [](PlantedFilesTest& t) { return QFileInfo::exists(t.appPath(QStringLiteral("Planted.qm2"))); }},
    {"Log", "scanlog.txt", [] { return QByteArray("a line of somebody else's\n"); }, false,
     [](PlantedFilesTest& t) { t.writeAppFile(QStringLiteral("qmscan.ini"), "[Data]\nDebugLevel=1\n"); },
     nothing, nullptr},
    {"PreviewImage", "qmpre.bmp", smallBmp, true, nothing,
     [](PlantedFilesTest& t) { t.ui().buttonPreview->click(); },
     [](PlantedFilesTest& t) {
         auto* scene = qobject_cast<PreviewViewScene*>(t.ui().preveiwView->scene());
         return scene != nullptr && !scene->previewPixmap.isNull();
     }},
};

std::vector<PlantedCase> allPlantedCases()
{
    std::vector<PlantedCase> cases;
    for (const Place& place : kPlaces) {
        for (Hazard hazard : {Hazard::Fifo, Hazard::Socket, Hazard::DanglingLink, Hazard::LiveLink,
                              Hazard::HardLink, Hazard::Folder})
            cases.push_back({&place, hazard});
    }
    return cases;
}

TEST_P(PlantedFilesTest, AreRefusedOrReplacedWithoutWaitOrWriteThrough)
{
    const Place& place = *GetParam().place;
    const Hazard hazard = GetParam().hazard;
    // Resources and the application folder exist before anything is planted.
    QDir(bundleRoot.path()).mkpath(QStringLiteral("QuenmarScan.app/Contents/Resources"));
    const QString planted = QDir::cleanPath(appPath(QLatin1String(place.file)));
    const QString victim = bundlePath(QStringLiteral("victim"));
    const QString nowhere = bundlePath(QStringLiteral("nowhere"));
    writeFile(victim, place.contents());
    attach("default");
    place.prepare(*this);
    plant(hazard, planted, victim, nowhere);
    const Entry before = entryAt(planted);

    std::optional<FifoWatch> watch;
    if (hazard == Hazard::Fifo)
        watch.emplace(QFile::encodeName(planted).toStdString());
    ASSERT_TRUE(start());
    const bool taken = place.shows != nullptr && place.shows(*this);
    place.use(*this);
    close();
    if (watch) {
        EXPECT_EQ(watch->finish(), 0) << "the program waited on the FIFO";
    }

    // A second name of a regular file is read like the file (which also
    // shows that the window would show what it read).
    if (hazard == Hazard::LiveLink) {
        EXPECT_FALSE(taken) << "read through the link";
    } else if (hazard == Hazard::HardLink && place.shows != nullptr) {
        EXPECT_TRUE(taken) << "the file was not read";
    }
    EXPECT_FALSE(entryAt(nowhere).exists) << "the dangling link's target was made";
    EXPECT_EQ(readFile(victim), place.contents()) << "written through";

    const Entry after = entryAt(planted);
    if (place.written && hazard != Hazard::Folder) {
        EXPECT_EQ(after.type, mode_t{S_IFREG}) << "not replaced";
        EXPECT_EQ(after.links, nlink_t{1});
    } else {
        EXPECT_EQ(after.type, before.type) << "the planted thing was replaced";
        EXPECT_EQ(after.inode, before.inode);
        EXPECT_EQ(after.linkTarget, before.linkTarget);
    }
}

INSTANTIATE_TEST_SUITE_P(AtEveryFile, PlantedFilesTest, ::testing::ValuesIn(allPlantedCases()),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                             return std::string(info.param.place->name) + "_" + hazardName(info.param.hazard);
                         });

// A library of the bundle cut to 4096 bytes, as a broken update leaves it,
// or another file in its place (one that ran out of space).
struct CutLibrary {
    const char* name;
    const char* whole;     // the library as built
    const char* place;     // where the bundle keeps it, relative to the application folder
    BundleParts parts;
    QStringList boxes;     // the message boxes of the start, in order ("%1": the cut file's path)
    bool starts;           // whether the window opens (Exit is chosen when asked)
    int fileFormats;       // entries of the file format list when it opens
    const char* beside = nullptr;        // a whole library placed beside it,
    const char* besidePlace = nullptr;   // and where
    const char* replacedBy = nullptr;    // the whole contents of the file, in place of a cut library
};

const QString kDamagedDriverBox = QStringLiteral(
    "Scanner library not found\n\nThe library file %1 is damaged and cannot be loaded.");
const QString kUnloadableDriverBox = QStringLiteral("Scanner library not found\n\nThe library file %1 cannot be loaded: ");
const char kTextInPlace[] = "This text is no library: an update that ran out of space left it in the place of one.\n";

class CutLibraryTest : public WindowTest, public ::testing::WithParamInterface<CutLibrary> {
protected:
    // Runs in a process of its own: the engine library is bound once per
    // process, and a library that kills the loader kills only that process.
    Problems startWithCutLibrary(const CutLibrary& c)
    {
        Problems problems;
        attach("default");
        const QString path = QDir::cleanPath(appPath(QLatin1String(c.place)));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile library(path);
        if (c.replacedBy != nullptr) {
            if (!library.open(QIODevice::WriteOnly) || library.write(c.replacedBy) != static_cast<qint64>(qstrlen(c.replacedBy)))
                return {"cannot replace the library"};
            library.close();
        } else if (!QFile::copy(QLatin1String(c.whole), path) || !library.resize(4096)) {
            return {"cannot cut the library"};
        }
        if (c.beside && !QFile::link(QLatin1String(c.beside), QDir::cleanPath(appPath(QLatin1String(c.besidePlace)))))
            return {"cannot place the library beside"};
        QStringList boxes;
        for (const QString& box : c.boxes)
            boxes << (box.contains(QStringLiteral("%1")) ? box.arg(path) : box);
        setFREngineLibraryPath(QDir::cleanPath(appPath(QStringLiteral("../Frameworks/libFREngine.dylib"))));
        answers->on(QStringLiteral("QMessageBox"), [](QWidget* box) {
            return qobject_cast<QMessageBox*>(box)->text() == QStringLiteral("Can not find the scanner.")
                   && ModalAnswerer::click(box, QStringLiteral("Exit"));
        });
        const bool started = start(c.parts);
        if (engineEntries() != nullptr)
            problems.push_back("the engine library was bound");
        if (started != c.starts)
            problems.push_back(started ? "the window opened" : "the window did not open");
        if (answers->boxTexts() != boxes)
            problems.push_back("boxes: " + answers->boxTexts().join(QStringLiteral(" | ")).toStdString());
        if (started && ui().comboFileFormat->count() != c.fileFormats)
            problems.push_back("file formats: " + std::to_string(ui().comboFileFormat->count()));
        close();
        return problems;
    }
};

TEST_P(CutLibraryTest, CountsAsMissing)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(finishChild(startWithCutLibrary(GetParam())), ::testing::ExitedWithCode(0), "");
}

// Without the engine there is no searchable PDF: five file formats.
INSTANTIATE_TEST_SUITE_P(
    EachLibrary, CutLibraryTest,
    ::testing::Values(
        CutLibrary{"Driver", QMUSBDRV_LIBRARY_PATH, "../Resources/qmusbdrv.dylib", BundleParts{true, true, false},
                   {kDamagedDriverBox, QStringLiteral("Can not find the scanner.")}, false, 5},
        // The environment library beside it is tried as a driver too; the
        // damaged driver is still named.
        CutLibrary{"DriverBesideEnvironmentLibrary", QMUSBDRV_LIBRARY_PATH, "../Resources/qmusbdrv.dylib",
                   BundleParts{true, true, false}, {kDamagedDriverBox, QStringLiteral("Can not find the scanner.")},
                   false, 5, QM_BUNDLED_ENVIRONMENT_LIBRARY, "../Resources/QmCocoa.dylib"},
        // An empty driver file, and a text in its place, beside the
        // environment library: the loader's reason is told.
        CutLibrary{"EmptyDriver", QMUSBDRV_LIBRARY_PATH, "../Resources/qmusbdrv.dylib", BundleParts{true, true, false},
                   {kUnloadableDriverBox + QStringLiteral("file too short"), QStringLiteral("Can not find the scanner.")},
                   false, 5, QM_BUNDLED_ENVIRONMENT_LIBRARY, "../Resources/QmCocoa.dylib", ""},
        CutLibrary{"TextInPlaceOfTheDriver", QMUSBDRV_LIBRARY_PATH, "../Resources/qmusbdrv.dylib",
                   BundleParts{true, true, false},
                   {kUnloadableDriverBox + QStringLiteral("invalid ELF header"),
                    QStringLiteral("Can not find the scanner.")},
                   false, 5, QM_BUNDLED_ENVIRONMENT_LIBRARY, "../Resources/QmCocoa.dylib", kTextInPlace},
        CutLibrary{"ImageLibrary", QM_IMGREFINE_LIBRARY, "../Resources/ImgRefine.dylib",
                   BundleParts{true, false, true}, {QStringLiteral("ImgRefine library failed")}, true, 5},
        CutLibrary{"EnvironmentLibrary", QM_BUNDLED_ENVIRONMENT_LIBRARY, "../Resources/QmCocoa.dylib",
                   BundleParts{}, {}, true, 5},
        CutLibrary{"OcrEngine", FRENGINE_BUNDLE_PATH, "../Frameworks/libFREngine.dylib", BundleParts{}, {}, true,
                   5}),
    [](const ::testing::TestParamInfo<CutLibrary>& info) { return std::string(info.param.name); });

}  // namespace
