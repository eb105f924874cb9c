// Paths the engine reads or writes that hold something other than a plain
// file: a FIFO, a symbolic or hard link, a folder. Nothing waits on a FIFO,
// nothing is written through a link into another file, and a write that
// cannot be put in place fails and leaves no partial file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "FifoWatch.h"
#include "support/EngineFixture.h"
#include "support/FilePages.h"

namespace fretest {
namespace {

enum class Operation { LoadLayout, SaveLayout, ExportPage, ExportDocument, OpenImage };
enum class Planted { Fifo, SymbolicLink, HardLink, Folder };

const char* const kOperationNames[] = {"load a layout", "save a layout", "export a page", "export a document",
                                       "open an image"};
const char* const kPlantedNames[] = {"FIFO", "symbolic link", "hard link", "folder"};

struct Case {
  Operation operation;
  Planted planted;
  HRESULT expected;
  bool replaced;  // the path holds a regular file afterwards
};

// Runs the call with a FIFO at `path` watched: an open of it that waits for
// the other end is counted in `waits` and let go, however long the call
// takes.
HRESULT callWatched(const std::function<HRESULT()>& call, const std::string& path, int* waits) {
  FifoWatch watch(path);
  const HRESULT hr = call();
  *waits = watch.finish();
  return hr;
}

class FileKindsTest : public EngineFixture {};

TEST_F(FileKindsTest, FifosLinksAndFoldersAtThePathsTheEngineUses) {
  const Case cases[] = {
      {Operation::LoadLayout, Planted::Fifo, E_INVALIDARG, false},
      {Operation::LoadLayout, Planted::Folder, E_INVALIDARG, false},
      {Operation::SaveLayout, Planted::Fifo, S_OK, true},
      {Operation::SaveLayout, Planted::HardLink, S_OK, true},
      {Operation::SaveLayout, Planted::SymbolicLink, FRE_E_WRITE, false},
      {Operation::SaveLayout, Planted::Folder, FRE_E_WRITE, false},  // the final rename fails
      {Operation::ExportPage, Planted::Fifo, S_OK, true},
      {Operation::ExportPage, Planted::HardLink, S_OK, true},
      {Operation::ExportPage, Planted::SymbolicLink, S_OK, true},  // the link is replaced, not followed
      {Operation::ExportPage, Planted::Folder, FRE_E_WRITE, false},
      {Operation::ExportDocument, Planted::Folder, FRE_E_WRITE, false},
      {Operation::OpenImage, Planted::Fifo, FRE_E_BAD_IMAGE, false},
  };
  const std::string image = writePage(blankPage(200, 100, 300, PageKind::Gray), "page.tif");
  Ref<IImageDocument> page = open(image);
  ASSERT_TRUE(page);
  Ref<ILayout> layout;
  ASSERT_EQ(S_OK, engine->CreateLayout(layout.out()));
  Ref<IDocumentExporter> exporter;
  ASSERT_EQ(S_OK, engine->CreateDocumentExporter(exporter.out()));
  FilePages pages(engine.get(), {image}, {});

  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kOperationNames[static_cast<int>(c.operation)]) + " at a " +
                 kPlantedNames[static_cast<int>(c.planted)]);
    TempFolder folder;
    const std::string path = folder.file("target");
    const std::string other = folder.file("other");
    writeFile(other, "another file, kept as it is");
    switch (c.planted) {
      case Planted::Fifo:
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
        break;
      case Planted::SymbolicLink:
        ASSERT_EQ(0, ::symlink(other.c_str(), path.c_str()));
        break;
      case Planted::HardLink:
        ASSERT_EQ(0, ::link(other.c_str(), path.c_str()));
        break;
      case Planted::Folder:
        ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
        break;
    }
    const std::wstring target = wide(path);
    const std::function<HRESULT()> call = [&]() -> HRESULT {
      switch (c.operation) {
        case Operation::LoadLayout:
          return layout->LoadFromFile(target.c_str());
        case Operation::SaveLayout:
          return layout->SaveToFile(target.c_str());
        case Operation::ExportPage:
          return engine->ExportPage(FEF_PDF, target.c_str(), page.get(), nullptr, nullptr);
        case Operation::ExportDocument:
          return exporter->Export(FEF_PDF, target.c_str(), 0, &pages, nullptr, nullptr);
        case Operation::OpenImage: {
          Ref<IImageDocument> document;
          return engine->OpenImage(target.c_str(), nullptr, document.out());
        }
      }
      return E_FAIL;
    };
    int waits = 0;
    EXPECT_EQ(c.expected, c.planted == Planted::Fifo ? callWatched(call, path, &waits) : call());
    EXPECT_EQ(0, waits) << "waited on the FIFO";

    struct stat info {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &info));
    if (c.replaced) {
      EXPECT_TRUE(S_ISREG(info.st_mode));
      EXPECT_EQ(1u, info.st_nlink);
    } else {
      EXPECT_EQ(c.planted == Planted::Folder, S_ISDIR(info.st_mode));
      EXPECT_EQ(c.planted == Planted::Fifo, S_ISFIFO(info.st_mode));
      EXPECT_EQ(c.planted == Planted::SymbolicLink, S_ISLNK(info.st_mode));
    }
    EXPECT_EQ("another file, kept as it is", readFile(other));
    EXPECT_EQ((std::vector<std::string>{"other", "target"}), folder.entries());  // no partial file left
  }
}

}  // namespace
}  // namespace fretest
