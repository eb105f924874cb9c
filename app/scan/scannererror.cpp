/*
 * Builds the text for an error code by searching the message lines for the code's key and putting
 * what it finds below the code itself.
 */
#include "scannererror.h"

QString messageTableText(int32_t code, const QStringList& lines)
{
    // The closing equals sign keeps code 201 from matching the line of code 2010.
    const QString key = QStringLiteral("Err%1=").arg(code);
    for (const QString& line : lines) {
        if (line.contains(key)) {
            QString text = line;
            return text.remove(key);
        }
    }
    return QString();
}

QString scannerErrorText(int32_t code, const QStringList& lines)
{
    return QStringLiteral("%1\n\n%2")
        .arg(QString::asprintf("Error code:%ld", static_cast<long>(code)),
             messageTableText(code, lines));
}
