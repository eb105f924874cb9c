// The "Add new profile" dialog: one name field that keeps the name usable
// while it is typed ("/" removed; the box's buttons disabled for an empty
// name, "default" and the reserved name, letter case ignored).
//
// The widgets are built here in code; they carry the object names and texts
// of the dialog's form "dlgProfile".
#pragma once

#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProfileDialog(QWidget* parent = nullptr);

    QLabel* labelProfile;
    QLineEdit* editProfile;
    QDialogButtonBox* buttonBox;

    // A second name that the dialog refuses besides "default".
    QString reservedName;

private slots:
    void on_editProfile_textChanged(QString text);
};
