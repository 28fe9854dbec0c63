/*
 * Drives the update dialogs by emitting the manager's signals by hand and checks which window,
 * message box or link results. The usual order is to emit, let the event loop deliver the
 * controller's queued slots, and only then look; download and extraction progress is read straight
 * after the emit. The shared fixture pushes the automatic checks hours away so that they cannot
 * interfere, and it captures links for comparison. One test instead lets a manager read a local
 * feed file, to see the timers at work.
 */
#include "SoftwareUpdate/ManagerController.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTest>
#include <QWindow>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpRequestsPool.h>

#include <gtest/gtest.h>

#include "DialogSupport.h"
#include "SoftwareUpdate/DownloadView.h"
#include "SoftwareUpdate/UpdateView.h"
#include "TestSupport.h"

namespace SoftwareUpdate
{
namespace
{

using std::chrono::hours;

// The query string is there to show that the address is opened exactly as configured.
const QString kSite = "https://maker.test/?source=app&locale=en";
// The messages are expected to show the bare address, without the scheme.
const QString kMail = "mailto:support@maker.test";

// The defaults describe a patch the application can install itself; manual turns it into one that
// only leads to a web page.
Patch offeredPatch(bool manual = false, const QString& link = "https://maker.test/download")
{
    Patch patch;
    patch.version = "2.1.0";
    patch.manual = manual;
    patch.link = link;
    patch.descriptions = QStringList{"<p>Notes</p>"};
    return patch;
}

// A missing label gives an empty string, so the caller's comparison fails instead of the test
// crashing.
QString titleOf(QWidget* dialog)
{
    auto* label = dialog->findChild<QLabel*>("titleLabel");
    return label ? label->text() : QString();
}

void pressButton(QWidget* dialog, const char* name)
{
    // Buttons are found by object name and not by caption, since the caption can change: the
    // action button reads " Download Update " for a manual patch.
    auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

class ManagerControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager_ = QSharedPointer<Manager>::create("appid", "Tandrel Scheduler", "1.0.1.370", QString(),
                                                   http_, QSharedPointer<velquor::http::HttpRequestsPool>());
        // The automatic checks stay out of the way here.
        controller_ =
            std::make_unique<ManagerController>(manager_, kSite, kMail, nullptr, hours(1), hours(3));
    }

    void TearDown() override
    {
        // The controller goes while the manager is still alive. Dialogs it released with
        // deleteLater need the explicit pass below, as processEvents alone does not handle
        // deferred deletes outside a running event loop; they would otherwise linger into the next
        // test.
        controller_.reset();
        // Dialogs closed by their own buttons go on the next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The controller's queued slots run.
    static void deliver() { QCoreApplication::processEvents(); }

    // Members are destroyed in reverse order, so the context given to the manager outlives it, and
    // the manager outlives the controller.
    velquor::http::HttpApplicationContext http_{velquor::http::HttpApplicationContext::ExceptionHandler()};
    QSharedPointer<Manager> manager_;
    std::unique_ptr<ManagerController> controller_;
    test::CapturedLinks links_;
};

TEST_F(ManagerControllerTest, CheckThenOfferReplacesTheProgressDialog)
{
    emit manager_->checkStarted();
    deliver();
    QPointer<DownloadView> checking = controller_->downloadView();
    ASSERT_TRUE(checking);
    EXPECT_TRUE(checking->isVisible());
    EXPECT_EQ(titleOf(checking), "Checking for update...");

    emit manager_->checkStarted();
    deliver();
    // The pointer is already null after one delivery, so the old dialog is destroyed outright and
    // not merely hidden.
    EXPECT_FALSE(checking) << "a second check replaces the dialog";
    ASSERT_TRUE(controller_->downloadView());

    manager_->setAutoUpdateAvailable(false);
    emit manager_->updateAvailable(offeredPatch());
    deliver();
    EXPECT_EQ(controller_->downloadView(), nullptr);
    QPointer<UpdateView> offer = controller_->updateView();
    ASSERT_TRUE(offer);
    EXPECT_TRUE(offer->isVisible());
    // isHidden reports the box's own state, whereas isVisible would also depend on the dialog
    // around it. The spacer's height of 0 closes the gap that the hidden box would leave.
    EXPECT_TRUE(offer->autoUpdateBox()->isHidden());
    EXPECT_EQ(offer->autoUpdateBoxSpacer()->sizeHint(), QSize(5, 0));

    // Escape only hides it; the next result replaces it.
    QTest::keyClick(offer, Qt::Key_Escape);
    EXPECT_FALSE(offer->isVisible());
    // The controller keeps the hidden offer, so its pointer stays valid until the next result
    // replaces it.
    EXPECT_EQ(controller_->updateView(), offer.data());
    emit manager_->updateAvailable(offeredPatch());
    deliver();
    EXPECT_FALSE(offer);
    EXPECT_TRUE(controller_->updateView()->isVisible());
}

TEST_F(ManagerControllerTest, AutoUpdateBoxFollowsTheManagerBothWays)
{
    // The box needs both conditions, automatic updates available and a patch that is not manual;
    // each of the last two cases breaks one of them.
    const struct
    {
        const char* name;
        bool available;
        bool manual;
        bool boxShown;
    } cases[] = {
        {"automatic updates offered", true, false, true},
        {"switched off by the application", false, false, false},
        {"manual patch", true, true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager_->setAutoUpdateAvailable(c.available);
        manager_->setAutoUpdateEnabled(true);
        emit manager_->updateAvailable(offeredPatch(c.manual));
        deliver();
        UpdateView* view = controller_->updateView();
        ASSERT_NE(view, nullptr);
        QCheckBox* box = view->autoUpdateBox();
        EXPECT_EQ(!box->isHidden(), c.boxShown);
        // The rest of the loop works the box itself, which makes sense only when the user can see
        // it.
        if (!c.boxShown)
            continue;
        EXPECT_TRUE(box->isChecked());
        // First from the box to the manager, then from the manager back to the box. Neither check
        // is preceded by deliver(), so both directions have to take effect at once.
        box->click();
        EXPECT_FALSE(manager_->isAutoUpdateEnabled());
        manager_->setAutoUpdateEnabled(true);
        EXPECT_TRUE(box->isChecked());
    }
}

TEST_F(ManagerControllerTest, ResultsEndInTheRightMessage)
{
    const auto press = [](const QString& text)
    {
        // The caption is captured by value, because the returned function runs long after press()
        // has ended and its reference parameter is gone.
        return [text](QMessageBox* box)
        {
            for (QAbstractButton* button : box->buttons())
                if (button->text() == text)
                    button->click();
        };
    };
    // A description follows the error number after a comma, as in "error 9, md5 mismatch"; an
    // empty one leaves just "error 1". Cancelling is not reported at all.
    const struct
    {
        const char* name;
        std::function<void(Manager&)> signal;
        std::function<void(QMessageBox*)> answer;
        bool boxShown;
        QString title;
        QString text;
        QList<QUrl> opened;
    } cases[] = {
        {"up to date",
         [](Manager& m) { emit m.updateNotAvailable(); },
         press("OK"),
         true,
         "You're up-to-date!",
         "Tandrel Scheduler 1.0.1.370 is currently the newest version available.",
         {}},
        {"failure with description, site opened",
         [](Manager& m) { emit m.updateFailed(Manager::PatchFormatError, "md5 mismatch"); },
         press("View Site"),
         true,
         "Can't automatically update application!",
         "Please download and install it manually from our site or contact us via support@maker.test.\n\n"
         "error 9, md5 mismatch",
         {QUrl(kSite)}},
        {"failure without description, closed",
         [](Manager& m) { emit m.updateFailed(Manager::NetworkError, ""); },
         press("Close"),
         true,
         "Can't automatically update application!",
         "Please download and install it manually from our site or contact us via "
         "support@maker.test.\n\nerror 1",
         {}},
        {"cancel",
         [](Manager& m) { emit m.updateFailed(Manager::CancelError, "cancelled"); },
         press("OK"),
         false,
         "",
         "",
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        links_.urls.clear();
        // Opens the progress dialog first, so the later null check shows that each result closes
        // it, a cancelled one included.
        emit manager_->checkStarted();
        deliver();
        ASSERT_NE(controller_->downloadView(), nullptr);
        test::SeenBox seen;
        // The box opens while deliver() runs, so its answer must be in place beforehand. For the
        // cancelled case none is set, and the untouched record matches the empty title and text in
        // the table.
        if (c.boxShown)
            test::answerNextBox(seen, c.answer);
        c.signal(*manager_);
        deliver();
        EXPECT_EQ(controller_->downloadView(), nullptr);
        EXPECT_EQ(controller_->updateView(), nullptr);
        EXPECT_EQ(seen.shown, c.boxShown);
        // The table's title is compared with the box's main text, and its text with the
        // informative part below it.
        EXPECT_EQ(seen.text, c.title);
        EXPECT_EQ(seen.informativeText, c.text);
        EXPECT_EQ(links_.urls, c.opened);
    }
}

TEST_F(ManagerControllerTest, OnlyWebLinksOpen)
{
    // A link comes with the patch, so just the http and https schemes may reach the desktop; a
    // file path, a mail address or a bare host name must open nothing.
    const struct
    {
        const char* name;
        QString link;
        bool opened;
    } cases[] = {
        {"https", "https://maker.test/download", true}, {"http", "http://maker.test/download", true},
        {"local file", "file:///etc/passwd", false},    {"mail", "mailto:someone@maker.test", false},
        {"no scheme", "maker.test/download", false},    {"empty", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        links_.urls.clear();
        emit manager_->updateAvailable(offeredPatch(true, c.link));
        deliver();
        QPointer<UpdateView> view = controller_->updateView();
        ASSERT_TRUE(view);
        EXPECT_EQ(view->findChild<QPushButton*>("actionButton")->text(), " Download Update ");
        pressButton(view, "actionButton");
        EXPECT_EQ(links_.urls.size(), c.opened ? 1 : 0);
        if (c.opened)
        {
            // value(0) returns an empty address when the list is empty, so a failed count above
            // does not turn into a crash here.
            EXPECT_EQ(links_.urls.value(0), QUrl(c.link));
        }
        EXPECT_EQ(controller_->downloadView(), nullptr) << "a manual patch downloads nothing";
        EXPECT_EQ(controller_->updateView(), nullptr);
        // The controller lets go of the dialog at once, but the object itself lives until a
        // deferred delete, which this wait gives time to run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull(); }, 30000));
    }

    // The site link of the failure message goes the same way.
    ManagerController other(manager_, "file:///etc/passwd", kMail, nullptr, hours(1), hours(3));
    links_.urls.clear();
    test::SeenBox seen;
    test::answerNextBox(seen,
                        [](QMessageBox* box)
                        {
                            for (QAbstractButton* button : box->buttons())
                                if (button->text() == "View Site")
                                    button->click();
                        });
    controller_.reset(); // one controller answers
    emit manager_->updateFailed(Manager::NetworkError, QString());
    deliver();
    // The button is still offered for the file address; pressing it simply opens nothing.
    EXPECT_TRUE(seen.shown);
    EXPECT_TRUE(links_.urls.isEmpty());
}

TEST_F(ManagerControllerTest, DownloadRoadThroughThePhases)
{
    // Progress without a dialog (a silent download) shows nothing.
    emit manager_->downloadProgress(10, 100);
    // These signals may arrive with no dialog open, and they must not create one.
    emit manager_->extractCompleted();
    deliver();
    EXPECT_EQ(controller_->downloadView(), nullptr);

    emit manager_->updateAvailable(offeredPatch());
    deliver();
    QPointer<UpdateView> offer = controller_->updateView();
    ASSERT_TRUE(offer);
    // No deliver() follows the press, so the swap from the offer to the progress dialog has to
    // happen within the click.
    pressButton(offer, "actionButton");
    EXPECT_EQ(controller_->updateView(), nullptr);
    QPointer<DownloadView> progress = controller_->downloadView();
    ASSERT_TRUE(progress);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(titleOf(progress), "Downloading update...");
    EXPECT_EQ(progress->findChild<QProgressBar*>("progressBar")->value(), 0);

    // 50 of 100 bytes must show as 50 on the bar before any event is processed.
    emit manager_->downloadProgress(50, 100);
    EXPECT_EQ(progress->findChild<QProgressBar*>("progressBar")->value(), 50) << "progress comes directly";
    emit manager_->extractProgress(30);
    EXPECT_EQ(titleOf(progress), "Extracting...");
    // Unlike the progress signals, the finished extraction is given a pass of the event loop
    // before the title is checked.
    emit manager_->extractCompleted();
    deliver();
    EXPECT_EQ(titleOf(progress), "Ready to Install");

    pressButton(progress, "actionButton");
    EXPECT_EQ(controller_->downloadView(), nullptr);
    // Both dialogs were closed by their own buttons, so they disappear through deferred deletes
    // and not at the moment of the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress.isNull() && offer.isNull(); }, 30000));
}

TEST_F(ManagerControllerTest, SkipAndLaterCloseTheOffer)
{
    for (const char* button : {"skipButton", "laterButton"})
    {
        SCOPED_TRACE(button);
        emit manager_->updateAvailable(offeredPatch());
        deliver();
        QPointer<UpdateView> offer = controller_->updateView();
        ASSERT_TRUE(offer);
        pressButton(offer, button);
        EXPECT_EQ(controller_->updateView(), nullptr);
        // The offer may be destroyed already or only hidden while it awaits deletion; either way
        // the user no longer sees it.
        EXPECT_FALSE(offer && offer->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return offer.isNull(); }, 30000));
        EXPECT_TRUE(links_.urls.isEmpty());
    }
}

// No maker's addresses configured (the default): the failure message names
// no address and offers only "OK".
TEST_F(ManagerControllerTest, FailureWithoutTheMakersAddresses)
{
    // The assignment destroys the fixture's controller, so just this one without addresses answers
    // the failure.
    controller_ =
        std::make_unique<ManagerController>(manager_, QString(), QString(), nullptr, hours(1), hours(3));
    test::SeenBox seen;
    test::answerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    emit manager_->updateFailed(Manager::NetworkError, QString());
    deliver();
    ASSERT_TRUE(seen.shown);
    // With no mail address the whole "or contact us via" part goes, not only the address.
    EXPECT_EQ(seen.informativeText, "Please download and install it manually from our site.\n\nerror 1");
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    EXPECT_TRUE(links_.urls.isEmpty());
}

// The automatic checks with a real manager reading a feed file that offers
// 1.0.3: the first one soon after start, then the periodic one; the first
// comes even when the controller is gone by then.
TEST(ManagerControllerChecksTest, AutomaticChecksOfferTheUpdate)
{
    using std::chrono::milliseconds;
    // In each case the other timer is hours away, so the offer can come only from the timer the
    // case is named after.
    const struct
    {
        const char* name;
        milliseconds firstCheck;
        milliseconds period;
        bool keepController;
    } cases[] = {
        {"first check", milliseconds(0), hours(3), true},
        {"periodic check", hours(1), milliseconds(20), true},
        {"first check after the controller", milliseconds(0), hours(3), false},
    };
    const QString feed =
        QUrl::fromLocalFile(QStringLiteral(VELQUOR_SOFTWAREUPDATE_FIXTURES) + "/appcast/three-versions.xml")
            .toString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the manager and so destroyed after it, because the manager works with
        // its context and pool. Each case gets fresh ones.
        test::Network network;
        const auto manager = QSharedPointer<Manager>::create("appid", "Tandrel Scheduler", "1.0.1.370", feed,
                                                             network.context(), network.pool());
        manager->setAutoUpdateAvailable(false);
        // Counted by its signal: with a 20 ms period the state is back at
        // "checking" almost at once, and a poll would rarely see the offer.
        int offers = 0;
        // Connected before the controller exists, so that even a check due after 0 ms cannot be
        // missed.
        QObject::connect(manager.data(), &Manager::updateAvailable, [&] { ++offers; });
        auto controller =
            std::make_unique<ManagerController>(manager, kSite, kMail, nullptr, c.firstCheck, c.period);
        // Destroyed before any event has been processed, so the pending first check must not
        // depend on the controller being alive.
        if (!c.keepController)
            controller.reset();
        ASSERT_TRUE(test::waitFor([&] { return offers > 0; }));
        if (!c.keepController)
            continue;
        // The signal reaches the counter directly, but the dialog comes from a queued slot, so it
        // can appear a little later and needs a wait of its own.
        ASSERT_TRUE(test::waitFor([&] { return controller->updateView() != nullptr; }));
        auto* description = controller->updateView()->findChild<QLabel*>("descriptionLabel");
        EXPECT_TRUE(description->text().startsWith(
            QString::fromUtf8("Tandrel Scheduler 1.0.3 is now available\u2014you "
                              "have 1.0.1.")))
            << description->text().toStdString();
        controller.reset();
    }
}

// The offer keeps the form's 620 pixels of width on whatever platform
// plug-in draws it, with and without the automatic-update box, and its
// height holds everything its layout needs at that width.
class UpdateDialogSizeTest : public ManagerControllerTest
{
};

TEST_F(UpdateDialogSizeTest, TheOfferHasTheFormsWidthOnScreen)
{
    const struct
    {
        const char* name;
        bool available;
        bool manual;
    } cases[] = {
        {"with the automatic-update box", true, false},
        {"without it", false, false},
        {"manual patch", true, true},
    };
    // Set by the first case and compared in the other two, so the case with the box has to stay
    // first in the table.
    int withBox = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        manager_->setAutoUpdateAvailable(c.available);
        emit manager_->updateAvailable(offeredPatch(c.manual));
        deliver();
        UpdateView* view = controller_->updateView();
        ASSERT_NE(view, nullptr);
        // The size is final only once the window system has shown the window; the layout request
        // sent after it settles any change still pending.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view, 30000));
        QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
        EXPECT_EQ(view->width(), 620);
        // The native window is checked apart from the widget, since a platform plug-in could give
        // it another size.
        EXPECT_EQ(view->windowHandle()->width(), 620);
        // Equal minimum and maximum mean that the user cannot resize the dialog, so a height that
        // is too small could not be corrected by hand.
        EXPECT_EQ(view->minimumSize(), view->maximumSize());
        EXPECT_EQ(view->size(), view->minimumSize());
        EXPECT_GE(view->height(), view->layout()->totalMinimumSize().height());
        // Every control lies inside the dialog.
        for (const char* name : {"actionButton", "laterButton", "skipButton", "releaseNotes"})
        {
            const QWidget* widget = view->findChild<QWidget*>(name);
            ASSERT_NE(widget, nullptr) << name;
            // A widget's position is relative to its direct parent, so its corner is first mapped
            // to the dialog's coordinates; otherwise a nested control would be compared with the
            // wrong rectangle.
            EXPECT_TRUE(view->rect().contains(QRect(widget->mapTo(view, QPoint()), widget->size()))) << name;
        }
        if (c.available && !c.manual)
            withBox = view->height();
        else
            EXPECT_LT(view->height(), withBox) << "the hidden box leaves no gap";
        view->close();
    }
}

} // namespace
} // namespace SoftwareUpdate
