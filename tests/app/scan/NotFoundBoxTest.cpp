// The "not found" box's text on its own: the few files it names keep their
// start and their file name when a long path is cut short, and a cut never
// falls inside a character.
#include "librarynotfoundbox.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Whether `text` holds half of a surrogate pair.
bool hasHalfCharacter(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

TEST(NotFoundBoxTest, ALongPathOrReasonIsCutShortInTheTextAndWholeInTheDetails)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x84");   // two UTF-16 units
    const struct {
        const char* name;
        QString folder;
        QString file;
        QString reason;
    } cases[] = {
        {"a long folder", "/home/" + QStringLiteral("folder-of-folders/").repeated(12), "qmusbdrv.dylib",
         "file too short"},
        {"a long file name", "/opt/app/Resources/", QStringLiteral("name-").repeated(40) + ".dylib",
         "file too short"},
        // Each cut falls on the second half of a character.
        {"characters beyond the first plane", "/srv/x" + emoji.repeated(80) + "/", emoji.repeated(60) + "a.dylib",
         emoji.repeated(120)},
        {"a long reason", "/opt/app/Resources/", "a.dylib", "undefined symbol: " + QStringLiteral("x").repeated(300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RefusedLibrary file{c.folder + c.file, false, c.reason};
        const NotFoundBox box = libraryNotFoundBox({file}, QStringLiteral("qmusbdrv.dylib"));
        const QString whole = "The library file " + file.path + " cannot be loaded: " + c.reason;
        EXPECT_EQ(box.details, whole);
        const QStringList paragraphs = box.text.split(QStringLiteral("\n\n"));
        ASSERT_EQ(paragraphs.size(), 2);
        const QString& shown = paragraphs[1];
        EXPECT_LT(shown.size(), 360);
        EXPECT_TRUE(shown.startsWith("The library file " + file.path.left(20))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_FALSE(hasHalfCharacter(shown)) << shown.toStdString();
        if (file.path.size() < 100) {
            EXPECT_TRUE(shown.contains(file.path + " cannot be loaded: ")) << shown.toStdString();
        } else {
            // The end of the path, where its file name is, stays.
            EXPECT_TRUE(shown.contains(file.path.right(40) + " cannot be loaded: ")) << shown.toStdString();
        }
    }
}

TEST(NotFoundBoxTest, AFewFilesOfOrdinaryNamesAreNamedWholeWithoutDetails)
{
    const NotFoundBox box = libraryNotFoundBox(
        {{"/opt/app/Resources/a.dylib", true, QString()}, {"/opt/app/Resources/qmusbdrv.dylib", false, "file too short"}},
        QStringLiteral("qmusbdrv.dylib"));
    EXPECT_EQ(box.text, "Scanner library not found\n\n"
                        "The library file /opt/app/Resources/a.dylib is damaged and cannot be loaded.\n\n"
                        "The library file /opt/app/Resources/qmusbdrv.dylib cannot be loaded: file too short");
    EXPECT_EQ(box.details, "");
}

} // namespace
