// The check that a library's file holds what its ELF headers say, over the
// four libraries of the bundle: whole, cut short, and with one header of a
// whole copy pointing past the end of the file.
#include "libraryfile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

namespace {

// Runs the library file check over real bundled libraries and over altered copies of them, and
// compares the verdict with Whole, Damaged or NotALibrary. The tests read a library into memory,
// change its bytes, write the result into a temporary folder and check that copy, so the bundle
// itself stays untouched. A table pairs each change with the verdict it must bring. Links, folders
// and FIFOs are checked by path alone.
const char* const kLibraries[] = {QMUSBDRV_LIBRARY_PATH, QM_IMGREFINE_LIBRARY, QM_BUNDLED_ENVIRONMENT_LIBRARY,
                                  FRENGINE_BUNDLE_PATH};

// The first `bytes` bytes of the file (all of it when -1).
QByteArray readStart(const char* path, qint64 bytes = -1)
{
    QFile file(QString::fromLocal8Bit(path));
    // A failed open gives an empty array, which the size assertion on the whole library then
    // catches.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return bytes < 0 ? file.readAll() : file.read(bytes);
}

template <class Record>
Record recordAt(const QByteArray& bytes, uint64_t offset)
{
    Record record{};
    // Copying the bytes avoids a misaligned read, since a header may lie at any offset. Nothing
    // checks the range here: the record must fit between the offset and the end of the array.
    std::memcpy(&record, bytes.constData() + offset, sizeof record);
    return record;
}

template <class Record>
void putRecord(QByteArray& bytes, uint64_t offset, const Record& record)
{
    std::memcpy(bytes.data() + offset, &record, sizeof record);
}

// Changes of a whole library's bytes, each making one header point past the
// end of the file.
struct Damage {
    const char* name;
    void (*apply)(QByteArray& bytes);
    // The verdict expected unless an entry names another one. Entries that lose the ELF magic
    // expect NotALibrary instead.
    LibraryFile kind = LibraryFile::Damaged;
};

const Damage kDamages[] = {
    {"CutTo4096Bytes", [](QByteArray& bytes) { bytes.truncate(4096); }},
    {"CutInsideTheHeader", [](QByteArray& bytes) { bytes.truncate(40); }},
    {"Empty", [](QByteArray& bytes) { bytes.clear(); }, LibraryFile::NotALibrary},
    {"LastByteMissing", [](QByteArray& bytes) { bytes.chop(1); }},
    {"ProgramHeadersPastTheEnd",
     [](QByteArray& bytes) {
         auto header = recordAt<ElfW(Ehdr)>(bytes, 0);
         // The table starts inside the file but has only 8 bytes left, less than one program
         // header.
         header.e_phoff = static_cast<uint64_t>(bytes.size()) - 8;
         putRecord(bytes, 0, header);
     }},
    {"SegmentPastTheEnd",
     [](QByteArray& bytes) {
         const auto header = recordAt<ElfW(Ehdr)>(bytes, 0);
         auto segment = recordAt<ElfW(Phdr)>(bytes, header.e_phoff);
         // Offset plus size comes to one byte more than the file holds: in a file of 5000 bytes, a
         // segment at 1000 gets 4001 bytes and ends at 5001.
         segment.p_filesz = static_cast<uint64_t>(bytes.size()) - segment.p_offset + 1;
         putRecord(bytes, header.e_phoff, segment);
     }},
    {"SegmentOffsetWrapsAround",
     [](QByteArray& bytes) {
         const auto header = recordAt<ElfW(Ehdr)>(bytes, 0);
         auto segment = recordAt<ElfW(Phdr)>(bytes, header.e_phoff);
         // The sum overflows 64 bits: 2^64 - 3 plus 16 gives 13, which looks like an end well
         // inside the file. A check that only compares the sum with the file size would accept it.
         segment.p_offset = ~uint64_t{0} - 2;
         segment.p_filesz = 16;
         putRecord(bytes, header.e_phoff, segment);
     }},
    {"SectionHeadersPastTheEnd",
     [](QByteArray& bytes) {
         auto header = recordAt<ElfW(Ehdr)>(bytes, 0);
         header.e_shoff = static_cast<uint64_t>(bytes.size());
         putRecord(bytes, 0, header);
     }},
    {"SectionPastTheEnd",
     [](QByteArray& bytes) {
         const auto header = recordAt<ElfW(Ehdr)>(bytes, 0);
         const uint64_t last = header.e_shoff + (header.e_shnum - 1) * sizeof(ElfW(Shdr));
         auto section = recordAt<ElfW(Shdr)>(bytes, last);
         // A section of type SHT_NOBITS takes no room in the file whatever its size, so the type
         // is set to one whose size counts.
         section.sh_type = SHT_PROGBITS;
         section.sh_size = static_cast<uint64_t>(bytes.size());
         putRecord(bytes, last, section);
     }},
    {"OtherClass", [](QByteArray& bytes) { bytes[EI_CLASS] = ELFCLASS32; }},
    {"NoElfAtAll", [](QByteArray& bytes) { bytes[0] = 'M'; }, LibraryFile::NotALibrary},
};

class LibraryFileTest : public ::testing::Test {
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        // Truncating lets a shorter copy replace a longer one of the same name. The file closes
        // when the function returns, so its bytes are written out before the caller checks the
        // path.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(LibraryFileTest, EachLibraryPassesWholeAndIsDamagedCutTo4096Bytes)
{
    for (const char* library : kLibraries) {
        // A file of 4096 bytes or fewer would not be shortened by the cut below.
        ASSERT_GT(QFileInfo(QString::fromLocal8Bit(library)).size(), 4096) << library;
        EXPECT_EQ(checkLibraryFile(QString::fromLocal8Bit(library)), LibraryFile::Whole) << library;
        EXPECT_EQ(checkLibraryFile(write(QStringLiteral("cut.dylib"), readStart(library, 4096))),
                  LibraryFile::Damaged)
            << library;
    }
}

TEST_F(LibraryFileTest, EveryHeaderThatPointsPastTheEndDamagesALibrary)
{
    // The smallest library of the bundle stands for all: the check reads
    // only its headers.
    const QByteArray whole = readStart(QM_BUNDLED_ENVIRONMENT_LIBRARY);
    ASSERT_GT(whole.size(), 4096);
    // The unchanged copy must pass first, so that a later refusal comes from the damage and not
    // from the copying.
    EXPECT_TRUE(isWholeLibraryFile(write(QStringLiteral("copy.dylib"), whole)));
    for (const Damage& damage : kDamages) {
        // The array shares its data with the whole library until a change detaches it, so each
        // damage starts from intact bytes.
        QByteArray bytes = whole;
        damage.apply(bytes);
        const QString copy = write(QStringLiteral("copy.dylib"), bytes);
        EXPECT_FALSE(isWholeLibraryFile(copy)) << damage.name;
        EXPECT_EQ(checkLibraryFile(copy), damage.kind) << damage.name;
    }
}

TEST_F(LibraryFileTest, LinksAreFollowedAndOnlyRegularFilesPass)
{
    const QString link = dir.filePath(QStringLiteral("linked.dylib"));
    ASSERT_TRUE(QFile::link(QStringLiteral(QM_IMGREFINE_LIBRARY), link));
    EXPECT_TRUE(isWholeLibraryFile(link));
    EXPECT_FALSE(isWholeLibraryFile(dir.filePath(QStringLiteral("missing.dylib"))));
    EXPECT_FALSE(isWholeLibraryFile(dir.path()));
    // Opening a FIFO does not wait for a writer.
    const QString fifo = dir.filePath(QStringLiteral("fifo.dylib"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(checkLibraryFile(fifo), LibraryFile::NotALibrary);
}

} // namespace
