// Whether a window shows every text whole: each label, button, check box,
// radio button, group box title, tab title, list choice and table cell has
// the room its text needs at the window's font; each widget lies within its
// parent and overlaps none of its siblings; a table shows all its cells
// without scrolling.
#pragma once

#include <QStringList>

class QWidget;

// One line per fault found in `window` and the widgets below it that are
// shown: the widget's object path, what does not fit, needed and given size.
QStringList widgetFitProblems(QWidget* window);
