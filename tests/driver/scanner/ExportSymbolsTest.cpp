// The built driver library offers exactly the functions of its interface:
// the names defined in its dynamic symbol table are the export list.
#include "qmusbdrv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef QMUSBDRV_LIBRARY_PATH
#error "QMUSBDRV_LIBRARY_PATH names the built driver library"
#endif

namespace {

// A file that cannot be opened yields an empty vector, because iterators over a failed stream
// compare equal to the end at once.
std::vector<char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <typename T>
bool ReadAt(const std::vector<char>& file, uint64_t offset, T* out)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping. With a 100-byte file
    // and a 64-byte T, offset 36 passes and 37 fails, as only 63 bytes remain.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        return false;
    memcpy(out, file.data() + offset, sizeof(T));
    return true;
}

// Names of the symbols the 64-bit ELF object defines in .dynsym.
std::set<std::string> DefinedDynamicSymbols(const std::vector<char>& file)
{
    std::set<std::string> names;
    Elf64_Ehdr header{};
    if (!ReadAt(file, 0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64)
        return names;

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (!ReadAt(file, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i]))
            return {};

    for (const Elf64_Shdr& section : sections) {
        // For a dynamic symbol table, sh_link is the section index of the string table holding its
        // names.
        if (section.sh_type != SHT_DYNSYM || section.sh_link >= sections.size())
            continue;
        const Elf64_Shdr& strings = sections[section.sh_link];
        // Symbols are 24 bytes, so a 50-byte section gives entries at 0 and 24 and its last 2
        // bytes are ignored.
        for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= section.sh_size; at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol{};
            if (!ReadAt(file, section.sh_offset + at, &symbol))
                return {};
            // Undefined symbols are imports, and name offset 0 means unnamed; neither is an
            // export.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= strings.sh_size)
                continue;
            const char* name = file.data() + strings.sh_offset + symbol.st_name;
            // The length limit ends an unterminated name at the string table's end.
            names.insert(std::string(name, strnlen(name, strings.sh_size - symbol.st_name)));
        }
    }
    return names;
}

TEST(DriverLibrary, ExportsExactlyTheInterfaceFunctions)
{
    std::vector<char> library = ReadFile(QMUSBDRV_LIBRARY_PATH);
    ASSERT_FALSE(library.empty()) << "cannot read " << QMUSBDRV_LIBRARY_PATH;

    std::set<std::string> exported = DefinedDynamicSymbols(library);
    std::set<std::string> expected(std::begin(QM_DRIVER_EXPORT_NAMES), std::end(QM_DRIVER_EXPORT_NAMES));

    // The set merges duplicates, so a name listed twice would lower this count.
    EXPECT_EQ(expected.size(), 91u);
    EXPECT_EQ(exported, expected);
    // Still catches these names if they were added to both library and list, which the equality
    // above would accept.
    EXPECT_EQ(exported.count("SetGamma16BitTable"), 0u);
    EXPECT_EQ(exported.count("SendFaxBoardData"), 0u);
}

}  // namespace
