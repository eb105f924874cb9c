// The add-profile dialog's name check: slashes removed at once, the whole
// button box disabled for an empty name, "default" and the reserved name
// in any letter case, and the results of its ways out.
#include "profiledialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct NameCase {
    const char* typed;
    const char* shown;
    bool enabled;
};

TEST(ProfileDialog, NameIsCleanedAndRefusedNamesDisableTheButtons)
{
    const NameCase cases[] = {
        {"", "", false},
        {"Letters", "Letters", true},
        {"a/b//c/", "abc", true},
        {"///", "", false},
        {"default", "default", false},
        {"Default", "Default", false},
        {"DEFAULT", "DEFAULT", false},
        {"de/fault", "default", false},
        {" default", " default", true},
        {"defaults", "defaults", true},
        {"custom", "custom", false},
        {"CUSTOM", "CUSTOM", false},
        {"Custom ", "Custom ", true},
        {"a:b\\c", "a:b\\c", true},
    };
    ProfileDialog dialog(nullptr);
    dialog.editProfile->setText(QStringLiteral("Untitled"));
    dialog.reservedName = QStringLiteral("Custom");
    for (const NameCase& c : cases) {
        dialog.editProfile->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(dialog.editProfile->text(), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(dialog.buttonBox->isEnabled(), c.enabled) << c.typed;
    }
}

TEST(ProfileDialog, FormAndOpeningState)
{
    ProfileDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add new profile"));
    EXPECT_EQ(dialog.labelProfile->text(), QStringLiteral("Profile Name:"));
    EXPECT_TRUE(dialog.editProfile->text().isEmpty());
    EXPECT_TRUE(dialog.buttonBox->isEnabled());
    EXPECT_TRUE(dialog.reservedName.isEmpty());
    EXPECT_EQ(dialog.buttonBox->buttons().size(), 2);
    // The opener's order: "Untitled" is checked before the reserved name is
    // known, so even a reserved "Untitled" leaves the box enabled until the
    // first edit.
    dialog.editProfile->setText(QStringLiteral("Untitled"));
    dialog.reservedName = QStringLiteral("Untitled");
    EXPECT_TRUE(dialog.buttonBox->isEnabled());
    dialog.editProfile->setText(QStringLiteral("untitled"));
    EXPECT_FALSE(dialog.buttonBox->isEnabled());
}

TEST(ProfileDialog, OkAcceptsAndTheWaysOutReject)
{
    struct Case {
        const char* name;
        std::function<void(ProfileDialog&)> answer;
        int result;
    };
    const Case cases[] = {
        {"OK", [](ProfileDialog& d) { d.buttonBox->button(QDialogButtonBox::Ok)->click(); }, 1},
        {"Cancel", [](ProfileDialog& d) { d.buttonBox->button(QDialogButtonBox::Cancel)->click(); }, 0},
        {"close button", [](ProfileDialog& d) { d.close(); }, 0},
    };
    for (const Case& c : cases) {
        ProfileDialog dialog(nullptr);
        dialog.editProfile->setText(QStringLiteral("Untitled"));
        QTimer::singleShot(0, &dialog, [&] { c.answer(dialog); });
        EXPECT_EQ(dialog.exec(), c.result) << c.name;
    }
}

} // namespace
