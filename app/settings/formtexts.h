// The message-table texts of the main window's form: which widget takes the
// text of which key, and in which form. The window applies the list once at
// start-up (a tab title with QTabWidget::setTabText, a caption with setText,
// a group title with QGroupBox::setTitle, a list item with
// QListWidgetItem::setText), so that the texts stay rows of data here.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

enum class FormTextTarget {
    TabTitle,     // tab `index` of the widget
    Caption,      // a label's, button's, check box's or radio button's text
    GroupTitle,   // a group box's title
    ListItem,     // the text of item `index` of a list widget
};

struct FormText {
    QString objectName;
    FormTextTarget target = FormTextTarget::Caption;
    int index = 0;
    QString text;
};

// The texts to apply, in the order the form takes them. A key the table
// lacks gives no entry: that widget keeps the text the form gave it.
std::vector<FormText> formTexts(const QStringList& lines);
