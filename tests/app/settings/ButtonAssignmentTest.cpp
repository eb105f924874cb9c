// Scanner-button assignment: the labels, the choice offered for a profile,
// binding, unbinding and the reset.
#include "QtText.h"
#include "buttonassignment.h"
#include "messagetable.h"
#include "scanmainsettings.h"

#include <gtest/gtest.h>


namespace {

QStringList builtInTable()
{
    QStringList lines;
    setStringList(QLatin1String(kBuiltInMessageTable), lines);
    return lines;
}

QStringList buttons(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list.append(QString::fromUtf8(name));
    return list;
}

ScanMainSettings settingsWith(const QStringList& bindings)
{
    ScanMainSettings settings;
    settings.languageStrings = builtInTable();
    settings.buttonProfiles = bindings;
    return settings;
}

TEST(ButtonAssignmentTest, LabelsFollowTheModelsButtonCount)
{
    const QStringList table = builtInTable();
    const struct {
        int count;
        int index;
        QString label;
    } cases[] = {
        {1, 0, "Scan"_q},        {9, 0, "Button 1"_q},    {9, 8, "Button 9"_q},
        {6, 5, "Button 6"_q},    {18, 8, "Simplex 9"_q},  {18, 9, "Duplex 1"_q},
        {18, 17, "Duplex 9"_q},
    };
    for (const auto& c : cases)
        EXPECT_EQ(buttonLabel(c.index, c.count, table), c.label) << c.count << " " << c.index;
    // A table without the keys shows the keys; "Simplex" and "Duplex" are never looked up.
    EXPECT_EQ(buttonLabel(0, 1, {}), "Scan"_q);
    EXPECT_EQ(buttonLabel(2, 9, {"Button=Taste"_q}), "Taste 3"_q);
    EXPECT_EQ(buttonLabel(0, 18, {"Button=Taste"_q}), "Simplex 1"_q);
}

TEST(ButtonAssignmentTest, TheChoiceOffersFreeButtonsAndTheProfilesOwn)
{
    // A on button 3, B on button 1, the others free.
    ScanMainSettings settings = settingsWith(buttons({"B", "", "A", "", "", "", "", "", ""}));
    ButtonChoice choice = settings.setButtonEvent(true, "A"_q);
    EXPECT_EQ(choice.entries, buttons({"None", "Button 2", "Button 3", "Button 4", "Button 5",
                                       "Button 6", "Button 7", "Button 8", "Button 9"}));
    EXPECT_EQ(choice.current, 2);
    EXPECT_EQ(settings.buttonLabels.size(), 9);

    // A profile without a button: nothing current; another profile's button is not offered.
    choice = settings.setButtonEvent(true, "C"_q);
    EXPECT_EQ(choice.current, 0);
    EXPECT_FALSE(choice.entries.contains("Button 1"_q));
    EXPECT_FALSE(choice.entries.contains("Button 3"_q));

    // Without profiles only "None" is offered.
    choice = settings.setButtonEvent(false, QString());
    EXPECT_EQ(choice.entries, buttons({"None"}));
    EXPECT_TRUE(settings.buttonLabels.isEmpty());

    // A one-button model.
    ScanMainSettings single = settingsWith(buttons({""}));
    EXPECT_EQ(single.setButtonEvent(true, "A"_q).entries, buttons({"None", "Scan"}));
}

TEST(ButtonAssignmentTest, ChoosingMovesUnbindsAndResetsBindings)
{
    const struct {
        const char* name;
        const char* selected;
        const char* label;    // the chosen entry; nullptr: "None"
        QStringList after;
    } cases[] = {
        {"move A from 3 to 5", "A", "Button 5", buttons({"B", "", "", "", "A", "", "", "", ""})},
        {"None unbinds A", "A", nullptr, buttons({"B", "", "", "", "", "", "", "", ""})},
        {"bind C to 2", "C", "Button 2", buttons({"B", "C", "A", "", "", "", "", "", ""})},
        {"case counts", "a", "Button 4", buttons({"B", "", "A", "a", "", "", "", "", ""})},
    };
    for (const auto& c : cases) {
        ScanMainSettings settings = settingsWith(buttons({"B", "", "A", "", "", "", "", "", ""}));
        const ButtonChoice choice = settings.setButtonEvent(true, QString::fromUtf8(c.selected));
        const int index = c.label ? choice.entries.indexOf(QString::fromUtf8(c.label)) : 0;
        ASSERT_GE(index, 0) << c.name;
        settings.chooseButton(index, choice.entries.size(), choice.entries.at(index),
                              QString::fromUtf8(c.selected));
        EXPECT_EQ(settings.buttonProfiles, c.after) << c.name;
    }

    // While the choice is being rebuilt (one entry or none) nothing changes.
    ScanMainSettings settings = settingsWith(buttons({"B", "", "A", "", "", "", "", "", ""}));
    settings.setButtonEvent(true, "A"_q);
    settings.chooseButton(0, 1, "None"_q, "A"_q);
    EXPECT_EQ(settings.buttonProfiles.at(2), "A"_q);

    // Reset clears every profile's binding, not only the selected one's.
    settings.resetButtons();
    EXPECT_EQ(settings.buttonProfiles, QStringList(9, QString()));
}

TEST(ButtonAssignmentTest, AProfileBoundTwiceKeepsItsFirstButton)
{
    ScanMainSettings settings = settingsWith(buttons({"", "A", "", "", "A", "", "", "", ""}));
    const ButtonChoice choice = settings.setButtonEvent(true, "A"_q);
    EXPECT_EQ(settings.buttonProfiles, buttons({"", "A", "", "", "", "", "", "", ""}));
    EXPECT_EQ(choice.entries.at(choice.current), "Button 2"_q);
    EXPECT_TRUE(choice.entries.contains("Button 5"_q));
}

TEST(ButtonAssignmentTest, APressFindsItsProfileOnlyForButtonsTheModelHas)
{
    const ScanMainSettings settings = settingsWith(buttons({"A", "", "B"}));
    EXPECT_EQ(settings.buttonProfile(1), "A"_q);
    EXPECT_EQ(settings.buttonProfile(2), QString());
    EXPECT_EQ(settings.buttonProfile(3), "B"_q);
    for (const int number : {0, 4, 255, -1})
        EXPECT_EQ(settings.buttonProfile(number), QString()) << number;
}

} // namespace
