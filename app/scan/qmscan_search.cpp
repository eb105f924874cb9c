// The driver library search: the library files of the resources folder in
// name order, the first that exports the start and stop calls and starts is
// bound, and its abilities are read. A damaged library file is never loaded;
// when no driver is found, it, every file that the loader refused and every
// candidate whose name is not UTF-8 are named in the "not found" box, the
// first few (and the driver's own file) in its text and all of them in its
// details.
#include "qmscan.h"

#include "appglobals.h"
#include "deviceservices.h"
#include "libraryfile.h"
#include "librarynotfoundbox.h"
#include "messageboxfit.h"
#include "qmscan_private.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace {

const QString kDriverExtension = QStringLiteral(".dylib");
// The image-enhancement library lies in the same folder.
const QString kImageLibraryName = QStringLiteral("ImgRefine.dylib");
// The driver's own file, which the "not found" box always names.
const QString kDriverFileName = QStringLiteral(QM_DRIVER_FILE_NAME);
constexpr int kLogTextBytes = 255;

// The text cut to `bytes` bytes of UTF-8, never inside a character.
QString cutToBytes(const QString& text, int bytes)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes)
        return text;
    int end = bytes;
    while (end > 0 && (static_cast<uint8_t>(utf8[end]) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(utf8.left(end));
}

QString hex32(uint32_t value)
{
    return QString::asprintf("0x%08lX", static_cast<unsigned long>(value));
}

// Text of a fixed-size field that need not end with a zero.
QString fieldText(const char* field, size_t size)
{
    return QString::fromLatin1(field, static_cast<qsizetype>(strnlen(field, size)));
}

bool isImageLibraryName(const QString& name)
{
    return name.contains(kImageLibraryName, Qt::CaseInsensitive);
}

// The driver candidates of `folder` in name order.
QStringList driverCandidates(const QDir& folder)
{
    QStringList candidates
        = folder.entryList({QStringLiteral("*%1").arg(kDriverExtension)}, QDir::Files, QDir::Name);
    candidates.removeIf(isImageLibraryName);
    return candidates;
}

// The candidates of `folder` whose names are not UTF-8, which the list
// above passes over: no library can be loaded by such a name, so each is
// refused for it, in the order of the names' bytes.
QList<RefusedLibrary> candidatesNotNamedInUtf8(const QDir& folder)
{
    QList<QByteArray> paths;
    const QByteArray folderPath = QFile::encodeName(folder.absolutePath());
    DIR* entries = ::opendir(folderPath.constData());
    if (entries == nullptr)
        return {};
    while (const dirent* entry = ::readdir(entries)) {
        const QByteArray name(entry->d_name);
        const QByteArray path = folderPath + '/' + name;
        // Decoded with stand-ins for the bytes that are no text: enough to
        // tell a name of text and to match the filter, which is ASCII.
        const QString lossyName = QString::fromUtf8(name);
        struct stat file {};
        if (name.startsWith('.') || lossyName.toUtf8() == name
            || !lossyName.endsWith(kDriverExtension, Qt::CaseInsensitive) || isImageLibraryName(lossyName)
            || ::stat(path.constData(), &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        paths << path;
    }
    ::closedir(entries);
    std::sort(paths.begin(), paths.end());
    QList<RefusedLibrary> refused;
    for (const QByteArray& path : paths)
        refused.append({pathOfBytes(path), false, QStringLiteral("its name is not valid UTF-8")});
    return refused;
}

} // namespace

bool CQmScan::findScanner()
{
    QDir folder(appDir);
    if (bundleFlag == 1 && folder.exists(QStringLiteral("../Resources/")))
        folder.cd(QStringLiteral("../Resources/"));
    logText(QStringLiteral("Library dir"), cutToBytes(folder.absolutePath(), kLogTextBytes));

    const QStringList names = driverCandidates(folder);
    const QList<RefusedLibrary> notNamedInUtf8 = candidatesNotNamedInUtf8(folder);
    // Titled with this object's own window title, which nothing sets.
    if (names.isEmpty() && notNamedInUtf8.isEmpty()) {
        showMessage(QMessageBox::Critical, QString(), libraryNotFoundBox({}, kDriverFileName).text);
        return false;
    }

    QList<RefusedLibrary> refused;
    bool driverFound = false;
    for (const QString& name : names) {
        const QString path = folder.absoluteFilePath(name);
        // A library file that does not hold what its headers say would kill
        // the program while it loads: it is never loaded.
        if (checkLibraryFile(path) == LibraryFile::Damaged) {
            refused.append({path, true, QString()});
            continue;
        }
        logText(QStringLiteral("Library name"), cutToBytes(name, kLogTextBytes));
        releaseDriverLibrary();
        driverLibrary.setFileName(path);
        if (!driverLibrary.load()) {
            refused.append({path, false, loaderReason(driverLibrary.errorString(), path)});
            continue;
        }
        const BindOutcome outcome = bindDriverLibrary(
            [this](const char* entry) { return driverLibrary.resolve(entry); }, path);
        if (outcome == BindOutcome::Bound)
            return true;
        releaseDriverLibrary();
        // A driver that started but gave no abilities ends the search; a
        // library that is no driver or did not start makes way for the next.
        if (outcome == BindOutcome::NoAbilities)
            return false;
        driverFound = driverFound || outcome != BindOutcome::NotADriver;
    }
    refused += notNamedInUtf8;
    // Other libraries of the folder (the environment library lies there too)
    // must not hide that the driver's file could not be loaded.
    if (!driverFound && !refused.isEmpty()) {
        const auto* window = qobject_cast<QWidget*>(parent());
        const NotFoundBox box = libraryNotFoundBox(
            refused, kDriverFileName, [window](const QString& text) { return fitsWithDetails(window, text); });
        showMessage(QMessageBox::Critical, QString(), box.text, box.details);
    }
    return false;
}

bool CQmScan::bindDriver(const DriverResolver& resolve, const QString& path)
{
    return bindDriverLibrary(resolve, path) == BindOutcome::Bound;
}

CQmScan::BindOutcome CQmScan::bindDriverLibrary(const DriverResolver& resolve, const QString& path)
{
    if (driverStarted)
        terminateDriver();
    DriverEntries = DriverEntryTable{};
    driverStarted = false;
    bindDriverEntries(DriverEntries, resolve, 0, kFirstLaterEntry);
    if (!DriverEntries.InitializeDriver || !DriverEntries.TerminateDriver)
        return BindOutcome::NotADriver;
    driverPath = path;

    int started = loggedCall(QStringLiteral("InitializeDriver"), DriverEntries.InitializeDriver);
    if (started && DriverEntries.InitializeScanner)
        started = loggedCall(QStringLiteral("InitializeScanner"), DriverEntries.InitializeScanner);
    driverStarted = true;
    if (!started) {
        // The driver made its log and platform objects even though it did
        // not start; stop it before its code is unloaded.
        terminateDriver();
        return BindOutcome::StartFailed;
    }

    bindDriverEntries(DriverEntries, resolve, kFirstLaterEntry, kDriverEntryCount);
    bool outcome = true;
    if (DriverEntries.GetScannerAbilityEx) {
        outcome = loggedCall(QStringLiteral("GetScannerAbilityEx"),
                             [this] { return DriverEntries.GetScannerAbilityEx(&ScannerAbilityEx); });
        logAbilityBlock();
        readPaperAlignment();
    }
    if (outcome) {
        readNVMData(&nvmData);
        powerSaveTime = nvmData.PowerSavingTime;
        return BindOutcome::Bound;
    }
    getTestSampleInfo();
    getScannerError();
    terminateDriver();
    return BindOutcome::NoAbilities;
}

void CQmScan::logAbilityBlock()
{
    const SCANNERABILITYEX& a = ScannerAbilityEx;
    const QString header = QStringLiteral("--------------- Scanner AbilityEx ---------------");
    logValue(header, -1);
    logText(QStringLiteral("ModelName"), fieldText(a.ModelName, sizeof a.ModelName));
    const struct {
        const char* label;
        int32_t value;
    } numbers[] = {
        {"FlatbedMaxWidth", a.FlatbedMaxWidth}, {"FlatbedMaxLength", a.FlatbedMaxLength},
        {"ADFMaxWidth", a.ADFMaxWidth},         {"ADFMaxLength", a.ADFMaxLength},
        {"OpticalRes", a.OpticalRes},           {"ScanMethod", a.ScanMethod},
        {"ButtonNumber", a.ButtonNumber},
    };
    for (const auto& n : numbers)
        logValue(QString::fromLatin1(n.label), n.value);
    logText(QStringLiteral("FirmwareVersion"), fieldText(a.FirmwareVersion, sizeof a.FirmwareVersion));
    const struct {
        const char* label;
        uint32_t value;
    } words[] = {
        {"ScannerCapability", a.ScannerCapability},
        {"DriverFunctionSupport", a.DriverFunctionSupport},
        {"ScannerCapability2", a.ScannerCapability2},
        {"DriverFunctionSupport2", a.DriverFunctionSupport2},
        {"ScannerCapability3", a.ScannerCapability3},
    };
    for (const auto& w : words)
        logText(QString::fromLatin1(w.label), hex32(w.value));
    logValue(header, -1);
}

void CQmScan::readPaperAlignment()
{
    uint8_t alignment = 0;
    if (!doGeneralOperation(1, kTagAdfPaperAlignment, kTagDataUInt8, 1, &alignment))
        alignment = 0;
    paperCentered = alignment == 1 ? 0 : 1;
}

void CQmScan::terminateDriver()
{
    if (DriverEntries.TerminateDriver) {
        logIn(QStringLiteral("TerminateDriver"));
        DriverEntries.TerminateDriver();
        logOut(QStringLiteral("TerminateDriver"), 1);
    }
    driverStarted = false;
}

void CQmScan::releaseDriverLibrary()
{
    if (driverStarted)
        terminateDriver();
    if (driverLibrary.isLoaded())
        driverLibrary.unload();
    // No entry may point into unloaded code.
    DriverEntries = DriverEntryTable{};
}
