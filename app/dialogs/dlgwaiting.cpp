/*
 * Lays out the countdown line, the instruction and a Cancel button, and notes when the user gives
 * up. The labels are plain texts that nothing here updates; Cancel goes through the overridden
 * reject, which leaves the flag for the owner to read.
 */
#include "dlgwaiting.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

WaitingDialog::WaitingDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgWaiting"));
    resize(315, 93);
    setWindowTitle(QStringLiteral("Paper detection"));
    auto* layout = new QVBoxLayout(this);
    auto* countdown = new QHBoxLayout;
    countdown->addStretch();
    labelScanPage = new QLabel(QStringLiteral("Time Remaining"), this);
    labelScanPage->setObjectName(QStringLiteral("labelScanPage"));
    // Only a starting text; no timer runs in this class.
    labelTime = new QLabel(QStringLiteral("30"), this);
    labelTime->setObjectName(QStringLiteral("labelTime"));
    labelSecond = new QLabel(QStringLiteral("seconds"), this);
    labelSecond->setObjectName(QStringLiteral("labelSecond"));
    countdown->addWidget(labelScanPage);
    countdown->addWidget(labelTime);
    countdown->addWidget(labelSecond);
    countdown->addStretch();
    layout->addLayout(countdown);
    labelPutPaper = new QLabel(QStringLiteral("Put paper on document feeder."), this);
    labelPutPaper->setObjectName(QStringLiteral("labelPutPaper"));
    labelPutPaper->setAlignment(Qt::AlignCenter);
    layout->addWidget(labelPutPaper);
    layout->addStretch();
    buttonCancel = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttonCancel->setObjectName(QStringLiteral("buttonCancel"));
    buttonCancel->setCenterButtons(true);
    layout->addWidget(buttonCancel);
    connect(buttonCancel, &QDialogButtonBox::rejected, this, &WaitingDialog::reject);
}

void WaitingDialog::reject()
{
    // Set before the base call, which hides the dialog and emits its signals, so a slot run by
    // them already sees the cancel.
    cancelled = true;
    QDialog::reject();
}
