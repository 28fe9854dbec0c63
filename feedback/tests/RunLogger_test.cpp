/*
 * Checks what a program start reports and remembers, how addresses get their query parameters, who
 * owns the link table, and that message types can cross threads. The RunLogger tests share a
 * fixture that empties the settings, installs test links and sets the version; a test then stores
 * values, calls RunLogger::initialize and reads back the recorded hits, caught links and settings.
 * A test that needs hits keeps the pointer from analytics() in a local. Settings, links, version
 * and UrlParams are process-wide, so tests set the ones they rely on.
 */
#include "Feedback/RunLogger.h"

#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include "Feedback/Analytics.h"
#include "Feedback/MessageCenter.h"
#include "Feedback/Types.h"
#include "Feedback/UrlParams.h"
#include "TestSupport.h"

namespace Feedback
{
namespace
{

using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

class RunLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stored values outlive a test, so a run count or version left behind would turn a first
        // run into a later one.
        test::clearSettings();
        Links::reset(std::make_unique<test::TestLinks>());
        // Must precede RunLogger::initialize: the tests expect this version in
        // Notification/lastVersion and compare stored versions with it.
        QCoreApplication::setApplicationVersion("1.0.1.370");
        server_.on("GET", "/collect", Reply::withBody(""));
    }

    // The version belongs to the process, so it is emptied again for the tests that don't use this
    // fixture.
    void TearDown() override { QCoreApplication::setApplicationVersion(QString()); }

    // The caller keeps the result for as long as it expects hits; the fixture holds no reference
    // of its own.
    QSharedPointer<Analytics> analytics()
    {
        Endpoints endpoints;
        endpoints.analyticsCollector = QString::fromStdString(server_.url("/collect"));
        return Analytics::initialize(network_.pool(), "UA-1", "Tandrel", "1.0.1.370",
                                     Analytics::VelquorBackend, endpoints);
    }

    // The label and value pieces of the hit with this action.
    QStringList eventPieces(const QString& action) const
    {
        // Takes the first matching request, so requests of an earlier case must be cleared first.
        // The comparison is with a whole piece: "ea=Run" does not match "ea=Running". The filter
        // keeps the query's order, so "el" has to come before "ev".
        for (const auto& request : server_.requests())
        {
            const QStringList pieces = test::queryPieces(request);
            if (pieces.contains("ea=" + action))
                return pieces.filter(QRegularExpression("^(el|ev)="));
        }
        // Differs from the empty list that a hit without label and value would give, so a failed
        // check shows which of the two happened.
        return {"missing"};
    }

    // Declared before server_ and so destroyed after it; a pointer from analytics() held in a test
    // body is released before both.
    test::Network network_;
    LoopbackServer server_;
};

TEST_F(RunLoggerTest, StoredCountGivesTheRunEventAndTheNextCount)
{
    // The rows sit on both sides of each limit: up to 0 is "First", 1 to 9, 10 to 99, and from 100
    // on. A stored -3 counts as 0, so it sends ev=0 and leaves 1. The value sent is the count
    // before this run, and the settings then hold one more.
    const struct
    {
        QVariant stored; // invalid: nothing stored
        QStringList pieces;
        int next;
    } cases[] = {
        {QVariant(), {"el=First", "ev=0"}, 1},
        {-3, {"el=First", "ev=0"}, 1},
        {0, {"el=First", "ev=0"}, 1},
        {1, {"el=Less%20than%2010", "ev=1"}, 2},
        {9, {"el=Less%20than%2010", "ev=9"}, 10},
        {10, {"el=Less%20than%20100", "ev=10"}, 11},
        {99, {"el=Less%20than%20100", "ev=99"}, 100},
        {100, {"el=More%20than%20100", "ev=100"}, 101},
    };
    const auto owner = analytics();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The expected resolution and DPI are read from this screen, so without one the test stops
    // before using the pointer.
    ASSERT_NE(screen, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString().toStdString());
        test::clearSettings();
        // An invalid QVariant leaves the key absent, which is a different case from a stored 0.
        if (c.stored.isValid())
            QSettings().setValue("Notification/runCount", c.stored);
        // Otherwise the previous case's four hits would satisfy the wait at once and be the ones
        // eventPieces finds.
        server_.clearRequests();

        RunLogger::initialize(false, true);
        // Four hits belong to one start: Run, Platform, Resolution and LogicalDPI. They may arrive
        // in any order, since each is looked up by its action.
        ASSERT_TRUE(test::waitForRequests(server_, 4));
        EXPECT_EQ(eventPieces("Run"), c.pieces);
        EXPECT_EQ(eventPieces("Platform"), QStringList{"el=linux-64"});
        EXPECT_EQ(eventPieces("Resolution"),
                  QStringList{
                      QString("el=%1x%2").arg(screen->geometry().width()).arg(screen->geometry().height())});
        // Six significant digits without trailing zeros: 96 becomes "96" and 101.6 stays "101.6".
        EXPECT_EQ(eventPieces("LogicalDPI"),
                  QStringList{"el=" + QString::number(screen->logicalDotsPerInch(), 'g', 6)});
        EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), c.next);
        EXPECT_EQ(QSettings().value("Notification/lastVersion").toString(), "1.0.1.370");
    }
}

TEST_F(RunLoggerTest, WithoutAnalyticsOrEventsTheRunStillCounts)
{
    QSettings().setValue("Notification/runCount", 4);
    RunLogger::initialize(false, true);
    EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), 5);

    // Created only now, so the first start above ran without it. The second has analytics but its
    // events are switched off, and the count still goes from 5 to 6.
    const auto owner = analytics();
    RunLogger::initialize(false, false);
    EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), 6);
    // A blocking hit after the run logger's: it is the only one.
    owner->addEvent("Marker", "Sent", "", boost::none, false);
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(test::queryPieces(server_.lastRequest()).contains("ea=Sent"));
}

TEST_F(RunLoggerTest, ThanksPageOpensWhenTheLastVersionIsLower)
{
    // Versions compare part by part as numbers: 99 is below 370 and opens the page, 1000 is above
    // it and does not. "1.1" is higher already at the second part, 1 against 0.
    const struct
    {
        QVariant stored; // the last run's version; invalid: first run
        bool allowed;
        bool opens;
    } cases[] = {
        {QVariant(), true, true},
        {"1.0.1.369", true, true},
        // Lower as numbers though higher as text.
        {"1.0.1.99", true, true},
        {"1.0.1.370", true, false},
        // A downgrade: higher as numbers though lower as text.
        {"1.0.1.1000", true, false},
        {"1.1", true, false},
        // The run the updater starts after an update.
        {"1.0.1.369", false, false},
        {QVariant(), false, false},
    };
    // The thanks address of the test links is https, so this one scheme is enough to keep it from
    // the desktop.
    test::LinkCatcher catcher({"https"});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored.toString().toStdString() + (c.allowed ? " allowed" : " not allowed"));
        test::clearSettings();
        if (c.stored.isValid())
            QSettings().setValue("Notification/lastVersion", c.stored);
        catcher.clear();

        RunLogger::initialize(c.allowed, false);
        if (c.opens)
        {
            // Checked without a wait, so the link has to be opened before initialize returns.
            ASSERT_EQ(catcher.links().size(), 1u);
            EXPECT_EQ(catcher.links()[0].toString(), "https://tandrel.test/thanks");
        }
        else
        {
            EXPECT_TRUE(catcher.links().empty());
        }
        EXPECT_EQ(QSettings().value("Notification/lastVersion").toString(), "1.0.1.370");
        EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), 1);
    }
}

TEST_F(RunLoggerTest, RunCountIsReadOnceAndNeverNegative)
{
    QSettings().setValue("Notification/runCount", 7);
    EXPECT_EQ(RunLogger::runCount(), 7);
    RunLogger::initialize(false, false);
    EXPECT_EQ(QSettings().value("Notification/runCount").toInt(), 8);
    // Still the 7 found before this run, although the settings already hold 8.
    EXPECT_EQ(RunLogger::runCount(), 7);
}

TEST(UrlParamsTest, LocaleCodeKeepsTheLanguageOrAnExceptionWhole)
{
    // An underscore form is cut to its language, "pt_BR" to "pt", while "pt-BR" and "ZH-tw" stay
    // whole with their letter case. English in either form adds no parameter, and then no "?"
    // either.
    const struct
    {
        QString given;
        QString code;
        QString param; // "" when no parameter is added
    } cases[] = {
        {"de_DE", "de", "redirect-locale=de"},
        {"pt-BR", "pt-BR", "redirect-locale=pt-BR"},
        {"ZH-tw", "ZH-tw", "redirect-locale=ZH-tw"},
        {"pt_BR", "pt", "redirect-locale=pt"},
        {"en", "en", ""},
        {"en_GB", "en", ""},
        {"fr", "fr", "redirect-locale=fr"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.given.toStdString());
        UrlParams::initialize("tandrel", c.given);
        ASSERT_NE(UrlParams::instance(), nullptr);
        EXPECT_EQ(UrlParams::instance()->localeCode(), c.code);
        EXPECT_EQ(UrlParams::instance()->addParams("https://tandrel.test/", UrlParams::LocaleOption),
                  c.param.isEmpty() ? "https://tandrel.test/" : "https://tandrel.test/?" + c.param);
    }
    // A null locale falls back to the system's: "en_US" there would give "en".
    UrlParams::initialize("tandrel", QString());
    const QString system = QLocale::system().name();
    EXPECT_EQ(UrlParams::instance()->localeCode(), system.left(2));
}

TEST(UrlParamsTest, ParametersFollowTheirOrderAndConditions)
{
    UrlParams::initialize("tandrel", "de_DE");
    const UrlParams* params = UrlParams::instance();
    const auto all = UrlParams::Options(UrlParams::SourceOption | UrlParams::LocaleOption |
                                        UrlParams::OsOption | UrlParams::ArchitectureOption |
                                        UrlParams::PackageOption | UrlParams::DownloadOption);
    // Parameters come in a fixed order, joined by "?" or, when the address already has one, by
    // "&". A name already present is not added again: "source=mail" stays and only download
    // follows.
    const struct
    {
        QString url;
        UrlParams::Options options;
        QString expected;
    } cases[] = {
        {"https://tandrel.test/", UrlParams::Options(), "https://tandrel.test/"},
        {"https://tandrel.test/", UrlParams::Options(UrlParams::SourceOption | UrlParams::LocaleOption),
         "https://tandrel.test/?source=tandrel&redirect-locale=de"},
        {"https://tandrel.test/?a=1", UrlParams::OsOption, "https://tandrel.test/?a=1&os=linux"},
        {"https://tandrel.test/?source=mail",
         UrlParams::Options(UrlParams::SourceOption | UrlParams::DownloadOption),
         "https://tandrel.test/?source=mail&download=true"},
        // Anywhere in the address, and case-sensitive.
        {"https://tandrel.test/resource=1", UrlParams::SourceOption, "https://tandrel.test/resource=1"},
        {"https://tandrel.test/?Source=x", UrlParams::SourceOption,
         "https://tandrel.test/?Source=x&source=tandrel"},
        {"https://tandrel.test/", all,
         "https://tandrel.test/"
         "?source=tandrel&redirect-locale=de&os=linux&architecture=x64&package=installer&"
         "download=true"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(params->addParams(c.url, c.options), c.expected);
    }
    // Without options, source and locale are added.
    EXPECT_EQ(params->addParams("https://tandrel.test/"),
              "https://tandrel.test/?source=tandrel&redirect-locale=de");

    // A "portable" entry beside the working folder marks the portable package.
    const QString before = QDir::currentPath();
    QTemporaryDir folder;
    ASSERT_TRUE(QDir().mkpath(folder.filePath("portable")));
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const QString portable = params->addParams("https://tandrel.test/", UrlParams::PackageOption);
    // Restored before the temporary folder is deleted at the end of the scope, so later tests
    // don't run in a removed folder.
    QDir::setCurrent(before);
    EXPECT_EQ(portable, "https://tandrel.test/?package=portable");
}

TEST(LinksTest, ResetReplacesAndDeletesTheTable)
{
    // Static because a local class cannot use the automatic variables of its function.
    static int alive = 0;
    struct Counted : test::TestLinks
    {
        explicit Counted(QString thanks) : thanks_(std::move(thanks)) { ++alive; }
        ~Counted() override { --alive; }
        QString webThanksUrl() const override { return thanks_; }
        QString thanks_;
    };
    Links::reset(std::make_unique<Counted>("one"));
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(Links::instance()->webThanksUrl(), "one");
    Links::reset(std::make_unique<Counted>("two"));
    // Still one: the second table was counted in and the first deleted.
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(Links::instance()->webThanksUrl(), "two");
    Links::reset(nullptr);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(Links::instance(), nullptr);
}

// Emits a message from a thread of its own.
class Sender : public QObject
{
    Q_OBJECT
signals:
    // Signals are public, so the test can emit this from outside the class.
    void send(const Feedback::Message& message);
};

TEST(MetaTypesTest, FeedbackTypesAreRegisteredBeforeUse)
{
    EXPECT_GT(MetaTypeInit::initCount, 0);
    for (const char* name : {"Feedback::Ad", "Feedback::MessageAction", "Feedback::Message"})
    {
        SCOPED_TRACE(name);
        const int id = QMetaType::type(name);
        // The name lookup finds only registered types, and a queued connection needs its argument
        // types registered.
        ASSERT_NE(id, QMetaType::UnknownType);
        EXPECT_TRUE(QMetaType::typeFlags(id).testFlag(QMetaType::MovableType));
        EXPECT_TRUE(QMetaType::typeFlags(id).testFlag(QMetaType::NeedsConstruction));
        EXPECT_TRUE(QMetaType::typeFlags(id).testFlag(QMetaType::NeedsDestruction));
    }

    // A message crosses threads in a queued signal.
    Message message;
    message.id = "m1";
    message.actions << MessageAction{"Open", "https://tandrel.test/"};
    message.attributes.insert("kind", "news");
    Sender sender;
    std::vector<Message> received;
    QObject receiver;
    // The receiver lives in the test's thread, so the lambda runs there once the event loop does,
    // and the vector needs no lock.
    QObject::connect(
        &sender, &Sender::send, &receiver, [&](const Message& m) { received.push_back(m); },
        Qt::QueuedConnection);
    // After the join the sending thread is gone and nothing has been delivered yet; the wait below
    // runs the event loop that delivers the queued copy.
    std::thread([&] { emit sender.send(message); }).join();
    EXPECT_TRUE(test::waitFor([&] { return !received.empty(); }));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].actions.first().url, "https://tandrel.test/");
    EXPECT_EQ(received[0].attributes.value("kind"), "news");

    const QVariant ad = QVariant::fromValue(Ad{true, "a1", "https://x.test/", "Text", QPixmap()});
    EXPECT_EQ(ad.userType(), QMetaType::type("Feedback::Ad"));
    EXPECT_EQ(ad.value<Ad>().id, "a1");
}

} // namespace
} // namespace Feedback

#include "RunLogger_test.moc"
