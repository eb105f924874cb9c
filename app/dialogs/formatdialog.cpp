#include "formatdialog.h"

#include <QDir>
#include <QFileDialog>

namespace {

const char* const kDigitItems[] = {"1", "01", "001", "0001", "00001", "000001"};

} // namespace

FormatDialog::FormatDialog(QWidget* parent)
    : QDialog(parent), now([] { return QDateTime::currentDateTime(); })
{
    setupUi(this);
    // As tall as its rows and buttons need: the form's height would leave an
    // empty band above the buttons where the font is smaller.
    resize(width(), sizeHint().height());
    for (const char* item : kDigitItems)
        comboDigitals->addItem(QLatin1String(item));
    comboDigitals->setCurrentIndex(0);
    // Connected after the list is filled: construction refreshes nothing.
    connect(comboDigitals, &QComboBox::currentIndexChanged, this, &FormatDialog::updateExample);
    connect(editName, &QLineEdit::textChanged, this, &FormatDialog::updateExample);
    connect(buttonBrowse, &QPushButton::clicked, this, &FormatDialog::onBrowser);
}

void FormatDialog::setClock(std::function<QDateTime()> clock)
{
    now = std::move(clock);
}

void FormatDialog::initialize(QString folder, QString nameTemplate, int digitsIndex, int existIndex)
{
    editPath->setText(folder);
    editPath->setCursorPosition(0);
    editName->setText(nameTemplate);
    comboDigitals->setCurrentIndex(digitsIndex);
    comboExist->setCurrentIndex(existIndex);
    // Also when neither change signal fired (the form's own template and one
    // digit): the example must be the template's, not the form's text.
    updateExample();
}

void FormatDialog::getResult(QString* folder, QString* nameTemplate, QString* example,
                             int* digitsIndex, int* existIndex)
{
    *folder = editPath->text();
    *nameTemplate = editName->text();
    *example = labelText->text();
    *digitsIndex = comboDigitals->currentIndex();
    *existIndex = comboExist->currentIndex();
}

void FormatDialog::updateExample()
{
    QString name = editName->text();
    commonFun.updateExample(name, 1, digitsCount(), now());
    labelText->setText(name);
    getCurrentDateTime();
}

FormatDialog::Legend FormatDialog::legendValues(const QDateTime& now, int digits)
{
    // The legend shows each token as the template expansion writes it.
    Legend legend{QStringLiteral("%YYYYMMDD\n%YYYY\n%YY\n%MM\n%MMM\n%DD"),
                  QStringLiteral("%HHNNSS\n%HH\n%NN\n%SS\n%Seq\n")};
    CCommonFun::updateExample(legend.dateValues, 1, digits, now);
    CCommonFun::updateExample(legend.timeValues, 1, digits, now);
    return legend;
}

void FormatDialog::getCurrentDateTime()
{
    const Legend legend = legendValues(now(), digitsCount());
    labelDateValue->setText(legend.dateValues);
    labelTimeValue->setText(legend.timeValues);
}

void FormatDialog::onBrowser()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, tr("Choice saving directory"), editPath->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!folder.isEmpty())
        editPath->setText(QDir::toNativeSeparators(folder));
    // The start of a long path stays in sight.
    editPath->setCursorPosition(0);
}
