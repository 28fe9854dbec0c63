#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "KitTestSupport.h"
#include "Mvvm/Qml/Dialog.h"

namespace Mvvm
{
namespace Qml
{
namespace
{

using Gui::test::ModalAnswer;

QVariantMap button(const QString& text, int role)
{
    return {{"text", text}, {"role", role}};
}

// Clicks the button with this text and records what the box showed.
struct BoxAnswer
{
    explicit BoxAnswer(const QString& text = QString()) : click(text) {}

    QString click;
    QString title;
    QString defaultText;
    QStringList texts;
    bool iconless = false;

    void operator()(QWidget* widget)
    {
        auto* box = qobject_cast<QMessageBox*>(widget);
        ASSERT_TRUE(box);
        title = box->windowTitle();
        defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
        for (QAbstractButton* b : box->buttons())
            texts << b->text();
        iconless = box->iconPixmap().isNull();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == click || click.isEmpty())
            {
                b->click();
                return;
            }
    }
};

TEST(MessageDialog, ReturnsTheIndexOfTheClickedButton)
{
    const Dialog dialog;
    const QVariantList buttons{button("Remove All", Dialog::AcceptButton),
                               button("Cancel", Dialog::RejectButton)};
    for (const auto& c : {std::make_pair(QString("Remove All"), 0), std::make_pair(QString("Cancel"), 1)})
    {
        BoxAnswer seen(c.first);
        ModalAnswer answer([&seen](QWidget* w) { seen(w); });
        EXPECT_EQ(c.second, dialog.showMessageDialog("Remove every recent location?", Dialog::QuestionIcon,
                                                     QString(), buttons, 0));
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ("Remove All", seen.defaultText);
        // No caption: the application's name.
        EXPECT_EQ("kit-tests", seen.title);
    }
}

TEST(MessageDialog, OutOfRangeIndexesAndNoButtons)
{
    const Dialog dialog;
    BoxAnswer seen("Yes");
    ModalAnswer answer([&seen](QWidget* w) { seen(w); });
    EXPECT_EQ(0, dialog.showMessageDialog(
                     "Continue?", Dialog::WarningIcon, "Caption",
                     {button("Yes", Dialog::AcceptButton), button("No", Dialog::DestructiveButton)}, 2, 5));
    EXPECT_TRUE(seen.defaultText.isEmpty());
    EXPECT_EQ("Caption", seen.title);

    // The toolkit's own OK button is none of the caller's.
    BoxAnswer ok;
    ModalAnswer okAnswer([&ok](QWidget* w) { ok(w); });
    EXPECT_EQ(-1, dialog.showMessageDialog("Done"));
    EXPECT_EQ(1, ok.texts.size());
}

TEST(MessageDialog, ExtraWithoutAPictureLeavesNoIcon)
{
    const Dialog dialog;
    QObject extra;
    extra.setProperty("iconSource", "/no/such/picture.png");
    BoxAnswer seen("OK");
    ModalAnswer answer([&seen](QWidget* w) { seen(w); });
    dialog.showMessageDialog("Text", Dialog::CriticalIcon, QString(), {button("OK", 0)}, -1, -1, QString(),
                             QString(), &extra);
    EXPECT_TRUE(seen.iconless);
}

// A box that the answered one opens itself fails the test at once and is
// closed, instead of waiting for an answer nobody gives.
TEST(ModalAnswerTest, AFurtherModalWindowFailsAtOnce)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ModalAnswer answer(
                [](QWidget* first)
                {
                    QMessageBox second(QMessageBox::Warning, "Second", "not expected");
                    second.exec();
                    static_cast<QDialog*>(first)->reject();
                });
            QMessageBox first(QMessageBox::Question, "First", "expected");
            first.exec();
            EXPECT_TRUE(answer.answered());
        },
        "a further modal window: QMessageBox \"Second\": not expected");
}

// Folders for the file dialogs, and clean settings.
class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        for (const char* name : {"docs", "pics", "out", "work"})
            QDir(root_.path()).mkpath(name);
        for (const char* name : {"pics/a.jpg", "pics/b.jpg", "pics/c.jpg"})
        {
            QFile file(path(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    void TearDown() override
    {
        QSettings settings;
        settings.remove("Dialog");
    }

    QString path(const QString& name) const { return QDir(root_.path()).filePath(name); }
    QString canonical(const QString& name) const { return QDir(path(name)).canonicalPath(); }

    QTemporaryDir root_;
};

// Answers a file dialog: records where it started, then types the files
// into its name field as a user does and accepts once the dialog reads them
// (nothing: cancels).
struct FileAnswer
{
    explicit FileAnswer(const QStringList& files = QStringList()) : choose(files) {}

    QStringList choose;
    QString startedIn;
    QString startName;
    QString title;

    void operator()(QWidget* widget)
    {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (!dialog)
        {
            ADD_FAILURE() << "not a file dialog: " << widget->metaObject()->className();
            widget->close();
            return;
        }
        startedIn = dialog->directory().canonicalPath();
        title = dialog->windowTitle();
        const QStringList selected = dialog->selectedFiles();
        startName = selected.isEmpty() ? QString() : QFileInfo(selected.first()).fileName();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (choose.isEmpty() || !name)
        {
            EXPECT_TRUE(name) << "the file dialog has no name field";
            dialog->reject();
            return;
        }
        QStringList expected;
        for (const QString& file : choose)
            expected << QFileInfo(file).absoluteFilePath();
        if (choose.size() == 1)
        {
            name->setText(expected.first());
        }
        else
        {
            QStringList names;
            for (const QString& file : choose)
                names << '"' + QFileInfo(file).fileName() + '"';
            dialog->setDirectory(QFileInfo(choose.first()).absolutePath());
            name->setText(names.join(' '));
        }
        QStringList read;
        for (const QString& file : dialog->selectedFiles())
            read << QFileInfo(file).absoluteFilePath();
        if (read != expected)
        {
            ADD_FAILURE() << "the file dialog reads " << read.join(", ").toStdString() << " for "
                          << expected.join(", ").toStdString();
            dialog->reject();
            return;
        }
        // QFileDialog's override is protected; the dialog's own check runs.
        static_cast<QDialog*>(dialog)->accept();
    }
};

TEST_F(FileDialogTest, OpenDialogRemembersTheFolderOfTheFirstFile)
{
    const Dialog dialog(path("docs"));
    FileAnswer first({path("pics/b.jpg")});
    {
        ModalAnswer answer([&first](QWidget* w) { first(w); });
        EXPECT_EQ(QStringList({path("pics/b.jpg")}), dialog.showOpenDialog(true, "Image files (*.jpg)"));
    }
    EXPECT_EQ(canonical("docs"), first.startedIn);
    EXPECT_EQ("kit-tests", first.title);
    EXPECT_EQ(canonical("pics"), dialog.openDialogDirectory());

    FileAnswer several({path("pics/a.jpg"), path("pics/c.jpg")});
    ModalAnswer answer([&several](QWidget* w) { several(w); });
    const QStringList chosen = dialog.showOpenDialog(false, "Image files (*.jpg)");
    EXPECT_EQ(2, chosen.size());
    EXPECT_EQ(canonical("pics"), several.startedIn);

    // Cancelling returns nothing and keeps the folder.
    FileAnswer cancel;
    ModalAnswer cancelAnswer([&cancel](QWidget* w) { cancel(w); });
    EXPECT_TRUE(dialog.showOpenDialog(true, QString(), path("out"), "Pick").isEmpty());
    EXPECT_EQ(canonical("out"), cancel.startedIn);
    EXPECT_EQ("Pick", cancel.title);
    EXPECT_EQ(canonical("pics"), dialog.openDialogDirectory());
}

TEST_F(FileDialogTest, SaveDialogStartsWithTheFileNameInTheRememberedFolder)
{
    const Dialog dialog(path("docs"));
    FileAnswer save({path("out/new.txt")});
    {
        ModalAnswer answer([&save](QWidget* w) { save(w); });
        EXPECT_EQ(path("out/new.txt"),
                  dialog.showSaveDialog("Text (*.txt)", QString(), QString(), "report.txt"));
    }
    EXPECT_EQ(canonical("docs"), save.startedIn);
    EXPECT_EQ("report.txt", save.startName);
    EXPECT_EQ(canonical("out"), dialog.saveDialogDirectory());

    FileAnswer next;
    ModalAnswer answer([&next](QWidget* w) { next(w); });
    dialog.showSaveDialog("Text (*.txt)", QString(), QString(), "report.txt");
    EXPECT_EQ(canonical("out"), next.startedIn);
}

TEST_F(FileDialogTest, DirectoriesReachTheSettingsPerSuffixWhenTheHostGoes)
{
    {
        const Dialog dialog(path("docs"), "Posts");
        FileAnswer choose({path("work")});
        ModalAnswer answer([&choose](QWidget* w) { choose(w); });
        EXPECT_EQ(path("work"), dialog.showDirectoryDialog());
        EXPECT_EQ(canonical("docs"), choose.startedIn);
        EXPECT_FALSE(QSettings().contains("Dialog/dirDialogDirectoryPosts"));
    }
    EXPECT_EQ(canonical("work"), QSettings().value("Dialog/dirDialogDirectoryPosts").toString());
    EXPECT_FALSE(QSettings().contains("Dialog/dirDialogDirectory"));

    const Dialog again(path("docs"), "Posts");
    const Dialog other(path("docs"), "Stories");
    EXPECT_EQ(canonical("work"), again.dirDialogDirectory());
    EXPECT_EQ(path("docs"), other.dirDialogDirectory());
    FileAnswer next;
    ModalAnswer answer([&next](QWidget* w) { next(w); });
    again.showDirectoryDialog();
    EXPECT_EQ(canonical("work"), next.startedIn);
}

// Nothing remembered, or a remembered folder gone: the pictures folder that
// the user's XDG folders name, else home; never a folder that is not there.
TEST_F(FileDialogTest, WithoutAnExistingRememberedFolderTheDialogOpensInPicturesElseHome)
{
    const QByteArray home = qgetenv("HOME");
    const QString userDirs =
        QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))).filePath("user-dirs.dirs");
    QDir(root_.path()).mkpath("home");
    qputenv("HOME", QFile::encodeName(path("home")));
    const auto namePictures = [&](const QString& folder)
    {
        QFile file(userDirs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("XDG_PICTURES_DIR=\"" + folder + "\"\n").toUtf8());
    };
    const struct
    {
        const char* name;
        QString remembered; // for the open and the save dialog
        QString pictures;   // named in user-dirs.dirs; empty: no such file
        QString expected;
    } cases[] = {
        {"nothing remembered, pictures named", QString(), path("pics"), canonical("pics")},
        {"remembered folder gone", path("gone"), path("pics"), canonical("pics")},
        {"remembered folder there", path("work"), path("pics"), canonical("work")},
        {"named pictures folder missing", QString(), path("no-pictures"), canonical("home")},
        {"no XDG folders, no ~/Pictures", path("gone"), QString(), canonical("home")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QSettings().remove("Dialog");
        if (!c.remembered.isEmpty())
            for (const char* key : {"Dialog/openDialogDirectory", "Dialog/saveDialogDirectory"})
                QSettings().setValue(key, c.remembered);
        QFile::remove(userDirs);
        if (!c.pictures.isEmpty())
            namePictures(c.pictures);
        {
            const Dialog dialog;
            FileAnswer open;
            {
                ModalAnswer answer([&open](QWidget* w) { open(w); });
                EXPECT_TRUE(dialog.showOpenDialog().isEmpty());
            }
            EXPECT_EQ(c.expected, open.startedIn);
            FileAnswer save;
            ModalAnswer answer([&save](QWidget* w) { save(w); });
            dialog.showSaveDialog(QString(), QString(), QString(), "x.jpg");
            EXPECT_EQ(c.expected, save.startedIn);
        }
        // A folder the user never chose is not written back as if chosen.
        for (const char* key : {"Dialog/openDialogDirectory", "Dialog/saveDialogDirectory"})
            EXPECT_EQ(c.remembered, QSettings().value(key).toString()) << key;
    }
    QFile::remove(userDirs);
    qputenv("HOME", home);
}

} // namespace
} // namespace Qml
} // namespace Mvvm
