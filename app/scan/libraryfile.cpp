/*
 * Classifies a file by reading its ELF headers through a single descriptor and comparing every
 * byte range they name with the file's size, without mapping or loading anything. The checks run
 * from cheap to detailed: regular file, magic, native header, segments, then sections. Each one
 * relies on those before it, because the tables are read with this machine's own ELF structures.
 * Failing before the magic is confirmed means no library; failing after it means a damaged one.
 */
#include "libraryfile.h"

#include <QFile>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Header = ElfW(Ehdr);
using ProgramHeader = ElfW(Phdr);
using SectionHeader = ElfW(Shdr);

constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kNativeByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kNativeByteOrder = ELFDATA2MSB;
#endif

// Owns the descriptor for the whole check, so the size and all reads concern the same opened file
// even if the path is replaced meanwhile. Copying is deleted because two owners would close the
// descriptor twice.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path)
        // No O_NOFOLLOW: a bundle may hold its libraries as links.
        : fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~ReadOnlyFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // The size of the regular file opened; false for anything else.
    bool regularSize(uint64_t* size) const
    {
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        *size = static_cast<uint64_t>(info.st_size);
        return true;
    }

    // Fills a whole record or returns false, in which case the record may be partly written. pread
    // takes its own offset, so reads can come in any order. Record must be plain data, as its
    // bytes are overwritten directly.
    template <class Record>
    bool readAt(uint64_t offset, Record* record) const
    {
        auto* next = reinterpret_cast<char*>(record);
        size_t left = sizeof(Record);
        while (left > 0) {
            const ssize_t got = ::pread(fd, next, left, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            // Zero means the end of the file came before the record was full.
            if (got <= 0)
                return false;
            next += got;
            left -= static_cast<size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }

private:
    int fd;
};

// `size` bytes from `offset` lie within a file of `fileSize` bytes.
bool within(uint64_t offset, uint64_t size, uint64_t fileSize)
{
    // Subtracting avoids the wrap that offset + size could have with huge header values, and the
    // first test keeps the subtraction from going below zero. With a file of 100 bytes, offset 90
    // and size 20 fail since only 10 remain.
    return offset <= fileSize && size <= fileSize - offset;
}

bool hasElfMagic(const ReadOnlyFile& file)
{
    unsigned char magic[SELFMAG] = {};
    return file.readAt(0, &magic) && std::memcmp(magic, ELFMAG, SELFMAG) == 0;
}

bool isNativeObject(const Header& header)
{
    // Class and byte order must match before any wider field is used, or offsets and counts would
    // be misread.
    return header.e_ident[EI_CLASS] == kNativeClass && header.e_ident[EI_DATA] == kNativeByteOrder
           && header.e_ident[EI_VERSION] == EV_CURRENT && header.e_ehsize >= sizeof(Header);
}

bool segmentsFit(const ReadOnlyFile& file, const Header& header, uint64_t fileSize)
{
    // A library without program headers has nothing to load; an extended
    // count (PN_XNUM) is no library's.
    if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum == 0 || header.e_phnum == PN_XNUM
        || !within(header.e_phoff, uint64_t{header.e_phnum} * sizeof(ProgramHeader), fileSize))
        return false;
    // p_filesz is compared, not p_memsz: the part of a segment beyond its file bytes is filled
    // with zeros in memory and needs nothing from the file.
    for (uint64_t i = 0; i < header.e_phnum; ++i) {
        ProgramHeader segment {};
        if (!file.readAt(header.e_phoff + i * sizeof(ProgramHeader), &segment)
            || !within(segment.p_offset, segment.p_filesz, fileSize))
            return false;
    }
    return true;
}

bool sectionsFit(const ReadOnlyFile& file, const Header& header, uint64_t fileSize)
{
    if (header.e_shoff == 0)
        return true;   // no section table: the loader does not need one
    if (header.e_shentsize != sizeof(SectionHeader))
        return false;
    uint64_t count = header.e_shnum;
    if (count == 0) {
        // Extended numbering: the first entry holds the count.
        SectionHeader first {};
        if (!within(header.e_shoff, sizeof first, fileSize) || !file.readAt(header.e_shoff, &first))
            return false;
        count = first.sh_size;
    }
    // Bounding the count by division first keeps the multiplication from overflowing, since an
    // extended count is a 64-bit value on 64-bit machines.
    if (count > fileSize / sizeof(SectionHeader) || !within(header.e_shoff, count * sizeof(SectionHeader), fileSize))
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        SectionHeader section {};
        if (!file.readAt(header.e_shoff + i * sizeof(SectionHeader), &section))
            return false;
        // A SHT_NOBITS section such as .bss takes no bytes in the file, so its size may exceed
        // what the file holds.
        if (section.sh_type != SHT_NOBITS && !within(section.sh_offset, section.sh_size, fileSize))
            return false;
    }
    return true;
}

} // namespace

LibraryFile checkLibraryFile(const QString& path)
{
    const ReadOnlyFile file(path);
    uint64_t fileSize = 0;
    if (!file.regularSize(&fileSize) || !hasElfMagic(file))
        return LibraryFile::NotALibrary;
    Header header {};
    // Short-circuiting keeps the order: a file of 20 bytes that starts with the magic fails the
    // header read and counts as Damaged, as does an object of another class or byte order.
    const bool whole = file.readAt(0, &header) && isNativeObject(header)
                       && segmentsFit(file, header, fileSize) && sectionsFit(file, header, fileSize);
    return whole ? LibraryFile::Whole : LibraryFile::Damaged;
}

bool isWholeLibraryFile(const QString& path)
{
    return checkLibraryFile(path) == LibraryFile::Whole;
}
