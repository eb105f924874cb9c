/*
 * Polls for the active modal window and reacts to it from a timer, which keeps firing inside the
 * event loop a modal window runs. Each tick notes a window it has not just seen, then offers it to
 * the rules, and falls back to a way out for message boxes.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>

namespace {
constexpr int kTickMs = 20;
}

ModalAnswerer::ModalAnswerer()
{
    QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    timer.start(kTickMs);
}

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::on(const QString& kind, Action action)
{
    rules.emplace_back(kind, std::move(action));
}

bool ModalAnswerer::click(QWidget* modal, const QString& text)
{
    QList<QAbstractButton*> buttons;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        buttons = box->buttons();
    for (auto* buttonBox : modal->findChildren<QDialogButtonBox*>())
        buttons += buttonBox->buttons();
    for (QAbstractButton* button : buttons) {
        // Button texts carry a mnemonic mark, so "&Save" has to match "Save".
        if (button->text().remove(QLatin1Char('&')) == text && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}

QStringList ModalAnswerer::boxTexts() const
{
    QStringList texts;
    for (const Seen& s : seen) {
        if (s.kind == QLatin1String("QMessageBox"))
            texts << s.text;
    }
    return texts;
}

bool ModalAnswerer::sawKind(const QString& kind) const
{
    for (const Seen& s : seen) {
        if (s.kind == kind)
            return true;
    }
    return false;
}

void ModalAnswerer::tick()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    const QString kind = QString::fromLatin1(modal->metaObject()->className());
    // A window that stays open is recorded once, though its rules run on each tick. The QPointer
    // turns null when the window is destroyed, so a new one at the same address still counts as
    // new.
    if (modal != last) {
        last = modal;
        auto* box = qobject_cast<QMessageBox*>(modal);
        seen.push_back({kind, modal->windowTitle(), box ? box->text() : QString()});
    }
    for (const auto& [ruleKind, action] : rules) {
        // An action that returns false passes the window on to later rules.
        if (ruleKind == kind && action(modal))
            return;
    }
    // Unexpected boxes: the way out a user takes, never "try again".
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* escape = box->escapeButton())
            escape->click();
        else if (!box->buttons().isEmpty())
            box->buttons().last()->click();
    }
}
