// The shared screens' link table, feedback form, help and shortcut list,
// comment validator and QML registration.
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <boost/make_shared.hpp>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/Qml/ImageProvider.h>
#include <Feedback/UrlParams.h>
#include <velquor/AsyncContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <gtest/gtest.h>

#include "Notification/UserNotification.h"
#include "Notification/UserNotificationCenter.h"
#include "RegistrationRecorder.h"
#include "RegistrationTable.h"
#include "TandrelBase/MetaTypeInit.h"
#include "TandrelBase/Model/ApplicationLinks.h"
#include "TandrelBase/Model/CommentValidator.h"
#include "TandrelBase/Model/EmojiStorage.h"
#include "TandrelBase/Model/LocationType.h"
#include "TandrelBase/ViewModel/AccountViewModel.h"
#include "TandrelBase/ViewModel/AccountsViewModel.h"
#include "TandrelBase/ViewModel/AddAccountViewModel.h"
#include "TandrelBase/ViewModel/CustomLocationPickerViewModel.h"
#include "TandrelBase/ViewModel/EmojiPickerViewModel.h"
#include "TandrelBase/ViewModel/FeedbackViewModel.h"
#include "TandrelBase/ViewModel/HelpViewModel.h"
#include "TandrelBase/ViewModel/LocationSuggestions.h"
#include "TandrelBase/ViewModel/LocationViewModel.h"
#include "TandrelBase/ViewModel/MainViewModel.h"
#include "TandrelBase/ViewModel/MapViewModel.h"
#include "TandrelBase/ViewModel/ProxySettingsViewModel.h"
#include "TandrelBase/ViewModel/ProxyViewModel.h"
#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TandrelBase/ViewModel/ShortcutListViewModel.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace
{

using Model::ApplicationLinks;
using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;
using ViewModel::FeedbackViewModel;

// The application's own pages, which the family's table leaves open.
class SchedulerLinks : public ApplicationLinks
{
public:
    QString webThanksUrl() const override { return QStringLiteral("https://site.test/thanks"); }
    QString webGettingStarted() const override { return QStringLiteral("https://site.test/start"); }
    // Carries a query of its own, so the help test can see the site parameters joined with "&" and
    // not with a second "?".
    QString webPrivacyUrl() const override { return QStringLiteral("https://site.test/privacy?x=1"); }
    QString webPingUrl() const override { return QStringLiteral("https://site.test/ping"); }
    QString webMessagesUrl() const override { return QStringLiteral("https://site.test/messages"); }
    QString webBlogUrl() const override { return QStringLiteral("https://blog.test/"); }
    QString webInstagramUrl() const override { return QStringLiteral("https://instagram.test/tandrel"); }
    QString webHowToGetProxyUrl() const override { return QStringLiteral("https://site.test/proxy"); }
    // A page the application does not have; the help test expects that showing it opens nothing.
    QString webWebinarsUrl() const override { return QString(); }
    QString downloadXmlUrl() const override { return QStringLiteral("https://site.test/update.xml"); }
};

// The table is global and stays installed after the test body, so whoever calls this has to take
// it out again, as FeedbackTest does in TearDown().
void installLinks(const QString& site)
{
    QSettings().setValue("Endpoints/site", site);
    Feedback::Links::reset(std::make_unique<SchedulerLinks>());
}

// --- link table ---

TEST(ApplicationLinksTest, AddressesComeFromTheEndpointsGroup)
{
    test::clearSettings();
    // Tests share the table, so one left by an earlier test must not answer here.
    Feedback::Links::reset(nullptr);
    EXPECT_EQ(ApplicationLinks::instance(), nullptr);
    EXPECT_EQ(ApplicationLinks::webFeedbackRequestUrl(), "");

    QSettings settings;
    settings.setValue("Endpoints/site", "https://maker.test//");
    settings.setValue("Endpoints/supportMail", "help@maker.test");
    settings.setValue("Endpoints/feedbackSite", "https://feedback.maker.test");
    settings.setValue("Endpoints/facebookPage", "https://facebook.test/maker");
    settings.setValue("Endpoints/twitterPage", "https://twitter.test/maker");
    settings.setValue("Endpoints/youTubeChannel", "https://youtube.test/maker");
    Feedback::Links::reset(std::make_unique<SchedulerLinks>());
    const ApplicationLinks* links = ApplicationLinks::instance();
    // An ASSERT, because all checks below go through the pointer.
    ASSERT_NE(links, nullptr);
    EXPECT_EQ(links->webUrl(), "https://maker.test");
    EXPECT_EQ(links->webCopyrightUrl(), links->webUrl());
    EXPECT_EQ(links->webHelpUrl(), "https://maker.test/help/");
    EXPECT_EQ(links->socialUrl(), "https://maker.test/");
    EXPECT_EQ(links->socialReferrerUrl(), links->socialUrl());
    EXPECT_TRUE(links->socialViaUrl().isEmpty());
    // Empty but not null: QString tells the two apart, and callers get a set, empty value here.
    EXPECT_FALSE(links->socialViaUrl().isNull());
    EXPECT_EQ(links->mailSupport(), "mailto:help@maker.test");
    EXPECT_EQ(links->webFeedbackUrl(), "https://feedback.maker.test");
    EXPECT_EQ(links->webFacebookUrl(), "https://facebook.test/maker");
    EXPECT_EQ(links->webTwitterUrl(), "https://twitter.test/maker");
    EXPECT_EQ(links->webYouTubeUrl(), "https://youtube.test/maker");
    EXPECT_EQ(ApplicationLinks::webFeedbackRequestUrl(), "https://maker.test/feedback/send/");

    // The maker has no built-in address: nothing set, every link empty.
    test::clearSettings();
    Feedback::Links::reset(std::make_unique<SchedulerLinks>());
    // Asked for again, because the earlier pointer belongs to the table that was just replaced.
    links = ApplicationLinks::instance();
    for (const QString& link : {links->webUrl(), links->webHelpUrl(), links->socialUrl(),
                                links->mailSupport(), links->webFacebookUrl()})
        EXPECT_TRUE(link.isEmpty()) << link.toStdString();
    EXPECT_EQ(ApplicationLinks::webFeedbackRequestUrl(), "");

    // A table of another family is not this one.
    struct Other : Feedback::Links
    {
        // Derives straight from Feedback::Links and not from ApplicationLinks, so it can be
        // installed but must not be handed out by instance(). All overrides are needed only to
        // make the class concrete.
        QString mailSupport() const override { return {}; }
        QString webUrl() const override { return {}; }
        QString webCopyrightUrl() const override { return {}; }
        QString webHelpUrl() const override { return {}; }
        QString webThanksUrl() const override { return {}; }
        QString webFeedbackUrl() const override { return {}; }
        QString webFacebookUrl() const override { return {}; }
        QString webTwitterUrl() const override { return {}; }
        QString webYouTubeUrl() const override { return {}; }
        QString socialUrl() const override { return {}; }
        QString socialReferrerUrl() const override { return {}; }
        QString socialViaUrl() const override { return {}; }
        QString webGettingStarted() const override { return {}; }
        QString webPrivacyUrl() const override { return {}; }
        QString webPingUrl() const override { return {}; }
        QString webMessagesUrl() const override { return {}; }
        QString webBlogUrl() const override { return {}; }
        QString webInstagramUrl() const override { return {}; }
        QString webHowToGetProxyUrl() const override { return {}; }
        QString webWebinarsUrl() const override { return {}; }
        QString downloadXmlUrl() const override { return {}; }
    };
    Feedback::Links::reset(std::make_unique<Other>());
    EXPECT_EQ(ApplicationLinks::instance(), nullptr);
    // Leaves no table behind for the tests that follow.
    Feedback::Links::reset(nullptr);
}

// --- feedback form ---

class FeedbackTest : public ::testing::Test
{
protected:
    // Every test gets an empty notification centre, an engine with its files in a temporary folder
    // and a server that accepts feedback. The link table is not installed here, because the tests
    // choose the site themselves.
    void SetUp() override
    {
        test::clearSettings();
        centre_ = Notification::UserNotificationCenter::initialize();
        velquor::instagramcommunity::Settings settings;
        // Made before the engine starts, which is told to use it as its temporary folder.
        QDir(dir_.path()).mkpath("data");
        settings.dbFile(dir_.filePath("context.db").toStdString())
            .tempPath(dir_.filePath("data").toStdString())
            .logName("");
        engine_ = boost::make_shared<velquor::instagramcommunity::ApplicationContext>(settings);
        // The loopback server shows a test certificate; the engine has to know its authority for
        // the connection to be accepted.
        engine_->connectionSettings()->caFile = velquor::testkit::TestCertificates::instance().caFile();
        // The default answer. A later on() for the same path replaces it, which the failure test
        // uses.
        server_.on("POST", "/feedback/send/", Reply::withBody("ok"));
    }

    // The engine is released here, while the temporary folder and the server, both members, still
    // exist.
    void TearDown() override
    {
        Feedback::Links::reset(nullptr);
        engine_.reset();
    }

    std::unique_ptr<FeedbackViewModel> form(const QString& stage = QString())
    {
        return std::make_unique<FeedbackViewModel>(engine_, stage);
    }

    // The server's base address, known only at run time because the server picks its port.
    QString site() const { return QString::fromStdString(server_.url("")); }

    // A copy of the centre's list in its order, with the items cast to the class whose title and
    // text the tests read.
    std::vector<QSharedPointer<Notification::UserNotification>> notifications() const
    {
        std::vector<QSharedPointer<Notification::UserNotification>> result;
        for (const auto& item : *centre_->notifications())
            result.push_back(qSharedPointerObjectCast<Notification::UserNotification>(item));
        return result;
    }

    // Posts and waits until the reply has been handled.
    int post(FeedbackViewModel& model, const QString& text, const QString& email)
    {
        // Watches before the request goes out, so the answer cannot slip by.
        QSignalSpy processed(&model, &FeedbackViewModel::responseProcessed);
        model.postFeedback(text, email);
        // No answer in time gives -1, which no caller takes for a success.
        if (!processed.wait(test::kTimeout))
            return -1;
        // The signal's first argument is the result: 0 for success, the status for an HTTP failure
        // such as 500, or another non-zero code when no reply came.
        return processed.at(0).at(0).toInt();
    }

    // Declared first and so destroyed last, after the members that may still have files in it.
    QTemporaryDir dir_;
    QSharedPointer<Notification::UserNotificationCenter> centre_;
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> engine_;
    LoopbackServer server_{velquor::testkit::ServerOptions{true}};
};

// Compares the whole body, so the order of the fields and the encoding of each character are
// fixed, not only their presence.
TEST_F(FeedbackTest, BodyCarriesTheFieldsInOrderWithTheSubmitSource)
{
    installLinks(site());
    auto model = form();
    ASSERT_EQ(post(*model, "Nice app & more", "me+1@mail.test"), 0);
    const auto request = server_.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/feedback/send/");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
    // Percent encoding throughout: "+" is %2B, "@" is %40, "&" inside the text is %26 and a blank
    // is %20, not "+". The user's text is followed by an empty line (%0A%0A) and the submit
    // source. The score is 2 because the form starts with the mark Average. The spelling of the
    // source line is part of the expected text.
    EXPECT_EQ(request.body,
              "email=me%2B1%40mail.test"
              "&text=Nice%20app%20%26%20more%0A%0ASubmited%20from%3A%20tandrelbase-tests%201.2.3%20linux-64"
              "&section=feedback&score=2");
    EXPECT_TRUE(notifications().empty());
}

// A problem outranks the stage, and the stage outranks the default: "beta" with a problem still
// gives section=problem, "beta" alone gives section=beta, and neither gives section=feedback.
TEST_F(FeedbackTest, SectionFollowsTheProblemAndTheStage)
{
    installLinks(site());
    struct Case
    {
        QString stage;
        QString problem;
        FeedbackViewModel::Mark mark;
        // What the body must end with. For a problem the section is the last field, which also
        // shows that no score follows it.
        std::string tail;
    };
    const std::vector<Case> cases = {
        {"", "", FeedbackViewModel::Excellent, "&section=feedback&score=4"},
        {"beta", "", FeedbackViewModel::Outrageous, "&section=beta&score=0"},
        {"beta", "Crash on start", FeedbackViewModel::Excellent, "&section=problem"},
        {"", "Crash on start", FeedbackViewModel::Poor, "&section=problem"},
    };
    for (const Case& c : cases)
    {
        auto model = form(c.stage);
        model->setMark(c.mark);
        // init() with a text is what turns the form into a problem report, so plain feedback skips
        // it.
        if (!c.problem.isEmpty())
            model->init(c.problem);
        ASSERT_EQ(post(*model, "It broke", "a@b.test"), 0);
        const std::string body = server_.lastRequest().body;
        // Compares just the end of the body, as the text before it varies from case to case.
        EXPECT_EQ(body.substr(body.size() - c.tail.size()), c.tail) << body;
        // A problem report carries the report block and never a score.
        EXPECT_EQ(body.find("score=") != std::string::npos, c.problem.isEmpty()) << body;
        if (!c.problem.isEmpty())
        {
            // Decoded, the block reads "[Generated problem report] ", a line break, and "Problem
            // report: Crash on start".
            EXPECT_NE(
                body.find("%5BGenerated%20problem%20report%5D%20%0AProblem%20report%3A%20Crash%20on%20start"),
                std::string::npos)
                << body;
        }
    }
}

// The signal counts add up over the test. Marks: one real change and two resets make 3. Problem
// reports: set, cleared and two resets make 4.
TEST_F(FeedbackTest, StateChangesAndReset)
{
    auto model = form();
    QSignalSpy mark(model.get(), &FeedbackViewModel::markChanged);
    QSignalSpy report(model.get(), &FeedbackViewModel::problemReportChanged);
    // The form already starts at Average, so setting it again is no change and gives no signal.
    model->setMark(FeedbackViewModel::Average);
    EXPECT_EQ(mark.count(), 0);
    model->setMark(FeedbackViewModel::Poor);
    EXPECT_EQ(mark.count(), 1);
    model->init("Problem");
    EXPECT_TRUE(model->isProblemReport());
    // Without a text init() takes the problem report back, which counts as the second change.
    model->init();
    EXPECT_FALSE(model->isProblemReport());
    EXPECT_EQ(report.count(), 2);
    // Reset announces both even when nothing changes.
    model->reset();
    model->reset();
    EXPECT_EQ(mark.count(), 3);
    EXPECT_EQ(report.count(), 4);
    EXPECT_EQ(model->mark(), FeedbackViewModel::Average);
}

// Each way of failing must end in one pinned error notification, however often posting is
// repeated. The cases fall into two groups: those in which a request is tried, and those in which
// the address is turned down before anything is sent.
TEST_F(FeedbackTest, FailuresRaiseOnePinnedNotification)
{
    // A port nobody listens on any more.
    auto closed = std::make_unique<LoopbackServer>(velquor::testkit::ServerOptions{true});
    // The address is taken while the server still runs; closing it afterwards leaves a port that
    // refuses connections.
    const QString refused = QString::fromStdString(closed->url(""));
    closed.reset();

    struct Case
    {
        const char* name;
        // Called inside the loop, not when the table is built, so the change it makes to the
        // server applies to its own case.
        std::function<QString()> site;
        // False for addresses that are rejected without a request; then no reply is awaited, only
        // the server's request count is compared.
        bool sends;
        int code; // -1: any non-zero
    };
    const std::vector<Case> cases = {
        {"status 500",
         [this]
         {
             server_.on("POST", "/feedback/send/", Reply::withStatus(500));
             return site();
         },
         true, 500},
        {"redirect",
         [this]
         {
             server_.on("POST", "/feedback/send/", Reply::redirect(307, server_.url("/elsewhere")));
             return site();
         },
         true, 307},
        {"refused", [refused] { return refused; }, true, -1},
        {"reset",
         [this]
         {
             server_.setConnectionFault(velquor::testkit::ConnectionFault::Reset);
             return site();
         },
         true, -1},
        {"no address", [] { return QString(); }, false, EDESTADDRREQ},
        {"plain http", [] { return QStringLiteral("http://127.0.0.1:9"); }, false, EPROTONOSUPPORT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case did to the server. This has to come before c.site(), which
        // sets up the next fault.
        server_.setConnectionFault(velquor::testkit::ConnectionFault::None);
        server_.on("POST", "/feedback/send/", Reply::withBody("ok"));
        // The old centre is let go before a new one is asked for, so the notification counted
        // below comes from this case.
        centre_.reset();
        centre_ = Notification::UserNotificationCenter::initialize();
        installLinks(c.site());
        auto model = form();
        if (c.sends)
        {
            const int code = post(*model, "text", "a@b.test");
            EXPECT_NE(code, 0);
            // Connection failures have a code that depends on the system, so the table gives an
            // exact one only where it is fixed.
            if (c.code > 0)
            {
                EXPECT_EQ(code, c.code);
            }
            // A second failure while the first is shown adds nothing.
            EXPECT_NE(post(*model, "text", "a@b.test"), 0);
        }
        else
        {
            // Earlier cases have already reached the server, so the count is compared with the one
            // just before, not with zero.
            const std::size_t before = server_.requests().size();
            model->postFeedback("text", "a@b.test");
            model->postFeedback("text", "a@b.test");
            EXPECT_EQ(server_.requests().size(), before);
        }
        const auto shown = notifications();
        // Two failures were caused in either branch and one notification is shown. An ASSERT,
        // since shown[0] is read next.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(centre_->contains(FeedbackViewModel::kErrorNotificationKey));
        EXPECT_EQ(shown[0]->type(), Notification::NotificationType::Error);
        EXPECT_TRUE(shown[0]->isPinned());
        EXPECT_EQ(shown[0]->title(), "Failed to send feedback");
        EXPECT_TRUE(shown[0]->description().startsWith("Error "));
        // With a known code the whole text is compared, for example "Error 500 occurred while
        // sending the feedback message" and so on; otherwise only its beginning is.
        if (c.code > 0)
        {
            EXPECT_EQ(
                shown[0]->description(),
                QStringLiteral("Error %1 occurred while sending the feedback message. Please try again later "
                               "or contact support.")
                    .arg(c.code));
        }
        EXPECT_EQ(shown[0]->actionText(), "Report problem");
    }
    // The redirect pointed to /elsewhere. No request for that path means it was reported as a
    // failure and not followed.
    for (const auto& request : server_.requests())
        EXPECT_EQ(request.target, "/feedback/send/");
}

// Two ways to have no working engine: one shut down after the form was made, and none at all. The
// form must turn both into a notification, as its callers do not expect an exception.
TEST_F(FeedbackTest, PostingWithoutAWorkingEngineNotifiesInsteadOfThrowing)
{
    installLinks(site());
    // Created while the engine is still alive, so only the posting meets the disposed context.
    auto disposed = form();
    engine_->getAsyncContext()->dispose();
    EXPECT_NO_THROW(disposed->postFeedback("text", "a@b.test"));
    EXPECT_TRUE(centre_->contains(FeedbackViewModel::kErrorNotificationKey));

    centre_.reset();
    // With a new centre the second check cannot be met by the notification of the first part.
    centre_ = Notification::UserNotificationCenter::initialize();
    FeedbackViewModel none(nullptr, QString());
    EXPECT_NO_THROW(none.postFeedback("text", "a@b.test"));
    EXPECT_TRUE(centre_->contains(FeedbackViewModel::kErrorNotificationKey));
    EXPECT_EQ(server_.requests().size(), 0u);
}

// --- help and shortcuts ---

class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The addresses in the order in which they were opened; the tests clear the list or count on
    // from it.
    std::vector<QUrl> opened;
public slots:
    // Qt finds this slot by its name as text, so it must stay a slot called "open" that takes a
    // QUrl.
    void open(const QUrl& url) { opened.push_back(url); }
};

// Pages of the maker's and the application's own site get the source and locale parameters. The
// blog and the social pages are opened exactly as configured, and a link without an address opens
// nothing.
TEST(HelpViewModelTest, LinksOpenWithSiteParametersOnTheSitesOwnPages)
{
    test::clearSettings();
    // The Facebook address is left out on purpose; showFacebook is the case for a page that was
    // not configured.
    QSettings().setValue("Endpoints/site", "https://maker.test");
    QSettings().setValue("Endpoints/twitterPage", "https://twitter.test/maker");
    QSettings().setValue("Endpoints/youTubeChannel", "https://youtube.test/maker");
    Feedback::Links::reset(std::make_unique<SchedulerLinks>());
    // These two values come back in the expected addresses as source=tandrel and
    // redirect-locale=de.
    Feedback::UrlParams::initialize("tandrel", "de");
    UrlCatcher catcher;
    // Sends https addresses to the catcher, so no browser starts during the test.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    Gui::test::LogCapture log;

    ViewModel::HelpViewModel help(nullptr, QString(), {});
    struct Case
    {
        void (ViewModel::HelpViewModel::*show)() const;
        QString expected; // empty: nothing opens
    };
    const std::vector<Case> cases = {
        {&ViewModel::HelpViewModel::showPrivacy,
         "https://site.test/privacy?x=1&source=tandrel&redirect-locale=de"},
        {&ViewModel::HelpViewModel::showHelpCenter,
         "https://maker.test/help/?source=tandrel&redirect-locale=de"},
        {&ViewModel::HelpViewModel::showGettingStarted,
         "https://site.test/start?source=tandrel&redirect-locale=de"},
        {&ViewModel::HelpViewModel::showSite, "https://maker.test?source=tandrel&redirect-locale=de"},
        {&ViewModel::HelpViewModel::showCopyright, "https://maker.test?source=tandrel&redirect-locale=de"},
        {&ViewModel::HelpViewModel::showBlog, "https://blog.test/"},
        {&ViewModel::HelpViewModel::showInstagram, "https://instagram.test/tandrel"},
        {&ViewModel::HelpViewModel::showFacebook, ""},
        {&ViewModel::HelpViewModel::showTwitter, "https://twitter.test/maker"},
        {&ViewModel::HelpViewModel::showYouTube, "https://youtube.test/maker"},
        {&ViewModel::HelpViewModel::showWebinars, ""},
    };
    for (const Case& c : cases)
    {
        // Each case has to be judged by its own call alone.
        catcher.opened.clear();
        (help.*c.show)();
        if (c.expected.isEmpty())
        {
            EXPECT_TRUE(catcher.opened.empty());
            continue;
        }
        // An ASSERT, because element 0 is read next.
        ASSERT_EQ(catcher.opened.size(), 1u) << c.expected.toStdString();
        EXPECT_EQ(catcher.opened[0], QUrl(c.expected, QUrl::TolerantMode));
    }
    // Facebook and the webinars are the two cases that open nothing, and two records are expected
    // for them.
    EXPECT_EQ(log.messages("app_Tandrel", 2).size(), 2u);
    // The catcher is a local object; the handler must be gone before it is destroyed, or Qt would
    // call into a dead object.
    QDesktopServices::unsetUrlHandler("https");
    Feedback::Links::reset(nullptr);
}

TEST(ProxySettingsLinkTest, HowToGetProxyOpensTheSitePageWithItsParameters)
{
    test::clearSettings();
    Feedback::Links::reset(std::make_unique<SchedulerLinks>());
    Feedback::UrlParams::initialize("tandrel", "de");
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    // No engine is given, as opening the help page needs none.
    ViewModel::ProxySettingsViewModel proxies(nullptr, QSharedPointer<Base::NotifyList>::create());
    proxies.openHowToGetProxy();
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(catcher.opened[0], QUrl("https://site.test/proxy?source=tandrel&redirect-locale=de"));
    // No table: nothing opens.
    Feedback::Links::reset(nullptr);
    proxies.openHowToGetProxy();
    // Still the one address from before: without a table the call does nothing.
    EXPECT_EQ(catcher.opened.size(), 1u);
    QDesktopServices::unsetUrlHandler("https");
}

// Follows one list through its modes and then one of its shortcuts. The filter's signal count runs
// on across the whole test.
TEST(ShortcutListTest, ModesAndFilter)
{
    using ViewModel::ShortcutViewModel;
    // Reads the commands the way a view would, through the filter's rows and the object role, so
    // the result shows both which rows remain and in what order.
    const auto rows = [](const ViewModel::ShortcutListFilter* filter)
    {
        QStringList commands;
        for (int row = 0; row < filter->rowCount(); ++row)
            commands << qobject_cast<ShortcutViewModel*>(
                            filter->index(row, 0).data(Base::NotifyListModel::ObjectRole).value<QObject*>())
                            ->command();
        return commands;
    };

    ViewModel::ShortcutListViewModel empty({});
    // "All" is there even without any shortcut, ahead of the modes taken from the entries.
    EXPECT_EQ(empty.shortcutModes(), QStringList{"All"});
    EXPECT_EQ(empty.shortcuts()->rowCount(), 0);

    ViewModel::ShortcutListViewModel list(
        {{"X", "Ctrl+1", "one"}, {"Y", "Ctrl+2", "two"}, {"X", "Ctrl+3", "three"}, {"x", "Ctrl+4", "four"}});
    // Modes appear once each, in the order of their first entry: the second "X" adds nothing. Case
    // counts, so "x" is a mode of its own.
    EXPECT_EQ(list.shortcutModes(), (QStringList{"All", "X", "Y", "x"}));
    ViewModel::ShortcutListFilter* filter = list.shortcuts();
    EXPECT_EQ(filter->filterMode(), "All");
    EXPECT_EQ(rows(filter), (QStringList{"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"}));

    QSignalSpy changed(filter, &ViewModel::ShortcutListFilter::filterModeChanged);
    // Each entry differs from the mode before it, starting from "All", which makes four changes.
    // "Z" is not a mode of the list and simply matches no row.
    const std::vector<std::pair<QString, QStringList>> cases = {
        {"Y", {"Ctrl+2"}},
        {"X", {"Ctrl+1", "Ctrl+3"}},
        {"Z", {}},
        {"All", {"Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"}}};
    for (const auto& c : cases)
    {
        filter->setFilterMode(c.first);
        EXPECT_EQ(rows(filter), c.second) << c.first.toStdString();
    }
    EXPECT_EQ(changed.count(), 4);
    QSignalSpy reset(filter, &QAbstractItemModel::layoutChanged);
    // The filter already stands at "All", so the count has to stay at four.
    filter->setFilterMode("All");
    EXPECT_EQ(changed.count(), 4);

    auto* shortcut = qobject_cast<ShortcutViewModel*>(
        filter->index(0, 0).data(Base::NotifyListModel::ObjectRole).value<QObject*>());
    QSignalSpy command(shortcut, &ShortcutViewModel::commandChanged);
    // The first row already has "Ctrl+1"; only the following call changes something, hence a count
    // of one.
    shortcut->setCommand("Ctrl+1");
    shortcut->setCommand("Ctrl+9");
    EXPECT_EQ(command.count(), 1);
}

// --- comment validator ---

TEST(CommentValidatorTest, CaptionRulesCountUtf16Units)
{
    const Model::CommentValidator validator;
    // Fillers of three different characters never trip the repetition rule.
    const auto filler = [](const QString& cycle, int units)
    {
        // Repeats one cycle more than needed and cuts the rest: for 2200 units from a cycle of 3,
        // 734 repeats give 2202 and two are cut. The astral cycle has 6 units, so the even lengths
        // used below never split a surrogate pair.
        QString text = cycle.repeated(units / cycle.size() + 1);
        text.truncate(units);
        return text;
    };
    const QString ascii = QStringLiteral("abc");
    // In UTF-8 these take two bytes each, so 1101 units are 2202 bytes. That case being valid
    // rules out a limit of 2200 bytes.
    const QString twoBytes = QString::fromUtf8("\xc3\xa9\xc3\xbc\xc3\xb6"); // one UTF-16 unit each
    // 2202 units are only 1101 characters and yet too long, which rules out counting characters.
    const QString astral = QString::fromUtf8("\xf0\x9f\x98\x80\xf0\x9f\x98\x81\xf0\x9f\x98\x82"); // two each
    struct Case
    {
        QString text;
        bool valid;
    };
    // The limits, as last valid and first refused: 2200 and 2201 units, 30 and 31 hashtags, 5 and
    // 6 mentions, 50 and 51 units made of no more than two different characters. Fifteen times "#a
    // #b " plus "#c" makes 31 tags, so different tags add up. In "x@a" the sign stands inside a
    // word and does not count as a mention.
    const std::vector<Case> cases = {
        {filler(ascii, 2200), true},
        {filler(ascii, 2201), false},
        {filler(twoBytes, 1101), true},
        {filler(twoBytes, 2200), true},
        {filler(twoBytes, 2201), false},
        {filler(astral, 2200), true},
        {filler(astral, 2202), false},
        {QStringLiteral("#a ").repeated(30), true},
        {QStringLiteral("#a ").repeated(31), false},
        {QStringLiteral("#a #b ").repeated(15) + "#c", false},
        {QStringLiteral("@a ").repeated(5), true},
        {QStringLiteral("@a ").repeated(6), false},
        {QStringLiteral("x@a ").repeated(6), true},
        {QStringLiteral("ab").repeated(26), false},
        {QStringLiteral("ab").repeated(25), true},
        {QString(50, 'z'), true},
        {QString(51, 'z'), false},
        {filler(ascii, 1 << 20), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(validator.validate(c.text), c.valid)
            << c.text.left(20).toStdString() << " " << c.text.size();

    // True means that nothing but a single word is left once the blanks at both ends are gone; an
    // empty text counts too. A blank or line break between words makes it false.
    const std::vector<std::pair<QString, bool>> spam = {
        {"", true}, {"   ", true}, {"  word  ", true}, {"two   words", false}, {"line\nbreak", false}};
    for (const auto& c : spam)
        EXPECT_EQ(validator.isSpamlikeComment(c.first), c.second) << c.first.toStdString();
}

// --- registration ---

class RegistrationTest : public ::testing::Test
{
protected:
    // Loads a small QML document with the given body and returns the error text, which is empty
    // when loading worked. The created object is dropped at once, as the callers are interested in
    // the text alone.
    static QString loadError(QQmlEngine& engine, const QString& body)
    {
        QQmlComponent component(&engine);
        component.setData(("import QtQuick 2.15\nimport velquor.application 1.0\n" + body).toUtf8(), QUrl());
        std::unique_ptr<QObject> object(component.create());
        return component.errorString();
    }
};

// Checks refusals and enumerations through QML itself, independently of the registration table.
// SetupProxyViewModel appears here with a refusal, although sharedScreens() lists only its pointer
// name.
TEST_F(RegistrationTest, UncreatableTypesAnswerWithTheirRefusal)
{
    QQmlEngine engine;
    const std::vector<std::pair<QString, QString>> cases = {
        {"EmojiViewModel", "Cant'create EmojiViewModel!"},
        {"FeedbackViewModel", "Cant'create FeedbackViewModel!"},
        {"LocationType", "Can't create LocationTypeEnum"},
        {"HelpViewModel", "Can't create HelpViewModel"},
        {"ShortcutListViewModel", "Can't create ShortcutListViewModel"},
        {"ShortcutViewModel", "Can't create ShortcutViewModel"},
        {"SettingsViewModel", "Cant'create SettingsViewModel!"},
        {"ProxySettingsViewModel", "Cant'create ProxySettingsViewModel!"},
        {"ProxyViewModel", "Cant'create ProxyViewModel!"},
        {"SetupProxyViewModel", "Cant'create SetupProxyViewModel!"},
        {"AccountsViewModel", "Cant'create AccountsViewModel!"},
        {"AccountViewModel", "Cant'create AccountViewModel!"},
        {"AddAccountViewModel", "Cant'create AddAccountViewModel!"},
    };
    for (const auto& c : cases)
    {
        // Writing the type as an element asks the engine to create it, which is what brings out
        // the refusal.
        const QString error = loadError(engine, c.first + " {}");
        EXPECT_TRUE(error.contains(c.second)) << error.toStdString();
        // Exactly that text: no "!" where it has none.
        EXPECT_FALSE(error.contains(c.second + "!")) << error.toStdString();
    }

    // QML reads enumerators as plain numbers, so the checks below hold both the registered names
    // and the values behind them. Reordering an enumeration would fail here.
    QQmlComponent enums(&engine);
    enums.setData(
        "import QtQuick 2.15\nimport velquor.application 1.0\nQtObject {\n"
        "property int first: LocationType.Suggestions\nproperty int last: LocationType.ManualPlace\n"
        "property int mark: FeedbackViewModel.PrettyGood\n"
        "property int autoDetect: ProxyViewModel.AutoDetect\nproperty int socks5: ProxyViewModel.SOCKS5\n"
        "property int failed: AccountsViewModel.LoadFailedStatus\n"
        "property int invalid: AccountViewModel.InvalidTokenState\n"
        "property int checkpoint: AddAccountViewModel.InvalidCheckPointState\n"
        "property int editing: AddAccountViewModel.EditMode }",
        QUrl());
    std::unique_ptr<QObject> object(enums.create());
    // A single unknown name keeps the whole document from loading; the error text then says which
    // one.
    ASSERT_TRUE(object) << enums.errorString().toStdString();
    EXPECT_EQ(object->property("first").toInt(), 0);
    EXPECT_EQ(object->property("last").toInt(), 3);
    EXPECT_EQ(object->property("mark").toInt(), 3);
    EXPECT_EQ(object->property("autoDetect").toInt(), -1);
    EXPECT_EQ(object->property("socks5").toInt(), 3);
    // The short name must lead to the same meta type as the class itself, not merely to some
    // registered type.
    EXPECT_EQ(QMetaType::type("ProxyViewModel *"), qMetaTypeId<ViewModel::ProxyViewModel*>());
    EXPECT_EQ(object->property("failed").toInt(), 3);
    EXPECT_EQ(object->property("invalid").toInt(), 1);
    EXPECT_EQ(object->property("checkpoint").toInt(), 12);
    EXPECT_EQ(object->property("editing").toInt(), 1);
    EXPECT_NE(QMetaType::type("AccountsListFilter *"), QMetaType::UnknownType);
    EXPECT_NE(QMetaType::type("FeedbackViewModel *"), QMetaType::UnknownType);
    EXPECT_EQ(QMetaType::type("ShortcutListFilter *"), qMetaTypeId<ViewModel::ShortcutListFilter*>());
}

// The two singletons have different owners: the picker is one object for the whole program, while
// each engine makes a validator of its own and deletes it.
TEST_F(RegistrationTest, EnginesShareThePickerButNotTheValidator)
{
    QTemporaryDir dir;
    auto connection =
        velquor::sqlite::Connection::open(dir.filePath("app.db").toStdString(),
                                          velquor::sqlite::open_read_write | velquor::sqlite::open_create);
    // Created before the first engine, so that the QML below has a picker to name. The local
    // pointer keeps it alive to the end of the test.
    auto picker = ViewModel::EmojiPickerViewModel::init(
        Model::EmojiStorage::create(connection),
        QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio));

    const char* source =
        "import QtQuick 2.15\nimport velquor.application 1.0\nQtObject {\n"
        "property var picker: EmojiPickerViewModel\nproperty var validator: CommentValidator\n"
        "property bool spam: CommentValidator.isSpamlikeComment('one') }";
    QObject* pickers[2];
    QObject* validators[2];
    // Declared before the roots so that it is destroyed after them; an object must not outlive its
    // engine.
    std::unique_ptr<QQmlEngine> engines[2];
    std::unique_ptr<QObject> roots[2];
    for (int i = 0; i < 2; ++i)
    {
        engines[i] = std::make_unique<QQmlEngine>();
        QQmlComponent component(engines[i].get());
        component.setData(source, QUrl());
        roots[i].reset(component.create());
        ASSERT_TRUE(roots[i]) << component.errorString().toStdString();
        pickers[i] = roots[i]->property("picker").value<QObject*>();
        validators[i] = roots[i]->property("validator").value<QObject*>();
        // 'one' is a single word, so the call shows that the singleton can be used from QML and
        // not just be found.
        EXPECT_TRUE(roots[i]->property("spam").toBool());
    }
    EXPECT_EQ(pickers[0], picker.data());
    EXPECT_EQ(pickers[1], picker.data());
    EXPECT_NE(validators[0], validators[1]);
    // A QPointer turns null when its object is deleted, which lets the test look after the engine
    // is gone without touching freed memory.
    QPointer<QObject> validator = validators[0];
    // The root goes first, since it was created in the engine that is deleted next.
    roots[0].reset();
    engines[0].reset();
    // The engine deleted its validator, never the shared picker.
    EXPECT_TRUE(validator.isNull());
    EXPECT_EQ(ViewModel::EmojiPickerViewModel::instance(), picker.data());
}

// Every registration of the shared screens, in order: what QML and the
// meta-type system must know after the application object is built.
class RegistrationTableTest : public RegistrationTest
{
protected:
    using Row = RegistrationTable::Row;

    // The object a QML value names, or null.
    static QObject* qmlValue(QQmlEngine& engine, const QString& expression, std::unique_ptr<QObject>& root)
    {
        // The expression is pasted into the document as it is, so it can be a singleton's name or
        // an enumerator such as "LocationType.Suggestions".
        QQmlComponent component(&engine);
        component.setData(("import QtQuick 2.15\nimport velquor.application 1.0\n"
                           "QtObject { property var value: " +
                           expression + " }")
                              .toUtf8(),
                          QUrl());
        // The caller holds the root, which keeps the document alive while its value is used and
        // lets the caller read values that are not objects.
        root.reset(component.create());
        // Null has two causes: the document did not load, or the value is no object. A caller that
        // expects a number therefore checks root instead.
        return root ? root->property("value").value<QObject*>() : nullptr;
    }

    // The meta type of a QML property declared with the QML type name.
    static int qmlPropertyType(QQmlEngine& engine, const QString& name)
    {
        // Declaring a property of the type makes the engine resolve the QML name to a class, which
        // works for types that refuse to be created as well.
        QQmlComponent component(&engine);
        component.setData(
            ("import QtQuick 2.15\nimport velquor.application 1.0\nQtObject { property " + name + " value }")
                .toUtf8(),
            QUrl());
        std::unique_ptr<QObject> root(component.create());
        // A document that does not load gives UnknownType, which equals no registered type, so the
        // comparison in the test fails.
        return root ? QQmlProperty(root.get(), "value").propertyType() : QMetaType::UnknownType;
    }
};

// Checks the table twice over: first what each row means to the meta type system and to QML, then
// that the calls recorded during construction are the table's rows in its order.
TEST_F(RegistrationTableTest, EveryStepIsKnownUnderItsNameAsItsType)
{
    QTemporaryDir dir;
    auto connection =
        velquor::sqlite::Connection::open(dir.filePath("app.db").toStdString(),
                                          velquor::sqlite::open_read_write | velquor::sqlite::open_create);
    // Kept alive for the whole test, because the EmojiPickerViewModel row asks QML for this
    // instance.
    const auto picker = ViewModel::EmojiPickerViewModel::init(
        Model::EmojiStorage::create(connection),
        QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio));

    QQmlEngine engine;
    const std::vector<Row> rows = RegistrationTable::sharedScreens();
    for (const Row& row : rows)
    {
        SCOPED_TRACE("step " + std::to_string(row.step) + ": " + row.name);
        switch (row.kind)
        {
        case Row::MetaType:
        case Row::Enumeration:
        {
            // The lookup has to stay ahead of row.type(). Where the row's name is the type's own,
            // as in step 3, asking for the type first would register that name and the check could
            // no longer fail.
            const int named = QMetaType::type(row.name);
            EXPECT_NE(named, QMetaType::UnknownType);
            EXPECT_EQ(named, row.type());
            break;
        }
        case Row::Uncreatable:
        {
            // Ties the QML name to the class and not only to its refusal: step 40 must resolve to
            // LocationContainerViewModel although it is called "LocationViewModel".
            EXPECT_EQ(qmlPropertyType(engine, row.name), row.type());
            const QString error = loadError(engine, QString::fromLatin1(row.name) + " {}");
            EXPECT_TRUE(error.contains(QLatin1String(row.refusal))) << error.toStdString();
            EXPECT_FALSE(error.contains(QLatin1String(row.refusal) + "!")) << error.toStdString();
            break;
        }
        case Row::UncreatableMetaObject:
        {
            const QString error = loadError(engine, QString::fromLatin1(row.name) + " {}");
            EXPECT_TRUE(error.contains(QLatin1String(row.refusal))) << error.toStdString();
            EXPECT_FALSE(error.contains(QLatin1String(row.refusal) + "!")) << error.toStdString();
            // Each key of the namespace's enumeration reads as its value.
            const QMetaEnum keys = row.metaObject->enumerator(0);
            // Goes through the keys that the enumeration itself reports, so an enumerator added
            // later is covered without a change here.
            for (int i = 0; i < keys.keyCount(); ++i)
            {
                std::unique_ptr<QObject> root;
                qmlValue(engine, QString::fromLatin1(row.name) + "." + keys.key(i), root);
                // The helper's return value is null for a number, so the root shows whether the
                // document loaded.
                ASSERT_TRUE(root);
                EXPECT_EQ(root->property("value").toInt(), keys.value(i)) << keys.key(i);
            }
            break;
        }
        case Row::Creatable:
            // The switch handles every kind; a row of this one would be a change to the table that
            // the test does not know how to check.
            ADD_FAILURE() << "the shared screens register no creatable type";
            break;
        case Row::Singleton:
        {
            std::unique_ptr<QObject> root;
            const QObject* object = qmlValue(engine, row.name, root);
            ASSERT_TRUE(object);
            // Asks for inheritance rather than the same class name, so an object of a derived
            // class passes too.
            EXPECT_TRUE(object->metaObject()->inherits(row.metaObject)) << object->metaObject()->className();
            break;
        }
        }
    }
    // Catches a row that was added or lost in the table itself, which the loop above would not
    // notice.
    ASSERT_EQ(rows.size(), 45u);

    // The calls the routine made while the application object was built:
    // the table's rows in its order, then only names no row gives, so
    // nothing binds a name of the table again.
    std::vector<RegistrationRecorder::Call> made;
    // Qt's calls are removed from the full list before the phase is looked at, because ownCalls()
    // judges a QML registration by the call kept right before it. The phase then leaves out what
    // the tests have registered since.
    for (const auto& call : RegistrationTable::ownCalls(RegistrationRecorder::recorded()))
        if (call.phase == "construction")
            made.push_back(call);
    std::string why;
    // Comes after the loop on purpose: it builds the expected calls through Row::call(), which
    // registers the types of the name rows.
    const int start = RegistrationTable::findRun(made, rows, &why);
    // An ASSERT, since a start of -1 would be turned into a huge index below.
    ASSERT_GE(start, 0) << why;
    // Begins right behind the run: with a start of 3 and 45 rows, at index 48. Only kind and name
    // are compared, so a name bound again to another type is reported as well.
    for (std::size_t i = std::size_t(start) + rows.size(); i < made.size(); ++i)
        for (const Row& row : rows)
            EXPECT_FALSE(made[i].kind == row.call().kind && made[i].name == row.call().name)
                << "step " << row.step << " made again: " << made[i].line();
}

} // namespace
} // namespace TandrelBase

#include "SharedViews_test.moc"
