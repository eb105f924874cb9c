/*
 * Walks the widget tree below a window and gathers a line of text for each layout fault. The walk
 * records the visible rectangle of each widget that draws something, reports those that are cut
 * off and measures their text against the room the style leaves for it. When the walk is complete,
 * the recorded rectangles are compared in pairs for overlaps. Geometry is read as it stands, so
 * the window should have its final size and layout before the check.
 */
#include "WidgetFit.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Climbs from the widget to the window and puts each name in front, with the class name standing
// in for an empty object name. An unnamed label directly in a window named `main` gives
// "main/QLabel".
QString objectPath(const QWidget* widget, const QWidget* window)
{
    QStringList names;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QString name = w->objectName();
        names.prepend(name.isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : name);
        if (w == window)
            break;
    }
    return names.join(QLatin1Char('/'));
}

QString sizeText(QSize s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

// What a widget draws, in the window's coordinates: a group box its title,
// a line its stroke, any other widget its whole rectangle.
QRect drawnRect(QWidget* w, QWidget* window)
{
    // A group box counts only with its title, because its full rectangle would overlap each widget
    // placed inside it. A line counts only with its stroke, centred in the widget: a height of 20
    // and a frame width of 1 put it at y = 9.
    QRect rect = w->rect();
    if (auto* box = qobject_cast<QGroupBox*>(w)) {
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        rect = box->title().isEmpty() ? QRect()
                                      : box->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                                     QStyle::SC_GroupBoxLabel, box);
    } else if (auto* frame = qobject_cast<QFrame*>(w); frame && frame->frameShape() == QFrame::HLine) {
        rect = QRect(0, (w->height() - frame->frameWidth()) / 2, w->width(), frame->frameWidth());
    } else if (frame && frame->frameShape() == QFrame::VLine) {
        rect = QRect((w->width() - frame->frameWidth()) / 2, 0, frame->frameWidth(), w->height());
    }
    return rect.isEmpty() ? QRect() : QRect(w->mapTo(window, rect.topLeft()), rect.size());
}

// The part of the window in which `w` can show: the rectangles of all its
// ancestors, in the window's coordinates.
QRect visibleArea(QWidget* w, QWidget* window)
{
    // The widget's own rectangle is left out, so the caller can compare it with the result. A
    // parent 100 wide at x = 50 in a window 120 wide leaves the columns 50 to 119.
    QRect area = window->rect();
    for (QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget())
        area &= QRect(a->mapTo(window, QPoint(0, 0)), a->size());
    return area;
}

// Holds the state of one check. run() is meant to be called once per object, since `shown` and
// `problems` only grow.
class Checker {
public:
    explicit Checker(QWidget* window) : window(window) {}

    void run()
    {
        collect(window);
        // Starting at i + 1 compares each pair once and reports it under the widget collected
        // first. Rectangles that merely touch, such as columns 0 to 9 and 10 to 19, do not
        // intersect.
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
                if (shown[i].second.intersects(shown[j].second))
                    fault(shown[i].first, QStringLiteral("overlaps %1").arg(objectPath(shown[j].first, window)));
    }

    QStringList problems;

private:
    // Widgets that draw something of their own; their inner parts are theirs.
    static bool isComposite(const QWidget* w)
    {
        // collect() does not descend into these types, as their inner widgets would be reported as
        // overlapping them. QTabWidget is absent on purpose of the walk: its tab bar and current
        // page are reached as ordinary children.
        return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
               || qobject_cast<const QComboBox*>(w) || qobject_cast<const QTabBar*>(w)
               || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QLineEdit*>(w)
               || qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractButton*>(w);
    }
    static bool drawsItself(const QWidget* w)
    {
        const auto* frame = qobject_cast<const QFrame*>(w);
        return isComposite(w) || qobject_cast<const QLabel*>(w) || qobject_cast<const QGroupBox*>(w)
               || (frame && (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine));
    }

    void collect(QWidget* parent)
    {
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            // isVisibleTo() asks whether the child would show if the window did, so the check also
            // works on a window that is not on screen. It also drops the hidden pages of a tab
            // widget. Child windows such as dialogs have a place of their own and are skipped.
            if (!child || child->isWindow() || !child->isVisibleTo(window) || child->size().isEmpty())
                continue;
            if (drawsItself(child)) {
                const QRect drawn = drawnRect(child, window);
                const QRect area = visibleArea(child, window);
                // Wholly outside, it is not shown at all (the preview area
                // of a narrowed window); in part, it is cut.
                if (!drawn.intersects(area))
                    continue;
                if (!area.contains(drawn))
                    fault(child, QStringLiteral("is cut off: %1 at %2,%3 shows within %4 at %5,%6")
                                     .arg(sizeText(drawn.size()))
                                     .arg(drawn.x())
                                     .arg(drawn.y())
                                     .arg(sizeText(area.size()))
                                     .arg(area.x())
                                     .arg(area.y()));
                // Only the visible part is kept, so areas clipped away cannot count as overlaps.
                shown.append({child, drawn & area});
                checkText(child);
            }
            // Plain containers draw nothing that is recorded here, but their children are still
            // visited.
            if (!isComposite(child))
                collect(child);
        }
    }

    void fault(const QWidget* w, const QString& what) { problems << objectPath(w, window) + QStringLiteral(": ") + what; }

    void needs(const QWidget* w, const QString& text, QSize needed, QSize given)
    {
        // An exact fit passes; a shortage in either direction is a fault.
        if (needed.width() > given.width() || needed.height() > given.height())
            fault(w, QStringLiteral("\"%1\" needs %2, has %3").arg(text, sizeText(needed), sizeText(given)));
    }

    void checkText(QWidget* w)
    {
        // Types without a branch here, such as line edits and progress bars, are checked for
        // position and overlap only.
        if (auto* label = qobject_cast<QLabel*>(w))
            checkLabel(label);
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            checkButton(button);
        else if (auto* box = qobject_cast<QGroupBox*>(w))
            checkGroupBox(box);
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            checkComboBox(combo);
        else if (auto* tabs = qobject_cast<QTabBar*>(w))
            checkTabBar(tabs);
        else if (auto* table = qobject_cast<QTableWidget*>(w))
            checkTable(table);
    }

    void checkLabel(QLabel* label)
    {
        if (label->text().isEmpty() || !label->pixmap().isNull())
            return;
        // Wrapped text adapts to the width, so only the height it needs at the current width is
        // compared; the needed width of 0 never fails. Text without wrapping must have its full
        // size hint.
        if (label->wordWrap())
            needs(label, label->text(), QSize(0, label->heightForWidth(label->width())), label->size());
        else
            needs(label, label->text(), label->sizeHint(), label->size());
    }

    void checkButton(QAbstractButton* button)
    {
        if (button->text().isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The style's contents rectangle leaves out the indicator of a check box or radio button,
        // so the type has to be chosen first. Other buttons use the push button rectangle.
        QStyle::SubElement contents = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(button))
            contents = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(button))
            contents = QStyle::SE_RadioButtonContents;
        const QRect room = button->style()->subElementRect(contents, &option, button);
        // With this flag the mnemonic marker is not measured: "&Scan" takes the width of "Scan".
        const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        needs(button, button->text(), text, room.size());
    }

    void checkGroupBox(QGroupBox* box)
    {
        if (box->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
        const QSize text = box->fontMetrics().size(Qt::TextShowMnemonic, box->title());
        // Any part of the label rectangle outside the box cannot show, so it does not count as
        // room.
        needs(box, box->title(), text, label.intersected(box->rect()).size());
    }

    // Every choice of the list, not only the current one, when it is chosen:
    // the box draws it in its edit field, a pixel in from each side.
    void checkComboBox(QComboBox* combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        // initFrom() fills only the general style options, so the editable state, which can change
        // the edit field's rectangle, is set by hand.
        option.editable = combo->isEditable();
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            // The 2 is one pixel for each side: a text 80 wide needs a field of 82.
            const QSize needed(combo->fontMetrics().horizontalAdvance(text) + 2, combo->fontMetrics().height());
            needs(combo, text, needed, field.size());
        }
    }

    // Every tab shown whole, none behind scroll buttons.
    void checkTabBar(QTabBar* tabs)
    {
        const int space = tabs->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, tabs);
        for (int i = 0; i < tabs->count(); ++i) {
            const QRect rect = tabs->tabRect(i);
            // The style's horizontal tab space is added to the text: 50 for the text and a space
            // of 24 need a tab 74 wide. A tab that is wide enough is still a fault if it lies
            // partly outside the bar.
            const int needed = tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)) + space;
            if (!tabs->rect().contains(rect) || rect.width() < needed)
                fault(tabs, QStringLiteral("tab \"%1\" needs a width of %2, has %3 at %4 in %5")
                                .arg(tabs->tabText(i))
                                .arg(needed)
                                .arg(rect.width())
                                .arg(rect.x())
                                .arg(tabs->width()));
        }
        // Each visible child widget of the bar is taken for a scroll button, so this suits bars
        // whose tabs carry no widgets of their own.
        for (QObject* child : tabs->children())
            if (auto* arrow = qobject_cast<QWidget*>(child); arrow && arrow->isVisibleTo(window))
                fault(tabs, QStringLiteral("shows scroll buttons"));
    }

    void checkTable(QTableWidget* table)
    {
        // The header lengths are the sums of the column widths and row heights: three columns of
        // 100 need 300, and a viewport 280 wide is reported.
        const QSize content(table->horizontalHeader()->length(), table->verticalHeader()->length());
        needs(table, QStringLiteral("all cells"), content, table->viewport()->size());
        for (QScrollBar* bar : {table->horizontalScrollBar(), table->verticalScrollBar()})
            if (bar->isVisibleTo(window))
                fault(table, QStringLiteral("scrolls"));
        // Taken from the viewport so that the delegate measures with the font and style state of
        // the cells.
        QStyleOptionViewItem option;
        option.initFrom(table->viewport());
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column) {
                QTableWidgetItem* item = table->item(row, column);
                // An empty cell has nothing to cut off unless it holds a check box.
                if (!item || (item->text().isEmpty() && !item->data(Qt::CheckStateRole).isValid()))
                    continue;
                const QModelIndex index = table->model()->index(row, column);
                // The delegate's size hint covers the whole cell content, including a check box or
                // icon, not just the text.
                const QSize needed = table->itemDelegate()->sizeHint(option, index);
                needs(table, item->text(), needed, QSize(table->columnWidth(column), table->rowHeight(row)));
            }
    }

    QWidget* window;
    // The widgets shown and the part of each that shows.
    QList<QPair<QWidget*, QRect>> shown;
};

} // namespace

QStringList widgetFitProblems(QWidget* window)
{
    // A new checker for each call starts with empty lists; an empty result means that no fault was
    // found.
    Checker checker(window);
    checker.run();
    return checker.problems;
}
