/*
 * Builds the small form and checks the name on each change of the text. The slot either rewrites
 * the field, which starts the check again, or decides whether the button box is enabled.
 */
#include "dlgprofile.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

ProfileDialog::ProfileDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgProfile"));
    resize(259, 99);
    setWindowTitle(QStringLiteral("Add new profile"));
    auto* layout = new QVBoxLayout(this);
    labelProfile = new QLabel(QStringLiteral("Profile Name:"), this);
    labelProfile->setObjectName(QStringLiteral("labelProfile"));
    editProfile = new QLineEdit(this);
    editProfile->setObjectName(QStringLiteral("editProfile"));
    layout->addWidget(labelProfile);
    layout->addWidget(editProfile);
    layout->addStretch();
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setCenterButtons(true);
    layout->addWidget(buttonBox);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Finds the slot by its name, so the field must already exist and be called "editProfile";
    // renaming either one breaks the connection without a compile error.
    QMetaObject::connectSlotsByName(this);
}

void ProfileDialog::on_editProfile_textChanged(QString text)
{
    if (text.contains(QLatin1Char('/'))) {
        // Typing "a/b" sets "ab", and the nested run then sets the buttons for "ab"; the outer run
        // must return without judging.
        editProfile->setText(text.remove(QLatin1Char('/')));   // runs this check again
        return;
    }
    const bool refused = text.isEmpty() ||
                         text.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0 ||
                         (!reservedName.isEmpty() &&
                          text.compare(reservedName, Qt::CaseInsensitive) == 0);
    buttonBox->setEnabled(!refused);
}
