#include "commonfun.h"
#include "ImageReaders.h"
#include "TestPages.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using imagefile::PixelKind;

namespace pdf_writer_test {

constexpr int kPdf = 3;

class PdfWriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The buffer is gone right after the call, as a scan job's page buffer
    // is reused for the next page.
    bool savePage(const QString& file, const TestPage& page, int pageNo, bool multiPage)
    {
        auto copy = std::make_unique<TestPage>(page);
        return fun.saveImageFile(file, kPdf, copy->data(), copy->width, copy->lines,
                                 copy->bytesPerLine, copy->dpi, pageNo, multiPage ? 1 : 0);
    }

    // pdfinfo sizes and the rendering of every page at its own resolution.
    void expectPages(const QString& file, const std::vector<TestPage>& pages)
    {
        std::vector<PdfPageSize> sizes;
        ASSERT_TRUE(pdfPageSizes(file, &sizes));
        ASSERT_EQ(sizes.size(), pages.size());
        for (size_t i = 0; i < pages.size(); ++i) {
            const TestPage& page = pages[i];
            // Whole points, rounded up where the image's size lies between two.
            EXPECT_EQ(sizes[i].width, std::ceil(page.width * 72.0 / page.dpi - 1e-6)) << "page " << i + 1;
            EXPECT_EQ(sizes[i].height, std::ceil(page.lines * 72.0 / page.dpi - 1e-6)) << "page " << i + 1;
            DecodedImage rendered;
            ASSERT_TRUE(renderPdfPage(file, static_cast<int>(i) + 1, page.dpi, dir.path(), &rendered));
            const int onePoint = page.dpi / 72 + 1;
            EXPECT_LE(rendered.width, page.width + onePoint) << "page " << i + 1;
            EXPECT_LE(rendered.height, page.lines + onePoint) << "page " << i + 1;
            // Lossy image compression inside the PDF blurs colour edges a little.
            const Difference diff = compareLoosely(page, rendered, 48);
            EXPECT_LT(diff.meanAbs, 6.0) << "page " << i + 1;
            EXPECT_LT(diff.shareOff, 0.05) << "page " << i + 1;
        }
    }

    QTemporaryDir dir;
    CCommonFun fun;
};

TEST_F(PdfWriterTest, APageIsExactlyTheImageAtItsResolution)
{
    const std::vector<TestPage> pages = {
        makePage(PixelKind::Colour, 600, 300, 300, blockPattern),
        makePage(PixelKind::Gray, 150, 300, 100, blockPattern),
        makePage(PixelKind::Bilevel, 400, 208, 200, blockPattern),
        makePage(PixelKind::Gray, 101, 51, 300, blockPattern),   // 24.24 x 12.24 points: 25 x 13
    };
    for (const TestPage& page : pages) {
        const QString file = path("single.pdf");
        ASSERT_TRUE(savePage(file, page, 1, false));
        EXPECT_FALSE(fun.isPdfDocumentOpen());
        expectPages(file, {page});
    }
}

TEST_F(PdfWriterTest, LaterPagesKeepTheirOwnSizeAndResolution)
{
    const std::vector<TestPage> pages = {
        makePage(PixelKind::Colour, 300, 150, 150, blockPattern),
        makePage(PixelKind::Bilevel, 600, 900, 300, blockPattern),
        makePage(PixelKind::Gray, 200, 100, 100, blockPattern),
    };
    const QString file = path("job.pdf");
    for (size_t i = 0; i < pages.size(); ++i)
        ASSERT_TRUE(savePage(file, pages[i], static_cast<int>(i) + 1, true));
    // Nothing is under the name until the document is complete.
    EXPECT_TRUE(fun.isPdfDocumentOpen());
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(fun.endPdfDocument());
    EXPECT_FALSE(fun.isPdfDocumentOpen());
    expectPages(file, pages);
}

TEST_F(PdfWriterTest, PageOneOfTheNextJobStartsANewDocument)
{
    const TestPage a = makePage(PixelKind::Gray, 160, 160, 160, blockPattern);    // 72 x 72 pt
    const TestPage b = makePage(PixelKind::Colour, 320, 160, 160, blockPattern);  // 144 x 72 pt

    // Job 1 ends without closing its document.
    ASSERT_TRUE(savePage(path("job1.pdf"), a, 1, true));
    ASSERT_TRUE(savePage(path("job1.pdf"), a, 2, true));
    // Job 2 under another name, then job 3 under job 2's name.
    ASSERT_TRUE(savePage(path("job2.pdf"), b, 1, true));
    expectPages(path("job1.pdf"), {a, a});
    ASSERT_TRUE(savePage(path("job2.pdf"), a, 1, true));
    ASSERT_TRUE(savePage(path("job2.pdf"), b, 2, true));
    ASSERT_TRUE(savePage(path("job2.pdf"), a, 3, true));
    ASSERT_TRUE(fun.endPdfDocument());
    expectPages(path("job2.pdf"), {a, b, a});
}

TEST_F(PdfWriterTest, TheFirstPageWrittenStartsTheDocument)
{
    // Page 1 of the job was skipped: page 2 starts the document.
    const TestPage page = makePage(PixelKind::Gray, 160, 80, 160, blockPattern);
    ASSERT_TRUE(savePage(path("job.pdf"), page, 2, true));
    ASSERT_TRUE(savePage(path("job.pdf"), page, 3, true));
    ASSERT_TRUE(fun.endPdfDocument());
    expectPages(path("job.pdf"), {page, page});
}

TEST_F(PdfWriterTest, AnOpenDocumentIsWrittenAtAJobStartOrTheEnd)
{
    const TestPage page = makePage(PixelKind::Gray, 160, 80, 160, blockPattern);
    ASSERT_TRUE(savePage(path("reset.pdf"), page, 1, true));
    EXPECT_TRUE(fun.resetMultiPageState());
    EXPECT_FALSE(fun.isPdfDocumentOpen());
    expectPages(path("reset.pdf"), {page});

    {
        CCommonFun owner;
        auto copy = std::make_unique<TestPage>(page);
        ASSERT_TRUE(owner.saveImageFile(path("owner.pdf"), kPdf, copy->data(), copy->width,
                                        copy->lines, copy->bytesPerLine, copy->dpi, 1, 1));
    }
    expectPages(path("owner.pdf"), {page});
    EXPECT_TRUE(fun.endPdfDocument());   // nothing open: nothing to do
}

} // namespace pdf_writer_test
