// The program's own start (this test program's "--program", which asks
// both feeds half a second after the start) fed an update feed and a message
// feed nested far deeper than any real document, and feeds declaring 60,000
// entities: each is refused once, the program stays up, and its window keeps
// answering a window manager's pings meanwhile. The shipped program itself
// on a deep update feed, at its own pace.
#include <future>
#include <mutex>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <Feedback/EndpointKeys.h>
#include <velquor/testkit/LoopbackServer.h>

#include "TestSupport.h"
#include "XScreen.h"

namespace
{

std::string nested(const char* name, int depth)
{
    const std::string open = "<" + std::string(name) + ">";
    const std::string close = "</" + std::string(name) + ">";
    std::string text;
    text.reserve(std::size_t(depth) * (open.size() + close.size()));
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// A feed of about 1.4 MB declaring 60,000 internal entities, none of them
// used; QtXml's handling of them takes minutes.
std::string declaringEntities(const char* root, const std::string& body)
{
    std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE " + std::string(root) + " [\n";
    for (int i = 0; i < 60000; ++i)
        text += "<!ENTITY e" + std::to_string(i) + " \"value\">\n";
    return text + "]>\n" + body;
}

bool fetched(const velquor::testkit::LoopbackServer& server, const std::string& path)
{
    for (const auto& request : server.requests())
        if (request.path() == path)
            return true;
    return false;
}

enum class Program
{
    OwnStart, // this test program's "--program"
    Shipped   // the program as it ships
};

// The program with every address at the server (the two feeds' at feeds
// when given) and the agreement accepted.
void startAgainst(const velquor::testkit::LoopbackServer& server, QProcess& program, const QString& home,
                  const QProcessEnvironment& extra = QProcessEnvironment(),
                  const velquor::testkit::LoopbackServer* feeds = nullptr, Program which = Program::OwnStart)
{
    {
        QSettings settings(SchedulerTest::programSettings(home), QSettings::IniFormat);
        SchedulerTest::pointEndpointsAt(settings, server);
        if (feeds)
            for (const char* key : {"downloadSite", "messageFeed"})
                settings.setValue(Feedback::endpointSetting(key),
                                  QString::fromStdString(feeds->url("/" + std::string(key) + "/")));
        settings.setValue("Agreement/eula_v1", true);
    }
    if (which == Program::Shipped)
        SchedulerTest::startProgram(program, home, {}, extra);
    else
        SchedulerTest::startProgram(program, home, {"--program"}, extra,
                                    QCoreApplication::applicationFilePath());
}

std::string deepUpdateFeed()
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + nested("item", 50000) +
           "</channel></rss>";
}

// Holds the replies that wait on it until opened; opens at its end, so a
// server's thread is never left waiting.
class Gate
{
public:
    ~Gate() { open(); }
    void open()
    {
        std::call_once(once_, [this] { opened_.set_value(); });
    }
    std::shared_future<void> opened() const { return released_; }

private:
    std::promise<void> opened_;
    std::shared_future<void> released_ = opened_.get_future().share();
    std::once_flag once_;
};

const std::string kUpdatePath = "/downloadSite/app/appcast/scheduler.xml";
const std::string kMessagePath = "/messageFeed/";

} // namespace

class HostileFeedsTest : public QObject
{
    Q_OBJECT

private slots:
    void deepFeedsAreRefusedOnceAndTheProgramStaysUp()
    {
        velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
        // Without the gates QtXml's recursion overflows the stack at these
        // depths.
        const std::string& updatePath = kUpdatePath;
        server.on("GET", updatePath, velquor::testkit::Reply::withBody(deepUpdateFeed()));
        const std::string& messagePath = kMessagePath;
        server.on("GET", messagePath,
                  velquor::testkit::Reply::withBody("<?xml version=\"1.0\"?><messages>" +
                                                    nested("message", 100000) + "</messages>"));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        startAgainst(server, program, home.path());
        QVERIFY(program.waitForStarted());

        QString output;
        const auto refusals = [&output](const char* logger)
        { return output.count(QStringLiteral("[%1] xml refused: nested too deep").arg(logger)); };
        const auto running = [&program] { return program.state() != QProcess::NotRunning; };
        // Both feeds are asked half a second after the start.
        const bool fetchedOrEnded = QTest::qWaitFor(
            [&] { return (fetched(server, updatePath) && fetched(server, messagePath)) || !running(); },
            4 * SchedulerTest::kTimeout);
        const bool bothFetched = fetched(server, updatePath) && fetched(server, messagePath);
        const bool refusedOrEnded = QTest::qWaitFor(
            [&]
            {
                output += QString::fromUtf8(program.readAll());
                return (refusals("Manager") >= 1 && refusals("MessageCenter") >= 1) || !running();
            },
            2 * SchedulerTest::kTimeout);
        const bool stayedUp = running();
        const QString ended = stayedUp
                                  ? QString()
                                  : QStringLiteral("the program ended (%1 %2)\n")
                                        .arg(program.exitStatus() == QProcess::CrashExit ? "crash" : "exit")
                                        .arg(program.exitCode());
        program.kill();
        program.waitForFinished(SchedulerTest::kTimeout);
        output += QString::fromUtf8(program.readAll());
        const QByteArray tail = (ended + output.right(4000)).toUtf8();
        QVERIFY2(stayedUp, tail.constData());
        QVERIFY2(fetchedOrEnded && bothFetched, ("both feeds were not fetched in time\n" + tail).constData());
        QVERIFY2(refusedOrEnded, ("both refusals were not logged in time\n" + tail).constData());
        QCOMPARE(refusals("Manager"), 1);
        QCOMPARE(refusals("MessageCenter"), 1);
    }

    // The shipped program itself, not this test program's start, with every
    // key at the server and a deep update feed: each key it asks in its first
    // seconds reaches its own path, and its update check, ten seconds after
    // the start, refuses the feed once while the program stays up. The
    // message feed (half a minute in) and the network probe at the maker's
    // site (a minute in) are left to the cases above.
    void shippedProgramAsksItsFirstKeysAndRefusesADeepUpdateFeed()
    {
        velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
        server.on("GET", kUpdatePath, velquor::testkit::Reply::withBody(deepUpdateFeed()));
        // The engine's settings documents answered, so that it asks the
        // second without a retry's pause after the first.
        for (const char* document : {"/internalSettings/", "/restrictionSettings/"})
            server.on("GET", document, velquor::testkit::Reply::withBody("{}"));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        startAgainst(server, program, home.path(), QProcessEnvironment(), nullptr, Program::Shipped);
        QVERIFY(program.waitForStarted());

        const auto asked = [&server](const char* key) { return SchedulerTest::askedThrough(server, key); };
        QString output;
        QStringList missing;
        const auto running = [&program] { return program.state() != QProcess::NotRunning; };
        const bool doneOrEnded = QTest::qWaitFor(
            [&]
            {
                output += QString::fromUtf8(program.readAll());
                missing.clear();
                for (auto* key = Feedback::endpointKeysBegin(); key != Feedback::endpointKeysEnd(); ++key)
                {
                    const std::string name = key->name;
                    if (key->use == Feedback::EndpointKey::AtStart &&
                        name != Feedback::Endpoint::messageFeed && name != Feedback::Endpoint::site &&
                        !asked(key->name))
                        missing << key->name;
                }
                return (missing.isEmpty() && output.contains("[Manager] xml refused: nested too deep")) ||
                       !running();
            },
            4 * SchedulerTest::kTimeout);
        const bool stayedUp = running();
        program.kill();
        program.waitForFinished(SchedulerTest::kTimeout);
        output += QString::fromUtf8(program.readAll());
        QStringList targets;
        for (const auto& request : server.requests())
            targets << QString::fromStdString(request.method + " " + request.target);
        const QByteArray tail = ("requests:\n" + targets.join("\n") + "\n" + output.right(4000)).toUtf8();
        QVERIFY2(stayedUp, ("the program ended\n" + tail).constData());
        QVERIFY2(doneOrEnded && missing.isEmpty(),
                 ("never asked: " + missing.join(", ").toUtf8() + "\n" + tail).constData());
        QCOMPARE(output.count(QStringLiteral("[Manager] xml refused: nested too deep")), 1);
    }

    // On an X screen: the window's GUI thread is pinged as a window manager
    // pings it, one ping after another's reply, from the window's first
    // showing until both feeds are refused and a ping after that; every ping
    // must be answered. A window stuck in QtXml answers none for minutes, so
    // a ping left unanswered for the whole wait is the hang; how fast the
    // answers come is bench/feed_pings.sh's figure, not this test's.
    void entityFeedsAreRefusedWhileTheWindowAnswers()
    {
        SchedulerTest::XScreen screen;
        if (!screen.isOpen())
            QSKIP("no X display: run under scripts/lib/with-xvfb");
        velquor::testkit::LoopbackServer server(velquor::testkit::ServerOptions{true});
        // The feeds come from a server of their own, held until the window
        // shows: the program asks for them half a second after its start,
        // and their refusals must come while the window is pinged.
        velquor::testkit::LoopbackServer feeds(velquor::testkit::ServerOptions{true});
        Gate shown;
        const auto heldUntilShown = [released = shown.opened()](std::string body)
        {
            return [released, body = std::move(body)](const velquor::testkit::RecordedRequest&)
            {
                released.wait();
                return velquor::testkit::Reply::withBody(body);
            };
        };
        feeds.on("GET", kUpdatePath,
                 heldUntilShown(declaringEntities(
                     "rss", "<rss version=\"2.0\"><channel><title>Tandrel</title></channel></rss>")));
        feeds.on("GET", kMessagePath,
                 heldUntilShown(declaringEntities("messages", "<messages><message id=\"1\"/></messages>")));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcess program;
        QProcessEnvironment onTheScreen;
        onTheScreen.insert("QT_QPA_PLATFORM", "xcb");
        startAgainst(server, program, home.path(), onTheScreen, &feeds);
        QVERIFY(program.waitForStarted());
        QString output;
        const auto running = [&program] { return program.state() != QProcess::NotRunning; };
        const auto refusals = [&output](const char* logger)
        { return output.count(QStringLiteral("[%1] xml refused: declares entities").arg(logger)); };
        const auto tail = [&output] { return output.right(4000).toUtf8(); };

        SchedulerTest::WindowInfo window;
        const bool showing = QTest::qWaitFor(
            [&]
            {
                output += QString::fromUtf8(program.readAll());
                window = screen.find("Tandrel Scheduler");
                return window.id != 0 || !running();
            },
            4 * SchedulerTest::kTimeout);
        QVERIFY2(showing && window.id, tail().constData());
        shown.open();

        int pings = 0;
        bool answered = true;
        bool refused = false;
        QElapsedTimer waited;
        waited.start();
        while (answered && running() && waited.elapsed() < 8 * SchedulerTest::kTimeout)
        {
            answered = screen.ping(window.id, SchedulerTest::kTimeout);
            ++pings;
            output += QString::fromUtf8(program.readAll());
            // One more ping once both are refused: the window answers after them too.
            if (refused)
                break;
            refused = refusals("Manager") >= 1 && refusals("MessageCenter") >= 1;
        }
        const bool stayedUp = running();
        program.kill();
        program.waitForFinished(SchedulerTest::kTimeout);
        output += QString::fromUtf8(program.readAll());
        const QByteArray said = QStringLiteral("%1 pings, the last answered: %2; the program %3\n")
                                    .arg(pings)
                                    .arg(answered ? "yes" : "no")
                                    .arg(stayedUp ? "ran" : "ended")
                                    .toUtf8() +
                                tail();
        QVERIFY2(answered, said.constData());
        QVERIFY2(stayedUp, said.constData());
        QVERIFY2(fetched(feeds, kUpdatePath) && fetched(feeds, kMessagePath), said.constData());
        QCOMPARE(refusals("Manager"), 1);
        QCOMPARE(refusals("MessageCenter"), 1);
    }
};

SCHEDULER_TEST(HostileFeedsTest)

#include "HostileFeeds_test.moc"
