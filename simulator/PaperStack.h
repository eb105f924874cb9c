// The paper of a simulated scanner: a stack of sheets in the feeder and a
// sheet on the flatbed. Sheets come from the folder named by
// QM_SIMULATED_PAGES (image files in name order, one file per side, a duplex
// sheet takes two: front, then rear), read when a sheet is fed; without the
// folder they are built-in synthetic document pages, numbered from 1.
#pragma once

#include "PageSource.h"

#include <string>
#include <vector>

namespace qmsim {

class PaperStack {
public:
    // Synthetic sheets in a feeder that has just been filled.
    static constexpr int kDefaultSheets = 5;

    explicit PaperStack(bool hasFeeder);

    // The feeder holds `sheets` synthetic sheets (0: empty). With a page
    // folder the folder decides instead, until the feeder is emptied.
    void Load(int sheets);
    // Fills the feeder (to the default count) or empties it.
    void SetPaper(bool paper);
    // Pages come from `folder` (empty: the environment's QM_SIMULATED_PAGES).
    void SetFolder(const std::string& folder);
    // Length of the synthetic sheets in 1/300 inch (0: as long as the window).
    void SetSheetLength(uint32_t length);
    uint32_t SheetLength() const { return m_sheetLength; }

    bool HasPaper() const;
    // Takes the next sheet off the stack: one side, or two for duplex. Empty
    // when the feeder is empty.
    std::vector<SideSource> Feed(bool duplex);
    // The sheet on the flatbed: the next page of the same source; the
    // flatbed is never empty.
    SideSource FlatbedSheet();

private:
    std::string Folder() const;
    std::vector<std::string> FolderFiles() const;
    SideSource Synthetic(int side) const { return SideSource{m_nextDocument, side, std::string()}; }

    int m_sheets;
    int m_nextDocument = 1;
    size_t m_nextFile = 0;
    bool m_emptied = false;  // a folder's files are there, but the test emptied the feeder
    bool m_folderSet = false;
    std::string m_folder;
    uint32_t m_sheetLength = 0;
};

}  // namespace qmsim
