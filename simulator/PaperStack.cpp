/*
 * Picks the source of the next side: an image file when a page folder is in use, otherwise a
 * numbered synthetic page. Feeder and flatbed advance the same two counters, so taking a page from
 * one moves the other along as well. The folder is listed afresh on use, so files added or removed
 * between sheets count.
 */
#include "PaperStack.h"

#include <cstdlib>

namespace qmsim {

PaperStack::PaperStack(bool hasFeeder) : m_sheets(hasFeeder ? kDefaultSheets : 0) {}

void PaperStack::Load(int sheets)
{
    m_sheets = sheets > 0 ? sheets : 0;
    // An emptied feeder stays empty even if folder files remain, until Load gets a positive count.
    m_emptied = m_sheets == 0;
}

void PaperStack::SetPaper(bool paper)
{
    if (!paper) {
        Load(0);
    } else if (!HasPaper()) {
        Load(kDefaultSheets);
    }
}

void PaperStack::SetFolder(const std::string& folder)
{
    m_folder = folder;
    m_folderSet = true;
    m_nextFile = 0;
}

void PaperStack::SetSheetLength(uint32_t length)
{
    m_sheetLength = length;
}

std::string PaperStack::Folder() const
{
    if (m_folderSet)
        return m_folder;
    const char* folder = getenv("QM_SIMULATED_PAGES");
    return folder ? std::string(folder) : std::string();
}

std::vector<std::string> PaperStack::FolderFiles() const
{
    const std::string folder = Folder();
    return folder.empty() ? std::vector<std::string>() : ImageFilesIn(folder);
}

bool PaperStack::HasPaper() const
{
    if (m_emptied)
        return false;
    if (!Folder().empty())
        return m_nextFile < FolderFiles().size();
    return m_sheets > 0;
}

std::vector<SideSource> PaperStack::Feed(bool duplex)
{
    std::vector<SideSource> sides;
    if (!HasPaper())
        return sides;
    if (!Folder().empty()) {
        const std::vector<std::string> files = FolderFiles();
        const size_t count = duplex ? 2 : 1;
        for (size_t i = 0; i < count && m_nextFile < files.size(); ++i)
            sides.push_back(SideSource{0, static_cast<int>(i), files[m_nextFile++]});
        // The last file of an odd count makes a sheet with a synthetic rear.
        if (duplex && sides.size() == 1)
            sides.push_back(SideSource{0, 1, std::string()});
        return sides;
    }
    m_sheets--;
    sides.push_back(Synthetic(0));
    if (duplex)
        sides.push_back(Synthetic(1));
    // Counted after both sides are made, so front and rear carry the same number.
    m_nextDocument++;
    return sides;
}

SideSource PaperStack::FlatbedSheet()
{
    const std::vector<std::string> files = FolderFiles();
    // The remainder starts again at the first file once the index passes the end: index 3 of three
    // files gives file 0.
    if (!files.empty())
        return SideSource{0, 0, files[m_nextFile++ % files.size()]};
    return SideSource{m_nextDocument++, 0, std::string()};
}

}  // namespace qmsim
