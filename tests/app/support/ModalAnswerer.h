// Answers the modal windows of the code under test from one timer routine,
// as a user would: every few milliseconds it looks at the application's
// active modal window, records each new one (its class, title and text)
// and runs the first rule that matches it. The code under test runs
// unchanged: static message boxes, exec() dialogs and shown dialogs with a
// loop of their own all come up as the active modal window.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

class ModalAnswerer {
public:
    struct Seen {
        QString kind;    // class name: "QMessageBox", "ScanDialog", ...
        QString title;
        QString text;    // a message box's text
    };
    // A rule acts on a window of its kind; it returns true when it acted.
    using Action = std::function<bool(QWidget* modal)>;

    ModalAnswerer();
    ~ModalAnswerer();

    // Adds a rule for windows of class `kind` (checked in the order added).
    void on(const QString& kind, Action action);
    // Clicks the button whose text is `text` in a message box or in a
    // dialog's button box; false when there is none.
    static bool click(QWidget* modal, const QString& text);

    // Every modal window seen, in order. Message boxes without a rule are
    // answered with their escape button (or their last one), the way out,
    // so that no test waits forever.
    std::vector<Seen> seen;
    // The texts of the message boxes seen.
    QStringList boxTexts() const;
    bool sawKind(const QString& kind) const;

private:
    void tick();

    QTimer timer;
    QPointer<QWidget> last;
    std::vector<std::pair<QString, Action>> rules;
};
