// The image-name format dialog on a fixed clock: the example for a table of
// templates and digit counts, the token legend, what construction and
// initialize show, and the five results read back.
#include "formatdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Saturday 14 March 2026, 15:30:07.
const QDateTime kNow(QDate(2026, 3, 14), QTime(15, 30, 7));

class FormatDialogTest : public ::testing::Test {
protected:
    FormatDialogTest() { dialog.setClock([] { return kNow; }); }
    FormatDialog dialog;
};

TEST_F(FormatDialogTest, NewDialogShowsTheFormsTextsAndRefreshesNothing)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Image Name Format"));
    EXPECT_EQ(dialog.editName->text(), QStringLiteral("Image-%Seq"));
    EXPECT_EQ(dialog.comboDigitals->currentText(), QStringLiteral("1"));
    EXPECT_EQ(dialog.comboDigitals->count(), 6);
    EXPECT_EQ(dialog.comboDigitals->itemText(5), QStringLiteral("000001"));
    EXPECT_EQ(dialog.labelText->text(), QStringLiteral("Image-001"));
    EXPECT_EQ(dialog.labelDateValue->text(), QStringLiteral("20101101\n2010\n10\n11\nNOV\n01"));
    EXPECT_EQ(dialog.labelTimeValue->text(), QStringLiteral("110130\n11\n01\n30\n001"));
    EXPECT_EQ(dialog.comboExist->count(), 0);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
}

struct ExampleCase {
    const char* name;
    int digitsIndex;
    const char* example;
};

TEST_F(FormatDialogTest, ExampleOfATableOfTemplates)
{
    const ExampleCase cases[] = {
        {"Image-%Seq", 2, "Image-001"},
        {"Image-%Seq", 0, "Image-1"},
        {"Image-%Seq", 5, "Image-000001"},
        {"%YYYYMMDD_%Seq", 3, "20260314_0001"},
        {"%YYYY-%MM-%DD", 0, "2026-03-14"},
        {"%YY%MMM%DD", 0, "26MAR14"},
        {"%HHNNSS", 0, "153007"},
        {"%HH.%NN.%SS", 0, "15.30.07"},
        {"%seq %yyyy %Mmm", 0, "%seq %yyyy %Mmm"},   // tokens match case
        {"Scan %Other", 0, "Scan %Other"},
        {"Scan", 0, "Scan"},
        {"", 0, ""},
    };
    for (const ExampleCase& c : cases) {
        dialog.editName->setText(QString::fromUtf8(c.name));
        dialog.comboDigitals->setCurrentIndex(c.digitsIndex);
        EXPECT_EQ(dialog.labelText->text(), QString::fromUtf8(c.example)) << c.name << " " << c.digitsIndex;
    }
}

TEST_F(FormatDialogTest, LegendShowsTodaysValuesAndTheSequenceExample)
{
    dialog.comboDigitals->setCurrentIndex(2);
    EXPECT_EQ(dialog.labelDateValue->text(), QStringLiteral("20260314\n2026\n26\n03\nMAR\n14"));
    EXPECT_EQ(dialog.labelTimeValue->text(), QStringLiteral("153007\n15\n30\n07\n001\n"));
    const FormatDialog::Legend morning =
        FormatDialog::legendValues(QDateTime(QDate(2027, 12, 1), QTime(9, 5, 0)), 6);
    EXPECT_EQ(morning.dateValues, QStringLiteral("20271201\n2027\n27\n12\nDEC\n01"));
    EXPECT_EQ(morning.timeValues, QStringLiteral("090500\n09\n05\n00\n000001\n"));
}

TEST_F(FormatDialogTest, InitializeShowsTheGivenValuesAndTheirExample)
{
    dialog.comboExist->addItems({QStringLiteral("Increase"), QStringLiteral("Overwrite"), QStringLiteral("Ask")});
    const QString folder = QStringLiteral("/home/user/Documents/a/rather/long/folder/of/scans");
    dialog.initialize(folder, QStringLiteral("Doc_%Seq"), 1, 2);
    EXPECT_EQ(dialog.editPath->text(), folder);
    EXPECT_EQ(dialog.editPath->cursorPosition(), 0);
    EXPECT_EQ(dialog.labelText->text(), QStringLiteral("Doc_01"));
    EXPECT_EQ(dialog.comboExist->currentIndex(), 2);

    QString path, name, example;
    int digits = -1, exist = -1;
    dialog.getResult(&path, &name, &example, &digits, &exist);
    EXPECT_EQ(path, folder);
    EXPECT_EQ(name, QStringLiteral("Doc_%Seq"));
    EXPECT_EQ(example, QStringLiteral("Doc_01"));
    EXPECT_EQ(digits, 1);
    EXPECT_EQ(exist, 2);
}

TEST_F(FormatDialogTest, InitializeWithTheFormsOwnTemplateStillExpandsIt)
{
    // Neither change signal fires here; the example must still be the
    // template's with one digit, not the form's "Image-001".
    dialog.initialize(QStringLiteral("/scans"), QStringLiteral("Image-%Seq"), 0, 0);
    EXPECT_EQ(dialog.labelText->text(), QStringLiteral("Image-1"));
    EXPECT_EQ(dialog.labelTimeValue->text(), QStringLiteral("153007\n15\n30\n07\n1\n"));
}

// Answers the folder chooser that Browse... opens: `answer` is tried on it
// every few milliseconds until it returns true (it acted). The chooser fills
// its folder list in the background, so an answer waits for what it needs;
// a chooser that never gets there is closed after thirty seconds and
// `answered` stays false.
void answerChooser(std::function<bool(QFileDialog*)> answer, bool* answered)
{
    *answered = false;
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, answer, answered] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!chooser)
            return;
        *answered = answer(chooser);
        if (!*answered && clock->elapsed() < 30000)
            return;
        if (!*answered)
            chooser->reject();
        timer->stop();
        timer->deleteLater();
        delete clock;
    });
    timer->start(10);
}

// Picks `folder` in the chooser's list as a user clicks it, once the list
// holds it, and accepts when the chooser would hand back that folder. (A
// name given with selectFile() is not typed into the name field while that
// field has the focus, which it gets when the chooser's window becomes
// active: the chooser then hands back the folder it shows, the parent.)
bool chooseFolder(QFileDialog* chooser, const QString& folder)
{
    auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
    auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
    if (!model)
        return false;
    const QModelIndex entry = model->index(folder);
    if (!entry.isValid() || entry.parent() != list->rootIndex())
        return false;
    list->selectionModel()->select(entry, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (chooser->selectedFiles() != QStringList{folder})
        return false;
    QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
    return true;
}

TEST_F(FormatDialogTest, BrowseTakesTheChosenFolderAndCancelKeepsTheText)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString chosen = QDir(root.path()).absoluteFilePath(QStringLiteral("scans"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    dialog.initialize(root.path(), QStringLiteral("Image-%Seq"), 0, 0);

    bool answered = false;
    answerChooser(
        [](QFileDialog* chooser) {
            chooser->reject();
            return true;
        },
        &answered);
    dialog.editPath->setCursorPosition(5);
    dialog.buttonBrowse->click();
    EXPECT_EQ(dialog.editPath->text(), root.path());
    EXPECT_EQ(dialog.editPath->cursorPosition(), 0);

    answerChooser([&chosen](QFileDialog* chooser) { return chooseFolder(chooser, chosen); }, &answered);
    dialog.buttonBrowse->click();
    ASSERT_TRUE(answered) << "the chooser never listed the folder";
    EXPECT_EQ(QDir::fromNativeSeparators(dialog.editPath->text()), chosen);
    EXPECT_EQ(dialog.editPath->cursorPosition(), 0);
}

} // namespace
