/*
 * Names the panel buttons and moves profiles between them. The profile and label lists run in
 * parallel, so a label's position is its button's position, and the labels must be rebuilt when
 * the number of buttons changes. Building the choice also repairs double bindings in the caller's
 * list.
 */
#include "buttonassignment.h"

#include "messagetable.h"

namespace {

constexpr int kEighteenButtons = 18;
constexpr int kSimplexButtons = 9;

} // namespace

QString buttonLabel(int index, int count, const QStringList& messageLines)
{
    if (count == 1)
        return messageOrKey(messageLines, QStringLiteral("Scan"));
    if (count == kEighteenButtons) {
        // Index 8 gives "Simplex 9" and index 9 gives "Duplex 1".
        return index < kSimplexButtons ? QStringLiteral("Simplex %1").arg(index + 1)
                                       : QStringLiteral("Duplex %1").arg(index - kSimplexButtons + 1);
    }
    return messageOrKey(messageLines, QStringLiteral("Button")) + QStringLiteral(" %1").arg(index + 1);
}

ButtonChoice buildButtonChoice(QStringList& buttonProfiles, QStringList& labels,
                               const QString& selected, const QStringList& messageLines)
{
    ButtonChoice choice;
    choice.entries.append(messageOrKey(messageLines, QStringLiteral("None")));
    labels.clear();
    for (int i = 0; i < buttonProfiles.size(); ++i)
        labels.append(buttonLabel(i, buttonProfiles.size(), messageLines));
    for (int i = 0; i < buttonProfiles.size(); ++i) {
        if (buttonProfiles.at(i) == selected) {
            // Clears the profile everywhere and writes it back here alone, so a later duplicate is
            // already empty when the loop reaches it and is offered as free.
            bindProfileToButton(buttonProfiles, labels, labels.at(i), selected);
            // Read before the append, when the size equals the new entry's index.
            choice.current = choice.entries.size();
            choice.entries.append(labels.at(i));
        } else if (buttonProfiles.at(i).isEmpty()) {
            choice.entries.append(labels.at(i));
        }
    }
    return choice;
}

void bindProfileToButton(QStringList& buttonProfiles, const QStringList& labels,
                         const QString& label, const QString& profile)
{
    // Comes before the label is checked, so an empty or unknown label still leaves the profile
    // unbound.
    unbindProfile(buttonProfiles, profile);
    if (label.isEmpty())
        return;
    const int button = labels.indexOf(label);
    if (button >= 0 && button < buttonProfiles.size())
        buttonProfiles[button] = profile;
}

void unbindProfile(QStringList& buttonProfiles, const QString& profile)
{
    for (QString& bound : buttonProfiles) {
        if (bound == profile)
            bound.clear();
    }
}

void unbindAllButtons(QStringList& buttonProfiles)
{
    for (QString& bound : buttonProfiles)
        bound.clear();
}
