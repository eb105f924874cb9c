/*
 * Shows the form over its parent's visible dialogs and remembers a cancel.
 */
#include "waitingdialog.h"

WaitingDialog::WaitingDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    cancelled = false;
    coverOtherDialogs();
}

void WaitingDialog::reject()
{
    cancelled = true;
    QDialog::reject();
}

void WaitingDialog::coverOtherDialogs()
{
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    for (QDialog* other : owner->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (other == this || !other->isVisible())
            continue;
        // Takes the larger of each dimension: 315x93 over 400x80 gives 400x93. The size grows from
        // one dialog to the next, while the centre follows the last.
        QRect over(QPoint(), size().expandedTo(other->size()));
        over.moveCenter(other->geometry().center());
        setGeometry(over);
    }
}
