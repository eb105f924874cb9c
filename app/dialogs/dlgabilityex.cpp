/*
 * Shows the scanner's model, firmware version, serial field and largest scan sizes as plain text
 * in a read-only box. The constructor builds the box, and initialize keeps both records and
 * replaces the whole text, so a later call leaves nothing of the earlier one.
 */
#include "dlgabilityex.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>


namespace {

// A fixed text field of a record: Latin-1, up to its first zero byte and at
// most its width.
template <size_t N>
QString fieldText(const char (&field)[N])
{
    return QString::fromLatin1(field, static_cast<qsizetype>(qstrnlen(field, N)));
}

} // namespace

AbilityExDialog::AbilityExDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgAbilityEx"));
    setWindowTitle(QStringLiteral("ScannerAbilityEx"));
    resize(667, 510);
    auto* layout = new QVBoxLayout(this);
    text = new QPlainTextEdit(this);
    text->setReadOnly(true);
    layout->addWidget(text);
}

void AbilityExDialog::initialize(SCANNERABILITYEX ability, NVMDATA nvram)
{
    abilityEx = ability;
    nvmData = nvram;
    const uint16_t adfWidth = ability.ADFMaxWidth;
    const uint16_t adfLength = ability.ADFMaxLength;
    const uint16_t flatbedWidth = ability.FlatbedMaxWidth;
    const uint16_t flatbedLength = ability.FlatbedMaxLength;
    // The first arg call fills %1 to %3 together; each later one fills the lowest marker left, so
    // the calls must keep the order of %4 to %7.
    text->setPlainText(QStringLiteral("ModelName: %1\nFirmwareVersion: %2\nSN: %3\n"
                                      "ADFMaxWidth: %4\nADFMaxLength: %5\n"
                                      "FlatbedMaxWidth: %6\nFlatbedMaxLength: %7\n")
                           .arg(fieldText(ability.ModelName), fieldText(ability.FirmwareVersion),
                                fieldText(nvram.SN))
                           .arg(adfWidth)
                           .arg(adfLength)
                           .arg(flatbedWidth)
                           .arg(flatbedLength));
}
