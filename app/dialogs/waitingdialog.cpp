#include "waitingdialog.h"

WaitingDialog::WaitingDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    cancelled = false;
}

void WaitingDialog::reject()
{
    cancelled = true;
    QDialog::reject();
}
