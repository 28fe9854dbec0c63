/*
 * Checks how a message feed is filtered and parsed, and how MessageCenter downloads it again and
 * again and reports what is new. The first half calls extractMessages directly with a fixed time,
 * version and platform, so its results depend on the document alone. The second half runs a centre
 * against a loopback server with intervals of milliseconds. There a further request is used as
 * proof that the download before it was fully handled, since the next one is armed only after
 * that. Ids already shown are kept in QSettings, which is why the settings are cleared before each
 * of those tests.
 */
#include "Feedback/MessageCenter.h"

#include <QFile>
#include <QSettings>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include "../../base/tests/BusyPool.h"
#include "TestSupport.h"

namespace Feedback
{
namespace
{

using namespace std::chrono_literals;
using velquor::testkit::Fault;
using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// Gives an empty array when the file cannot be opened. An empty document also yields no messages,
// so a test that expects none has to rule that out first.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(VELQUOR_FEEDBACK_FIXTURES "/messages/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the feed's order, so the comparisons check order as well as content.
QStringList ids(const QList<Message>& messages)
{
    QStringList result;
    for (const Message& message : messages)
        result << message.id;
    return result;
}

// Fixed, so that the date limits in dates.xml keep their meaning whenever the tests run. Two of
// its messages have a limit exactly at this instant and are kept, so both ends are inclusive.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0, 0), Qt::UTC);

TEST(ExtractMessagesTest, FiltersKeepTheMessagesForThisPlatformTimeAndVersion)
{
    const struct
    {
        const char* fixture;
        QStringList kept;
    } cases[] = {
        {"platforms.xml", {"any-platform", "capitals", "empty-list", "among-others"}},
        {"dates.xml", {"to-equals-now", "from-equals-now", "other-zone", "empty-date"}},
        {"versions.xml", {"minimum-equal", "inside", "exact"}},
        {"fields.xml", {"full", "yes-is-not-true", "empty-permanent"}},
        {"broken.xml", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fixture);
        const QByteArray document = fixture(c.fixture);
        // broken.xml is expected to give nothing, and a fixture that failed to load would pass for
        // the same reason.
        ASSERT_FALSE(document.isEmpty());
        EXPECT_EQ(ids(MessageCenter::extractMessages(document, "1.0.1.370", "linux-64", kNow)), c.kept);
    }
    // The same instant in another zone.
    EXPECT_EQ(ids(MessageCenter::extractMessages(fixture("dates.xml"), "1.0.1.370", "linux-64",
                                                 kNow.toTimeZone(QTimeZone("Europe/Berlin")))),
              QStringList({"to-equals-now", "from-equals-now", "other-zone", "empty-date"}));
    EXPECT_TRUE(MessageCenter::extractMessages("", "1.0.1.370", "linux-64", kNow).isEmpty());
}

// Nested elements after the messages; QtXml would recurse once per level.
TEST(MessageFeedDeepNesting, FeedsDeeperThanTheBoundGiveNoMessages)
{
    QByteArray document = fixture("fields.xml");
    // The last closing tag is the root's. Inserting in front of it puts the nested elements inside
    // the root, behind the three messages that would otherwise be kept.
    const int rootEnd = document.lastIndexOf("</");
    ASSERT_GT(rootEnd, 0);
    // The root is one level of the bound of 512.
    const struct
    {
        // The root adds one: 511 levels make a depth of 512, which is allowed, and 512 make 513,
        // which costs the feed its messages, even those read before the deep part.
        int levels;
        int messages;
    } cases[] = {{511, 3}, {512, 0}, {100000, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.levels);
        QByteArray deep = document;
        deep.insert(rootEnd, QByteArray("<x>").repeated(c.levels) + QByteArray("</x>").repeated(c.levels));
        EXPECT_EQ(MessageCenter::extractMessages(deep, "1.0.1.370", "linux-64", kNow).size(), c.messages);
    }
}

// Each id becomes a settings key: at most 500 messages, ids of at most 256
// characters; the rest is dropped.
TEST(MessageFeedHostile, CountAndIdLengthAreCapped)
{
    const auto message = [](const QString& id)
    { return QStringLiteral("<message><id>%1</id><content>c</content></message>").arg(id).toUtf8(); };
    QByteArray document = "<?xml version=\"1.0\"?><messages>";
    // One character over the limit, then exactly at it: the first is dropped and the second kept.
    document += message(QString(257, 'x'));
    document += message(QString(256, 'y'));
    for (int i = 0; i < 2000; ++i)
        document += message(QStringLiteral("m%1").arg(i));
    document += "</messages>";
    const QList<Message> messages = MessageCenter::extractMessages(document, "1.0.1.370", "linux-64", kNow);
    ASSERT_EQ(messages.size(), 500);
    EXPECT_EQ(messages[0].id, QString(256, 'y'));
    EXPECT_EQ(messages[1].id, "m0");
    // The 256-character id and m0 to m498 make 1 + 499 = 500. The dropped id takes no place among
    // them, or the last would be m497.
    EXPECT_EQ(messages.last().id, "m498");
}

TEST(ExtractMessagesTest, FieldsAreReadFromTheFirstElementOfEachName)
{
    const QList<Message> messages =
        MessageCenter::extractMessages(fixture("fields.xml"), "1.0.1.370", "linux-64", kNow);
    ASSERT_EQ(messages.size(), 3);
    // Refers into the list above, which has to stay alive and unchanged while it is used.
    const Message& full = messages[0];
    EXPECT_EQ(full.id, "full");
    EXPECT_TRUE(full.permanent);
    EXPECT_EQ(full.title, "Neue Version");
    EXPECT_EQ(full.content, "Grüße & more");
    // Only web links stay: script, file, mail and relative addresses go.
    ASSERT_EQ(full.actions.size(), 2);
    EXPECT_EQ(full.actions[0].title, "Read");
    EXPECT_EQ(full.actions[0].url, "https://tandrel.test/news?id=1");
    EXPECT_EQ(full.actions[1].url, "HTTP://tandrel.test/plain");
    // An attribute with an empty value stays in the map, unlike one that is missing.
    EXPECT_EQ(full.attributes, (QMap<QString, QString>{{"kind", "update"}, {"color", ""}}));
    // Entries 1 and 2 are yes-is-not-true and empty-permanent, in the order the filter test above
    // lists them. Neither counts as permanent.
    EXPECT_FALSE(messages[1].permanent);
    EXPECT_FALSE(messages[2].permanent);
    EXPECT_TRUE(messages[1].title.isEmpty());
    EXPECT_TRUE(messages[1].actions.isEmpty());
}

// One message of each kind: news is shown once, always is shown at each download, and elsewhere is
// meant for another platform and must leave no trace.
const char* const kFeed = R"(<messages>
  <message><id>news</id><title>News</title><content>Once only.</content></message>
  <message><id>always</id><permanent>true</permanent><content>Every time.</content></message>
  <message><platforms><platform name="windows-32"/></platforms><id>elsewhere</id><content>No.</content></message>
</messages>)";

// The centre is a local of each test, so it is destroyed before the members here. The pool, the
// server and the list its signal handler writes to all outlive it.
class MessageCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::clearSettings();
        // Short intervals let several cycles pass within a test, while the long request timeout
        // keeps a slow machine from turning a good download into a failed one.
        timing_.firstDownload = 10ms;
        timing_.period = 30ms;
        timing_.requestTimeout = 30s;
    }

    // Connecting after initialize() loses no message, because the first download is due only after
    // firstDownload. The caller must keep the returned pointer for as long as the downloads should
    // go on.
    QSharedPointer<MessageCenter> start(const std::string& path)
    {
        auto center = MessageCenter::initialize(network_.pool(), "tandrel", "1.0.1.370",
                                                QString::fromStdString(server_.url(path)), timing_);
        QObject::connect(center.data(), &MessageCenter::messageReceived,
                         [this](const Message& message) { received_ << message.id; });
        return center;
    }

    // Handed over in start(), so a test that needs other values has to change them before that
    // call.
    MessageCenter::Timing timing_;
    test::Network network_;
    LoopbackServer server_;
    QStringList received_;
};

// 60,000 declared entities before real messages (1.4 MB; QtXml spends
// minutes on them): refused by the gate, no message taken. The feed is read
// on a pooled thread: while every pooled thread is held the download cycle
// waits for it and the window's thread keeps its timers.
class MessageCenterHostile : public MessageCenterTest
{
};

TEST_F(MessageCenterHostile, AFeedDeclaringEntitiesIsRefusedOffTheWindowsThread)
{
    QByteArray feed = "<?xml version=\"1.0\"?>\n<!DOCTYPE messages [\n";
    for (int i = 0; i < 60000; ++i)
        feed += "<!ENTITY e" + QByteArray::number(i) + " \"value\">\n";
    feed += "]>\n";
    // Valid messages follow the declarations, so an empty result means the feed was refused and
    // not that it had nothing to offer.
    feed += kFeed;
    EXPECT_TRUE(MessageCenter::extractMessages(feed, "1.0.1.370", "linux-64", kNow).isEmpty());

    server_.on("GET", "/messages.xml", Reply::withBody(feed.toStdString()));
    // Taken before the centre starts, so that the first feed cannot be read until release().
    Base::test::BusyPool pool;
    ASSERT_TRUE(pool.busy());
    const auto center = start("/messages.xml");
    int beats = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    heartbeat.start(5);
    // Twenty beats of 5 ms are at least 100 ms, several times the 30 ms period, so a second
    // download would have shown up by now. The beats also prove that this thread's event loop was
    // not blocked.
    ASSERT_TRUE(test::waitFor([&] { return server_.requests().size() == 1 && beats >= 20; }));
    // The first download is not finished: no second one is armed.
    EXPECT_EQ(server_.requests().size(), 1u);
    pool.release();
    // Once a thread is free the refused feed is finished with, and the cycle goes on to a second
    // download.
    ASSERT_TRUE(test::waitForRequests(server_, 2));
    EXPECT_TRUE(received_.isEmpty());
}

TEST_F(MessageCenterTest, NewMessagesOnceAndPermanentOnesAtEveryDownload)
{
    server_.on("GET", "/messages.xml", Reply::withBody(kFeed));
    const auto center = start("/messages.xml");
    EXPECT_EQ(MessageCenter::instance(), center.data());

    // The first download gives news and always, the next two give always alone: four messages from
    // three downloads.
    ASSERT_TRUE(test::waitFor([&] { return received_.size() >= 4; }));
    EXPECT_EQ(received_.mid(0, 4), QStringList({"news", "always", "always", "always"}));
    // Looks at everything received, including what came after the first four.
    EXPECT_EQ(received_.count("news"), 1);
    EXPECT_GE(server_.requests().size(), 3u);
    EXPECT_EQ(server_.requests()[0].method, "GET");
    QSettings settings;
    // Brings the file on disk up to date before it is read as plain text below.
    settings.sync();
    QFile ini(settings.fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString text = QString::fromUtf8(ini.readAll());
    // Permanent messages are marked too. The mark just does not keep them from being emitted
    // again.
    EXPECT_TRUE(text.contains("[MessageCenter]\nalways=true\nnews=true\n")) << text.toStdString();
    // A message dropped by the filters is not marked as shown.
    EXPECT_FALSE(text.contains("elsewhere"));
}

TEST_F(MessageCenterTest, MessagesShownBeforeAreNotEmittedAgain)
{
    // The same key the centre writes after showing a message. It must be there before the first
    // download.
    QSettings().setValue("MessageCenter/news", true);
    server_.on("GET", "/messages.xml",
               Reply::withBody("<m><message><id>news</id><content>Seen.</content></message></m>"));
    const auto center = start("/messages.xml");
    // The second download starts only after the first one's messages were handled.
    ASSERT_TRUE(test::waitForRequests(server_, 2));
    EXPECT_TRUE(received_.isEmpty());
}

TEST_F(MessageCenterTest, MessageIsMarkedEvenWithNobodyListening)
{
    server_.on("GET", "/messages.xml", Reply::withBody(kFeed));
    // Does not use start(), which would connect a listener.
    const auto center =
        MessageCenter::initialize(network_.pool(), "tandrel", "1.0.1.370",
                                  QString::fromStdString(server_.url("/messages.xml")), timing_);
    ASSERT_TRUE(test::waitForRequests(server_, 2));
    // The second request shows that the first feed was handled, so the mark has to be there by
    // now.
    EXPECT_TRUE(QSettings().value("MessageCenter/news").toBool());
}

TEST_F(MessageCenterTest, FailedDownloadsArmTheNextOne)
{
    Reply reset = Reply::withBody("");
    reset.fault = Fault::ResetBeforeReply;
    server_.on("GET", "/messages.xml", reset);
    const auto center = start("/messages.xml");
    // One first download and two more, each armed by a failure before it.
    ASSERT_TRUE(test::waitForRequests(server_, 3));
    EXPECT_TRUE(received_.isEmpty());

    // A body that is no XML: no messages, the cycle goes on.
    server_.on("GET", "/messages.xml", Reply::withBody("<not xml"));
    // Counted from here, because requests from the first half are still in the list. Two more are
    // awaited since the second can start only after the one before it was dealt with.
    const std::size_t seen = server_.requests().size();
    ASSERT_TRUE(test::waitForRequests(server_, seen + 2));
    EXPECT_TRUE(received_.isEmpty());
}

TEST_F(MessageCenterTest, DownloadThatNeverEndsCountsAsFailed)
{
    Reply stall = Reply::withBody(kFeed);
    stall.fault = Fault::StallBeforeReply;
    server_.on("GET", "/messages.xml", stall);
    // With the 30 s from SetUp, the two timeouts before a third request would alone take a minute.
    timing_.requestTimeout = 50ms;
    const auto center = start("/messages.xml");
    ASSERT_TRUE(test::waitForRequests(server_, 3));
    EXPECT_TRUE(received_.isEmpty());
}

TEST_F(MessageCenterTest, EmptyFeedAddressDownloadsNothing)
{
    server_.on("GET", "/messages.xml", Reply::withBody(kFeed));
    const auto idle = MessageCenter::initialize(network_.pool(), "tandrel", "1.0.1.370", QString(), timing_);
    // An explicit reload must stay silent as well, not only the timed downloads.
    idle->reload();
    // A working centre's two downloads pass while the idle one stays silent.
    const auto working = start("/messages.xml");
    ASSERT_TRUE(test::waitForRequests(server_, 2));
    for (const auto& request : server_.requests())
        EXPECT_EQ(request.path(), "/messages.xml");
    // The idle centre is still alive, so instance() means the one initialized last.
    EXPECT_EQ(MessageCenter::instance(), working.data());
}

} // namespace
} // namespace Feedback
