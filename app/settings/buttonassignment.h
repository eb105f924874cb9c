// Scanner-button assignment: which profile each panel button scans with.
// `buttonProfiles` holds one entry per button (entry i for button i + 1):
// the bound profile's name, or an empty text for none. A profile is bound to
// one button at most.
#pragma once

#include <QString>
#include <QStringList>

// The display label of button `index` (from 0) of a model with `count`
// buttons: the text of "Scan" for a one-button model, "Simplex 1" to
// "Simplex 9" and "Duplex 1" to "Duplex 9" for eighteen buttons, else the
// text of "Button", a blank and the button number. A key the message table
// lacks gives the key itself.
QString buttonLabel(int index, int count, const QStringList& messageLines);

// The button choice for the profile `selected`: the text of "None" first,
// then the label of every button that is free or bound to `selected`; the
// entry of the button bound to it is current (entry 0 when none is).
struct ButtonChoice {
    QStringList entries;
    int current = 0;
};

// Rebuilds `labels` for `buttonProfiles` and the choice for `selected`. A
// profile found bound to several buttons (an edited settings file) keeps the
// first of them; the others become free.
ButtonChoice buildButtonChoice(QStringList& buttonProfiles, QStringList& labels,
                               const QString& selected, const QStringList& messageLines);

// Binds `profile` to the button labelled `label`, after unbinding it from
// every button; an empty label (the "None" entry) leaves it unbound.
// Comparisons are case-sensitive.
void bindProfileToButton(QStringList& buttonProfiles, const QStringList& labels,
                         const QString& label, const QString& profile);

// Unbinds `profile` from every button (case-sensitive).
void unbindProfile(QStringList& buttonProfiles, const QString& profile);

// Unbinds every button.
void unbindAllButtons(QStringList& buttonProfiles);
