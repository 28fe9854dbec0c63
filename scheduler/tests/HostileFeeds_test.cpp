// The real program fed an update feed and a message feed nested far deeper
// than any real document: each is refused once, and the program stays up.
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <velquor/testkit/LoopbackServer.h>

#include "TestSupport.h"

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
        const std::string updatePath = "/downloadSite/app/appcast/scheduler.xml";
        server.on("GET", updatePath,
                  velquor::testkit::Reply::withBody("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" +
                                                    nested("item", 50000) + "</channel></rss>"));
        const std::string messagePath = "/messageFeed/";
        server.on("GET", messagePath,
                  velquor::testkit::Reply::withBody("<?xml version=\"1.0\"?><messages>" +
                                                    nested("message", 100000) + "</messages>"));
        QTemporaryDir home;
        QVERIFY(home.isValid());
        {
            QSettings settings(SchedulerTest::programSettings(home.path()), QSettings::IniFormat);
            SchedulerTest::pointEndpointsAt(settings, server);
            settings.setValue("Agreement/eula_v1", true);
        }
        QProcess program;
        SchedulerTest::startProgram(program, home.path());
        QVERIFY(program.waitForStarted());

        const auto fetched = [&server](const std::string& path)
        {
            for (const auto& request : server.requests())
                if (request.path() == path)
                    return true;
            return false;
        };
        QString output;
        const auto refusals = [&output](const char* logger)
        { return output.count(QStringLiteral("[%1] xml refused: nested too deep").arg(logger)); };
        const auto running = [&program] { return program.state() != QProcess::NotRunning; };
        // The update check comes ten seconds after start, the messages' first
        // download half a minute after it.
        QTest::qWaitFor([&] { return (fetched(updatePath) && fetched(messagePath)) || !running(); },
                        4 * SchedulerTest::kTimeout);
        const bool bothFetched = fetched(updatePath) && fetched(messagePath);
        QTest::qWaitFor(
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
        QVERIFY2(bothFetched, tail.constData());
        QCOMPARE(refusals("Manager"), 1);
        QCOMPARE(refusals("MessageCenter"), 1);
    }
};

SCHEDULER_TEST(HostileFeedsTest)

#include "HostileFeeds_test.moc"
