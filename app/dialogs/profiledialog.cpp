/*
 * Checks the typed name on each change and enables or disables the whole button box to match.
 */
#include "profiledialog.h"

#include <QLatin1Char>

namespace {

const QLatin1String kDefaultsProfile("default");

} // namespace

ProfileDialog::ProfileDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
}

void ProfileDialog::on_editProfile_textChanged(QString text)
{
    if (text.isEmpty()) {
        buttonBox->setEnabled(false);
        return;
    }
    if (text.contains(QLatin1Char('/'))) {
        // The nested run of this slot on the cleaned name decides.
        editProfile->setText(text.remove(QLatin1Char('/')));
        return;
    }
    // Both comparisons ignore case, so "Default" is refused too. An empty reservedName matches
    // nothing here, since empty text has already returned.
    const bool refused = text.compare(kDefaultsProfile, Qt::CaseInsensitive) == 0 ||
                         text.compare(reservedName, Qt::CaseInsensitive) == 0;
    buttonBox->setEnabled(!refused);
}
