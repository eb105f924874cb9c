// The "Add new profile" dialog: one name field that keeps the name usable
// while it is typed. Every "/" is removed at once (a profile name becomes a
// file name in the application folder), and the whole button box is
// disabled while the name is empty, "default" (the defaults profile) or the
// reserved name, letter case ignored. The opener puts "Untitled" into the
// field, sets `reservedName`, runs the dialog and on OK takes the field's
// text; what is done with the name is the opener's business.
#pragma once

#include "ui_dlgProfile.h"

#include <QDialog>
#include <QString>

class ProfileDialog : public QDialog, public Ui::dlgProfile {
    Q_OBJECT
public:
    explicit ProfileDialog(QWidget* parent = nullptr);

    // A second name refused besides "default" (the message-table text of the
    // profile list's "Custom" entry); empty until the opener sets it.
    QString reservedName;

private slots:
    // Connected by name to editProfile's textChanged.
    void on_editProfile_textChanged(QString text);
};
