// The program QuenmarScan: the main window "Pagemoor" on the scanner that
// its start-up binds. It takes no arguments of its own.
#include "appglobals.h"
#include "scanmain.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    // Before anything can write a file (the sound system does at start).
    ignoreFileSizeSignal();
    QApplication app(argc, argv);
    ScanMain window;
    window.setWindowTitle(QStringLiteral("Pagemoor"));
    window.setWindowIcon(QIcon());
    // The user chose Exit with no scanner bound: nothing is shown.
    if (!window.Initialize())
        return 0;
    window.show();
    return app.exec();
}
