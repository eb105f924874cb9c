// How a message box fits its screen. QMessageBox wraps its text within half
// the screen, at most 500 pixels, less its icon and margins, and grows as
// tall as its text needs; opening its details makes it taller still,
// downward from where it was placed.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

// The width a message box over `parent` (none: the primary screen) gives a
// line of its text.
int messageBoxTextWidth(const QWidget* parent);

// Whether a message box over `parent` with `text` stays within the screen's
// height with its title, buttons and details open.
bool fitsWithDetails(const QWidget* parent, const QString& text);

// Moves `box` back onto its screen whenever it grows past the screen's edge
// (its details opened).
void keepOnScreen(QMessageBox* box);
