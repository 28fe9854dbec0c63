/*
 * Drives the update offer, the progress dialog and the message box as a user would, and checks
 * texts, geometry, signals and return values. The tests find widgets by object name, so those
 * names are part of what the dialogs must keep. Tables of cases feed the release-notes HTML, the
 * progress phases and the message box, with SCOPED_TRACE naming the failing case. The last test
 * checks little and saves pictures instead, and is skipped unless its environment variable names a
 * folder.
 */
#include "SoftwareUpdate/UpdateView.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "DialogSupport.h"
#include "SoftwareUpdate/DownloadView.h"
#include "SoftwareUpdate/VqMessageBox.h"

namespace SoftwareUpdate
{
namespace
{

// A complete offer in which link and url differ, so a test can tell which of the two a signal
// carries. The manual flag keeps its default, for which the form test expects the " Install Update
// " caption.
Patch makePatch(const QString& version = "2.1.0")
{
    Patch patch;
    patch.version = version;
    patch.link = "https://maker.test/download";
    patch.url = "https://maker.test/package.7z";
    patch.descriptions = QStringList{"<p>First note</p>", "<p>Second note</p>"};
    patch.minimumSystemVersion = "5.10";
    return patch;
}

// Searches the whole tree below parent, so a widget may move between layouts without breaking a
// test. EXPECT is used because ASSERT cannot return from a function that has a result; the missing
// name is thus reported from here.
template <class T> T* child(QObject* parent, const char* name)
{
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

TEST(UpdateViewTest, FormShowsTheOfferWithShortVersions)
{
    UpdateView view("Tandrel Scheduler", "1.0.1.370", makePatch("2.1.0"));
    EXPECT_EQ(view.objectName(), "UpdateView");
    EXPECT_EQ(view.windowTitle(), "Software Update");
    EXPECT_EQ(view.width(), 620);
    EXPECT_TRUE(view.windowFlags() & Qt::CustomizeWindowHint);
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(view.minimumSize(), view.maximumSize());

    auto* grid = qobject_cast<QGridLayout*>(view.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->objectName(), "gridLayout");
    EXPECT_EQ(grid->contentsMargins(), QMargins(20, 16, 20, 20));
    EXPECT_EQ(grid->horizontalSpacing(), 0);
    EXPECT_EQ(grid->verticalSpacing(), 0);
    EXPECT_EQ(grid->rowCount(), 11);

    auto* title = child<QLabel>(&view, "titleLabel");
    EXPECT_EQ(title->text(), "A new version of Tandrel Scheduler is available!");
    // 75 is QFont::Bold on Qt 5's weight scale.
    EXPECT_EQ(title->font().weight(), 75);
    EXPECT_EQ(child<QLabel>(&view, "releaseNotesLabel")->font().weight(), 75);
    EXPECT_EQ(child<QLabel>(&view, "descriptionLabel")->text(),
              QString::fromUtf8("Tandrel Scheduler 2.1 is now available\u2014you have 1.0.1. "
                                "Would you like to download it now?"));
    EXPECT_EQ(child<QLabel>(&view, "releaseNotesLabel")->text(), "Release Notes:");
    EXPECT_EQ(child<QPushButton>(&view, "skipButton")->text(), " Skip This Version ");
    EXPECT_EQ(child<QPushButton>(&view, "laterButton")->text(), " Remind Me Later ");
    auto* action = child<QPushButton>(&view, "actionButton");
    EXPECT_EQ(action->text(), " Install Update ");
    EXPECT_TRUE(action->isDefault());
    EXPECT_EQ(view.autoUpdateBox()->text(), "Automatically download and install updates in the future");
    // The spacer is checked through its own accessor because a layout spacer is no QObject and
    // child() cannot find it.
    EXPECT_EQ(view.autoUpdateBoxSpacer()->sizeHint(), QSize(10, 6));

    auto* notes = child<QTextEdit>(&view, "releaseNotes");
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_TRUE(notes->tabChangesFocus());
    EXPECT_EQ(notes->minimumSize(), QSize(460, 160));
    EXPECT_EQ(notes->maximumHeight(), 300);
    const QString plain = notes->toPlainText();
    EXPECT_TRUE(plain.contains("Requires Linux 5.10 or higher")) << plain.toStdString();
    EXPECT_LT(plain.indexOf("First note"), plain.indexOf("Second note"));

    // The message-box icon takes the logo's place, 64 px drawn into 60.
    auto* logo = child<QLabel>(&view, "logoLabel");
    EXPECT_EQ(logo->pixmap(Qt::ReturnByValue).size(), QSize(64, 64));
    EXPECT_EQ(logo->size(), QSize(60, 60));

    // Tab order: notes, skip, later, action.
    QStringList order;
    // The focus chain is a ring through all the window's widgets, labels included, so the walk
    // keeps those that accept Tab and stops when it is back at the notes. The test comes at the
    // end of the loop because the starting widget is also the stopping one.
    QWidget* widget = notes;
    do
    {
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != notes);
    EXPECT_EQ(order.join(' ').toStdString(),
              "releaseNotes skipButton laterButton actionButton autoUpdateBox");
}

TEST(UpdateViewTest, ReleaseNotesBandFollowsTheBackground)
{
    // Each case lists fragments the HTML must and must not contain. The pair at lightness 100 and
    // 99 pins the switch between the light and dark band colours: 100 is still light, 99 already
    // dark. Without a minimum system version there is no band, and with no notes either the result
    // is an empty string.
    const struct
    {
        const char* name;
        QString minimumSystem;
        QStringList descriptions;
        int lightness;
        QStringList present;
        QStringList absent;
    } cases[] = {
        {"nothing to show", "", {}, 200, {}, {"<table"}},
        {"notes only",
         "",
         {"<p>a</p>", "<p>b</p>"},
         200,
         {"<p>a</p><table width=100% height=12>"},
         {"Requires"}},
        {"light at 100",
         "5.10",
         {},
         100,
         {"#fffbf1", "#fff0d4", "Requires Linux 5.10 or higher", "font-size: 13pt"},
         {"#00040E"}},
        {"dark below 100", "5.10", {}, 99, {"#00040E", "#000F2B"}, {"#fffbf1"}},
        // The feed's text is not a template: its "%4" stays as written.
        {"placeholder in the feed",
         "%4 and %2",
         {},
         200,
         {"Requires Linux %4 and %2 or higher"},
         {"#fff0d4 and"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Patch patch;
        patch.minimumSystemVersion = c.minimumSystem;
        patch.descriptions = c.descriptions;
        // With hue and saturation at zero the colour is a grey whose lightness is exactly the
        // case's value. The last argument is the font size, which the "light at 100" case looks
        // for as "font-size: 13pt".
        const QString html = UpdateView::releaseNotesHtml(patch, QColor::fromHsl(0, 0, c.lightness), 13);
        if (c.minimumSystem.isEmpty() && c.descriptions.isEmpty())
        {
            EXPECT_TRUE(html.isEmpty());
        }
        for (const QString& text : c.present)
            EXPECT_TRUE(html.contains(text)) << text.toStdString() << "\n" << html.toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(html.contains(text)) << text.toStdString();
        // The requirement band opens the HTML whenever a minimum version is given.
        if (!c.minimumSystem.isEmpty())
        {
            EXPECT_TRUE(html.startsWith("<table width=100% style=\"background-color: "));
        }
    }
}

// Each button only emits its signal and leaves the dialog open, while Escape hides it and emits
// none of the three. Both kinds of offer run through the same steps, since manual changes only the
// action button's caption and the first argument of installSelected.
TEST(UpdateViewTest, ButtonsReportTheChoiceAndEscapeOnlyHides)
{
    for (const bool manual : {false, true})
    {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        Patch patch = makePatch();
        patch.manual = manual;
        UpdateView view("Tandrel Scheduler", "1.0.1.370", patch);
        QSignalSpy install(&view, &UpdateView::installSelected);
        QSignalSpy skip(&view, &UpdateView::skipSelected);
        QSignalSpy later(&view, &UpdateView::laterSelected);
        view.show();

        auto* action = child<QPushButton>(&view, "actionButton");
        EXPECT_EQ(action->text(), manual ? " Download Update " : " Install Update ");
        action->click();
        ASSERT_EQ(install.size(), 1);
        EXPECT_EQ(install[0][0].toBool(), manual);
        // The signal carries the patch's link, not the package url, for automatic offers as well
        // as manual ones.
        EXPECT_EQ(install[0][1].toString(), "https://maker.test/download");
        child<QPushButton>(&view, "skipButton")->click();
        child<QPushButton>(&view, "laterButton")->click();
        EXPECT_EQ(skip.size(), 1);
        EXPECT_EQ(later.size(), 1);
        EXPECT_TRUE(view.isVisible()) << "the controller closes it";

        QTest::keyClick(&view, Qt::Key_Escape);
        EXPECT_FALSE(view.isVisible());
        // One signal from each button makes three. A total still at three after Escape shows that
        // hiding the dialog counts as no choice, not even as "later".
        EXPECT_EQ(install.size() + skip.size() + later.size(), 3);
    }
}

// One row of the phase table: enter puts the view into the phase, and the other fields are the
// state the whole dialog must then show. The button flags are separate because a button can be
// hidden yet enabled, as cancel is when ready, or shown yet disabled, as it is during the install.
struct Phase
{
    const char* name;
    std::function<void(DownloadView&)> enter;
    QString title;
    int bar;
    QString sizeText; // empty: hidden
    bool cancelShown;
    bool cancelEnabled;
    bool actionShown;
};

TEST(DownloadViewTest, EachPhaseSetsTheWholeDialog)
{
    // The LL suffix makes the products 64-bit. Three of these are 3,221,225,472 bytes, already
    // above the signed 32-bit limit of 2,147,483,647 before the percentage is taken; the bar must
    // still read 75.
    const qlonglong gigabyte = 1024LL * 1024 * 1024;
    // The bar is received * 100 / total: 512 kB of 2 MB is 524,288 * 100 / 2,097,152 = 25. A total
    // of zero or below means the size is unknown, so the bar stays at 0 and the size text is
    // hidden. Large sizes stay in MB with grouped digits, as in "3,072 MB of 4,096 MB".
    const Phase phases[] = {
        {"check", [](DownloadView& v) { v.processCheckStarted(); }, "Checking for update...", 100, "", true,
         true, false},
        {"download without size", [](DownloadView& v) { v.processDownloadProgress(0, 0); },
         "Downloading update...", 0, "", true, true, false},
        {"download a quarter",
         [](DownloadView& v) { v.processDownloadProgress(512 * 1024, 2 * 1024 * 1024); },
         "Downloading update...", 25, "512 kB of 2 MB", true, true, false},
        // received * 100 overflows 32 bits here.
        {"download past 2 GB",
         [=](DownloadView& v) { v.processDownloadProgress(3 * gigabyte, 4 * gigabyte); },
         "Downloading update...", 75, "3,072 MB of 4,096 MB", true, true, false},
        {"download, negative total", [](DownloadView& v) { v.processDownloadProgress(10, -1); },
         "Downloading update...", 0, "", true, true, false},
        {"extract", [](DownloadView& v) { v.processExtractProgress(40); }, "Extracting...", 40, "", true,
         true, false},
        {"ready", [](DownloadView& v) { v.processExtractCompleted(); }, "Ready to Install", 100, "", false,
         true, true},
        {"install", [](DownloadView& v) { v.processInstallStarted(); }, "Installing...", 100, "", true, false,
         false},
    };
    DownloadView view;
    EXPECT_EQ(view.objectName(), "DownloadView");
    EXPECT_EQ(view.windowTitle(), "Software Update");
    EXPECT_EQ(view.width(), 420);
    EXPECT_FALSE(view.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(view.windowFlags() & Qt::WindowTitleHint);
    auto* grid = qobject_cast<QGridLayout*>(view.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->contentsMargins(), QMargins(24, 16, 20, 20));
    EXPECT_EQ(grid->horizontalSpacing(), 0);
    EXPECT_EQ(grid->verticalSpacing(), 10);
    EXPECT_EQ(child<QPushButton>(&view, "actionButton")->text(), " Install and Relaunch ");
    EXPECT_EQ(child<QLabel>(&view, "titleLabel")->font().weight(), 75);
    EXPECT_FALSE(child<QProgressBar>(&view, "progressBar")->isTextVisible());

    // Each phase from every other one: nothing of the previous phase may stay.
    for (const Phase& before : phases)
        for (const Phase& p : phases)
        {
            // One view serves all 64 ordered pairs of the eight phases, a phase following itself
            // included. A phase that forgets to reset a widget therefore fails after some
            // predecessor, and the trace names both.
            SCOPED_TRACE(std::string(before.name) + " then " + p.name);
            before.enter(view);
            p.enter(view);
            EXPECT_EQ(child<QLabel>(&view, "titleLabel")->text(), p.title);
            EXPECT_EQ(child<QProgressBar>(&view, "progressBar")->value(), p.bar);
            auto* size = child<QLabel>(&view, "progressLabel");
            // isHidden() is used because this view is never shown: isVisible() would be false for
            // every child, whereas isHidden() reflects what the phase itself asked for.
            EXPECT_EQ(!size->isHidden(), !p.sizeText.isEmpty());
            if (!p.sizeText.isEmpty())
            {
                EXPECT_EQ(size->text().toStdString(), p.sizeText.toStdString());
            }
            auto* cancel = child<QPushButton>(&view, "cancelButton");
            EXPECT_EQ(!cancel->isHidden(), p.cancelShown);
            EXPECT_EQ(cancel->isEnabled(), p.cancelEnabled);
            EXPECT_EQ(!child<QPushButton>(&view, "actionButton")->isHidden(), p.actionShown);
        }
}

// Escape and close requests emit cancelSelected but leave the dialog open. A click on either
// button silences Escape, so that one decision is not followed by a second, until the dialog has
// been hidden and shown again.
TEST(DownloadViewTest, EscapeCancelsUntilAButtonIsClicked)
{
    DownloadView view;
    // The ready phase hides the cancel button, so the cancels counted next can come only from the
    // keyboard and the close request.
    view.processExtractCompleted();
    QSignalSpy cancel(&view, &DownloadView::cancelSelected);
    QSignalSpy install(&view, &DownloadView::installSelected);
    view.show();

    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancel.size(), 2);
    view.close(); // a close request is a reject too
    EXPECT_EQ(cancel.size(), 3);
    EXPECT_TRUE(view.isVisible());

    child<QPushButton>(&view, "actionButton")->click();
    EXPECT_EQ(install.size(), 1);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancel.size(), 3) << "ignored after a click";
    EXPECT_TRUE(view.isVisible());

    // Shown again: Escape counts again.
    view.hide();
    view.show();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancel.size(), 4);
    view.processCheckStarted();
    // The cancel button's click counts once, from 4 to 5, and then mutes Escape just as the action
    // button did.
    child<QPushButton>(&view, "cancelButton")->click();
    EXPECT_EQ(cancel.size(), 5);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancel.size(), 5);
}

// The result is the index of the chosen button: 0 for the action, or for OK when there is no
// action, and 1 for Close. Escape acts as Close when there is an action and as OK when OK stands
// alone, hence 1 in one case and 0 in the other.
TEST(VqMessageBoxTest, ButtonsAndResults)
{
    const auto click = [](const QString& text)
    {
        // The caption is captured by value because the returned function runs after click() has
        // ended, when its parameter no longer exists.
        return [text](QMessageBox* box)
        {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text)
                    button->click();
        };
    };
    const auto escape = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    const struct
    {
        const char* name;
        QString action;
        std::function<void(QMessageBox*)> act;
        QStringList buttons;
        QString defaultButton;
        QString escapeButton;
        int result;
    } cases[] = {
        {"action pressed", "View Site", click("View Site"), {"View Site", "Close"}, "View Site", "Close", 0},
        {"close pressed", "View Site", click("Close"), {"View Site", "Close"}, "View Site", "Close", 1},
        {"escape with action", "View Site", escape, {"View Site", "Close"}, "View Site", "Close", 1},
        {"escape on OK alone", "", escape, {"OK"}, "OK", "OK", 0},
        {"OK pressed", "", click("OK"), {"OK"}, "OK", "OK", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::SeenBox seen;
        // The answer is arranged before the box opens, because showMessage() returns only once the
        // box has been closed.
        test::answerNextBox(seen, c.act);
        const int result = VqMessageBox::showMessage("The title", "The text", c.action);
        // If no box was seen, the fields of seen hold nothing to compare, so the test ends here.
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seen.windowTitle, "Software Update");
        EXPECT_EQ(seen.text, "The title");
        EXPECT_EQ(seen.informativeText, "The text");
        QStringList buttons = seen.buttons;
        // Both lists are sorted so that the order in which the box reports its buttons does not
        // matter.
        buttons.sort();
        QStringList expected = c.buttons;
        expected.sort();
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(seen.defaultButton, c.defaultButton);
        EXPECT_EQ(seen.escapeButton, c.escapeButton);
        EXPECT_GE(seen.width, 320);
    }
}

} // namespace
} // namespace SoftwareUpdate

namespace SoftwareUpdate
{
namespace
{

// Pictures of every dialog and phase for a person to look at; only with
// VELQUOR_UPDATE_SCREENSHOTS naming a folder.
TEST(UpdateDialogsScreenshotTest, EveryDialogAndPhase)
{
    const QString folder = qEnvironmentVariable("VELQUOR_UPDATE_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set VELQUOR_UPDATE_SCREENSHOTS to a folder";
    QDir().mkpath(folder);
    const auto save = [&](QWidget* widget, const QString& name)
    {
        // The widget is shown and pending events are processed before the grab, so that layout and
        // polishing are done when the picture is taken.
        widget->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(folder + "/" + name + ".png")) << name.toStdString();
    };

    Patch patch = makePatch();
    patch.descriptions = QStringList{
        "<h3>Version 2.1</h3><ul><li>Posts can be scheduled for several accounts at once.</li>"
        "<li>The calendar shows stories beside posts.</li><li>Faster start on large libraries.</li></ul>",
        "<h3>Version 2.0.5</h3><ul><li>Captions keep their line breaks.</li></ul>"};
    {
        UpdateView view("Tandrel Scheduler", "1.0.1.370", patch);
        save(&view, "update-light");
    }
    {
        // The palette belongs to the whole application, so the present one is kept and put back
        // for the dialogs that follow. The view has a scope of its own and is gone before the
        // light palette returns.
        const QPalette light = QApplication::palette();
        QPalette dark = light;
        // Window and Base have lightness 43 and 30, both below the 100 at which releaseNotesHtml()
        // turns to its light colours.
        dark.setColor(QPalette::Window, QColor("#2b2b2b"));
        dark.setColor(QPalette::WindowText, QColor("#eeeeee"));
        dark.setColor(QPalette::Base, QColor("#1e1e1e"));
        dark.setColor(QPalette::Text, QColor("#eeeeee"));
        dark.setColor(QPalette::Button, QColor("#3a3a3a"));
        dark.setColor(QPalette::ButtonText, QColor("#eeeeee"));
        QApplication::setPalette(dark);
        {
            UpdateView view("Tandrel Scheduler", "1.0.1.370", patch);
            save(&view, "update-dark");
        }
        QApplication::setPalette(light);
    }
    {
        Patch manual = patch;
        manual.manual = true;
        UpdateView view("Tandrel Scheduler", "1.0.1.370", manual);
        view.autoUpdateBox()->hide();
        // With the checkbox hidden, its spacer would still leave a gap, so its height goes to
        // zero. A spacer already in a layout does not announce a new size; the layout has to be
        // invalidated to take it up.
        view.autoUpdateBoxSpacer()->changeSize(5, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        view.layout()->invalidate();
        save(&view, "update-manual");
    }
    const std::pair<const char*, std::function<void(DownloadView&)>> phases[] = {
        {"progress-check", [](DownloadView& v) { v.processCheckStarted(); }},
        {"progress-download",
         [](DownloadView& v) { v.processDownloadProgress(23 * 1024 * 1024, 61 * 1024 * 1024); }},
        {"progress-extract", [](DownloadView& v) { v.processExtractProgress(64); }},
        {"progress-ready", [](DownloadView& v) { v.processExtractCompleted(); }},
        {"progress-install", [](DownloadView& v) { v.processInstallStarted(); }},
    };
    for (const auto& phase : phases)
    {
        // A fresh view for each phase keeps the pictures independent of the order of the table.
        DownloadView view;
        phase.second(view);
        save(&view, phase.first);
    }
    test::SeenBox seen;
    // The picture is taken inside the answer because the box exists only while showMessage() is
    // running. reject() then closes it and lets that call return, so the captured folder is still
    // alive throughout.
    test::answerNextBox(seen,
                        [&](QMessageBox* box)
                        {
                            EXPECT_TRUE(box->grab().save(folder + "/message-box.png"));
                            box->reject();
                        });
    VqMessageBox::showMessage("Can't automatically update application!",
                              "Please download and install it manually from our site or contact us via "
                              "support@maker.test.\n\nerror 9, md5 mismatch",
                              "View Site");
    EXPECT_TRUE(seen.shown);
}

} // namespace
} // namespace SoftwareUpdate
