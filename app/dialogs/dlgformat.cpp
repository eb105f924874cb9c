/*
 * Builds the form in code and keeps the example label in step with the template. Edits to the name
 * or the digits choice reach updateExample through signals, and initialize runs it once more by
 * hand. getResult only copies what the widgets show, so the example it returns is the label's last
 * text, not a fresh expansion.
 */
#include "dlgformat.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

FormatDialog::FormatDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgNameFormat"));
    setWindowModality(Qt::WindowModal);
    resize(679, 332);
    setWindowTitle(QStringLiteral("Image Name Format"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    labelPath = new QLabel(QStringLiteral("Path:"), this);
    editPath = new QLineEdit(this);
    buttonBrowse = new QPushButton(QStringLiteral("Browse..."), this);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(editPath);
    pathRow->addWidget(buttonBrowse);
    form->addRow(labelPath, pathRow);
    labelNameFormat = new QLabel(QStringLiteral("Image Name:"), this);
    editName = new QLineEdit(QStringLiteral("Image-%Seq"), this);
    form->addRow(labelNameFormat, editName);
    labelSequenceDigitals = new QLabel(QStringLiteral("Sequence Digits:"), this);
    comboDigitals = new QComboBox(this);
    // The order matters because the index plus one is taken as the digit count: "001" at index 2
    // means three digits.
    comboDigitals->addItems({QStringLiteral("1"), QStringLiteral("01"), QStringLiteral("001"),
                             QStringLiteral("0001"), QStringLiteral("00001"),
                             QStringLiteral("000001")});
    form->addRow(labelSequenceDigitals, comboDigitals);
    labelExample = new QLabel(QStringLiteral("Example:"), this);
    labelText = new QLabel(QStringLiteral("Image-001"), this);
    form->addRow(labelExample, labelText);
    labelExisted = new QLabel(QStringLiteral("When file names are the same:"), this);
    comboExist = new QComboBox(this);
    form->addRow(labelExisted, comboExist);
    layout->addLayout(form);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttonBox);
    const std::pair<QObject*, const char*> names[] = {
        {labelPath, "labelPath"}, {editPath, "editPath"}, {buttonBrowse, "buttonBrowse"},
        {labelNameFormat, "labelNameFormat"}, {editName, "editName"},
        {labelSequenceDigitals, "labelSequenceDigitals"}, {comboDigitals, "comboDigitals"},
        {labelExample, "labelExample"}, {labelText, "labelText"}, {labelExisted, "labelExisted"},
        {comboExist, "comboExist"}, {buttonBox, "buttonBox"}};
    for (const auto& [object, name] : names)
        object->setObjectName(QLatin1String(name));
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the widgets have their first values, so construction triggers no expansion
    // and the label keeps its fixed "Image-001" until initialize runs.
    connect(editName, &QLineEdit::textChanged, this, &FormatDialog::updateExample);
    connect(comboDigitals, &QComboBox::currentIndexChanged, this, &FormatDialog::updateExample);
    connect(buttonBrowse, &QPushButton::clicked, this, &FormatDialog::onBrowser);
}

void FormatDialog::initialize(QString path, QString nameFormat, int digitsIndex, int existIndex)
{
    editPath->setText(path);
    editName->setText(nameFormat);
    comboDigitals->setCurrentIndex(digitsIndex);
    // The entries must already be in the list: on an empty combo box the index stays -1, and
    // getResult would hand back -1.
    comboExist->setCurrentIndex(existIndex);
    // The setters above signal only when a value changes, so this call covers values equal to
    // those already shown.
    updateExample();
}

void FormatDialog::getResult(QString* path, QString* nameFormat, QString* example,
                             int* digitsIndex, int* existIndex)
{
    *path = editPath->text();
    *nameFormat = editName->text();
    *example = labelText->text();
    *digitsIndex = comboDigitals->currentIndex();
    *existIndex = comboExist->currentIndex();
}

void FormatDialog::updateExample()
{
    QString name = editName->text();
    // Expands the local copy in place, so the template in editName stays as typed. The number is
    // 1, and index 0 gives one digit, index 5 gives six.
    commonFun.updateExample(name, 1, comboDigitals->currentIndex() + 1);
    labelText->setText(name);
}

void FormatDialog::onBrowser()
{
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Choice saving directory"), editPath->text(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // An empty string means the user cancelled; the path then stays as it was.
    if (!folder.isEmpty())
        editPath->setText(QDir::toNativeSeparators(folder));
}
