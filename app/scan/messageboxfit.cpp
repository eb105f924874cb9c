#include "messageboxfit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBoxWidth = 500;
constexpr int kBoxFrame = 48;
// A box's height beside its text: the window's title, the margins, the
// button row and the details (a text field of 100 pixels) with their line.
constexpr int kHeightBesideText = 200;

QRect screenRoom(const QWidget* parent)
{
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

void moveOntoScreen(QWidget* window)
{
    const QRect room = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QPoint onScreen(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())),
                          std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    if (onScreen != frame.topLeft())
        window->move(onScreen);
}

class OnScreenKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWidget*>(watched);
        // Moved once the resize is done, so that a box that is being shown
        // is first placed as a dialog is.
        if (event->type() == QEvent::Resize && window->isVisible())
            QMetaObject::invokeMethod(window, [window] { moveOntoScreen(window); }, Qt::QueuedConnection);
        return false;
    }
};

} // namespace

int messageBoxTextWidth(const QWidget* parent)
{
    const QStyle* style = parent != nullptr ? parent->style() : QApplication::style();
    const int box = std::min(screenRoom(parent).width() / 2, kBoxWidth);
    return box - style->pixelMetric(QStyle::PM_MessageBoxIconSize) - kBoxFrame;
}

bool fitsWithDetails(const QWidget* parent, const QString& text)
{
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const QRect unbounded(0, 0, messageBoxTextWidth(parent), std::numeric_limits<int>::max() / 2);
    return metrics.boundingRect(unbounded, Qt::TextWordWrap, text).height()
           <= screenRoom(parent).height() - kHeightBesideText;
}

void keepOnScreen(QMessageBox* box)
{
    box->installEventFilter(new OnScreenKeeper(box));
}
