/*
 * Tests how a second start finds the first and hands over its message, and how log messages,
 * arguments and freed memory are handled. Some tests put both ends into this process and pump the
 * event loop until a message or a deadline comes; others start helper processes and follow them by
 * the lines they print. Tests of the handover take fresh keys, because starts with the same key
 * compete for one lock and one socket. The folder tests also change environment variables of the
 * whole process, which their fixture puts back.
 */
#include "Base/Application.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>
#include <QtGui/qevent.h>

#include "TestSupport.h"
#include "details/SingleInstance.h"

namespace Base
{
namespace
{

using details::SingleInstance;

// Random, so that tests and parallel runs do not meet on one key, yet only 5 + 12 = 17 characters
// long, because the key has to fit into a socket path of limited length.
QString freshKey()
{
    return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

// A helper started as an instance, read line by line.
class Instance
{
public:
    // Only starts the process and does not wait for it; a test that needs the helper to be ready
    // reads its first line. The extra arguments follow the message.
    explicit Instance(const QString& key, const QString& message = QStringLiteral("show"),
                      const QProcessEnvironment& environment = test::helperEnvironment(),
                      const QStringList& more = QStringList())
    {
        process_.setProcessEnvironment(environment);
        process_.start(test::helperPath(), QStringList{QStringLiteral("instance"), key, message} + more);
    }
    // A test that stops at a failed assertion would otherwise leave a helper running that still
    // holds its key.
    ~Instance()
    {
        if (process_.state() != QProcess::NotRunning)
        {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The next line of its output, waiting up to `timeout` ms.
    QString line(int timeout = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        // One read may bring only part of a line, so this waits in slices of 50 ms until a whole
        // line is there. After the timeout readLine() returns what has come so far, possibly
        // nothing, and the caller's comparison fails. A timeout of 0 takes only what is already
        // buffered.
        while (!process_.canReadLine() && timer.elapsed() < timeout)
            process_.waitForReadyRead(50);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    bool finished(int timeout = 30000) { return process_.waitForFinished(timeout); }
    QProcess& process() { return process_; }

private:
    QProcess process_;
};

TEST(SingleInstance, MessageBytesOnTheWire)
{
    struct Case
    {
        const char* name;
        QString message;
        // Two more than the message's UTF-8 bytes, as long as these fit: "show" gives 4 + 2 = 6
        // and an empty message 2.
        int sentBytes;
        QString received;
    };
    const QString long5000(5000, QLatin1Char('x'));
    // The UTF-8 text has four characters but six bytes, since two of them take two bytes each,
    // hence 6 + 2 = 8. The long one is cut to 4096 bytes in all: the leading '1' and 4095 bytes of
    // text, so 905 of its 5000 characters are lost.
    const Case cases[] = {
        {"plain", QStringLiteral("show"), 6, QStringLiteral("show")},
        {"empty", QString(), 2, QString()},
        {"UTF-8", QString::fromUtf8("gr\xc3\xbc\xc3\x9f"), 8, QString::fromUtf8("gr\xc3\xbc\xc3\x9f")},
        {"cut at the cell's size", long5000, 4096, QString(4095, QLatin1Char('x'))},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = SingleInstance::encode(c.message);
        EXPECT_EQ(c.sentBytes, bytes.size());
        // The first byte marks a message; decode() turns down the one below that starts with '0'.
        EXPECT_EQ('1', bytes.at(0));
        QString decoded;
        ASSERT_TRUE(SingleInstance::decode(bytes, &decoded));
        EXPECT_EQ(c.received, decoded);
    }
    QString ignored;
    // The length is given because the text ends in a zero byte, which a plain C string would drop:
    // "0stale" is 6 bytes and the zero makes 7.
    EXPECT_FALSE(SingleInstance::decode(QByteArray("0stale\0", 7), &ignored));
    EXPECT_FALSE(SingleInstance::decode(QByteArray(), &ignored));
}

TEST(SingleInstance, LaterStartReachesTheFirst)
{
    const QString key = freshKey();
    QStringList received;
    // The handler holds a reference to the list, so the list is declared first and outlives the
    // instance.
    SingleInstance first(key, [&](const QString& message) { received << message; });
    ASSERT_EQ(SingleInstance::Role::First, first.start());
    // The socket is for its user only.
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                  QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser,
              QFileInfo(first.serverPath()).permissions() &
                  (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                   QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser |
                   QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                   QFileDevice::WriteOther));

    // The same key within the same process still counts as a later start. Its own handler has
    // nothing to do, as messages go to the first.
    SingleInstance later(key, [](const QString&) {});
    ASSERT_EQ(SingleInstance::Role::Later, later.start());
    // Two messages before the first one reads: neither is lost.
    ASSERT_TRUE(later.send(QStringLiteral("one"), 2000));
    // Both sends return before the event loop below has run, so success means the message was
    // handed over, not that the first one's handler has seen it.
    ASSERT_TRUE(later.send(QStringLiteral("two"), 2000));
    QElapsedTimer timer;
    timer.start();
    // The first one lives in this thread and can only read while events are processed here.
    while (received.size() < 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ((QStringList{QStringLiteral("one"), QStringLiteral("two")}), received);
}

TEST(SingleInstance, SilentPeerIsDropped)
{
    const QString key = freshKey();
    int messages = 0;
    SingleInstance first(key, [&](const QString&) { ++messages; });
    // Short, so that the test need not sit out the usual bound.
    first.setReceiveTimeout(100);
    ASSERT_EQ(SingleInstance::Role::First, first.start());

    QLocalSocket peer;
    peer.connectToServer(first.serverPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    // Starts like a valid message but never ends, and the peer keeps its connection open. Only the
    // receive timeout can end this.
    peer.write("1half a message");
    peer.flush();
    QElapsedTimer timer;
    timer.start();
    // Both ends share this thread: processing events lets the first one's timeout fire and close
    // its side, and waiting on the peer lets the peer notice it.
    while (peer.state() == QLocalSocket::ConnectedState && timer.elapsed() < 5000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peer.waitForDisconnected(10);
    }
    EXPECT_EQ(QLocalSocket::UnconnectedState, peer.state());
    EXPECT_EQ(0, messages);
}

TEST(SingleInstance, MessageInBeforeTheReceiveTimeoutIsTaken)
{
    // The whole message waits in the socket when the bound comes due (here
    // at once): a busy first instance still takes it.
    const QString key = freshKey();
    QStringList received;
    SingleInstance first(key, [&](const QString& message) { received << message; });
    first.setReceiveTimeout(0);
    ASSERT_EQ(SingleInstance::Role::First, first.start());

    QLocalSocket peer;
    peer.connectToServer(first.serverPath());
    ASSERT_TRUE(peer.waitForConnected(2000));
    peer.write(SingleInstance::encode(QStringLiteral("show")));
    // waitForBytesWritten() also returns false when nothing is left to write, so an empty write
    // buffer counts as sent too.
    ASSERT_TRUE(peer.waitForBytesWritten(2000) || peer.bytesToWrite() == 0);
    QElapsedTimer timer;
    timer.start();
    // Also ends once the peer has been dropped, so a lost message fails at once and not after five
    // seconds.
    while (received.isEmpty() && peer.state() == QLocalSocket::ConnectedState && timer.elapsed() < 5000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        peer.waitForDisconnected(10);
    }
    EXPECT_EQ(QStringList{QStringLiteral("show")}, received);
}

TEST(SingleInstance, NoListenerMeansFirstWithoutReceiver)
{
    // A socket path longer than the system allows cannot be listened on.
    SingleInstance first(freshKey() + QString(120, QLatin1Char('k')), [](const QString&) {});
    // The key alone has 17 + 120 = 137 characters, while Linux takes at most 108 bytes for a
    // socket path. The start is still told to run, only without a way to be reached by later ones.
    EXPECT_EQ(SingleInstance::Role::FirstWithoutReceiver, first.start());
    // The log says why this start has no receiver.
    EXPECT_TRUE(first.problem().contains(first.serverPath())) << first.problem().toStdString();
}

// The lock and the socket under each folder setting. The runtime folder is
// process-wide: each test puts it back.
class SingleInstanceFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the assertion below, because TearDown() runs even when SetUp() fails and
        // would otherwise write back empty values.
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        savedCache_ = qgetenv("XDG_CACHE_HOME");
        ASSERT_TRUE(dir_.isValid());
        // Without a runtime folder the lock goes below the cache folder, so this keeps it out of
        // the user's real one.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir_.filePath(QStringLiteral("cache"))));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        qputenv("XDG_CACHE_HOME", savedCache_);
    }

    // Giving a folder to another user takes root, and running a command as that user takes the
    // setpriv tool. Tests that need either must skip that part when this is false.
    static bool canSwitchUsers()
    {
        return ::geteuid() == 0 && !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty();
    }

    QByteArray savedRuntime_;
    QByteArray savedCache_;
    // A short path under /tmp: the socket's whole path must fit the system's
    // limit, however long the tests' temporary folder is.
    QTemporaryDir dir_{QStringLiteral("/tmp/velquor-instance-XXXXXX")};
};

TEST_F(SingleInstanceFolder, OnlyAFolderPrivateToThisUserHoldsTheLock)
{
    const QString privateFolder = dir_.filePath(QStringLiteral("private"));
    const QString groupFolder = dir_.filePath(QStringLiteral("group"));
    const QString link = dir_.filePath(QStringLiteral("link"));
    const QString foreign = dir_.filePath(QStringLiteral("foreign"));
    ASSERT_EQ(0, ::mkdir(QFile::encodeName(privateFolder).constData(), 0700));
    ASSERT_EQ(0, ::mkdir(QFile::encodeName(groupFolder).constData(), 0750));
    // The link leads to the folder that is accepted in the first case, so its refusal shows that
    // the link itself is looked at and not its target.
    ASSERT_TRUE(QFile::link(privateFolder, link));
    ASSERT_EQ(0, ::mkdir(QFile::encodeName(foreign).constData(), 0700));
    // False when the folder could not be given away; it then still belongs to this user and its
    // case is left out below.
    const bool foreignOwned =
        canSwitchUsers() && ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;

    const struct
    {
        const char* name;
        QString runtime; // empty: unset
        // Part of the expected explanation; null where the folder must be accepted.
        const char* problem;
    } cases[] = {
        {"private runtime folder", privateFolder, nullptr},
        {"open to its group", groupFolder, "is open to other users (mode 750)"},
        {"a link", link, "is not a folder"},
        {"another user's", foreign, foreignOwned ? "belongs to another user" : nullptr},
        {"no runtime folder", QString(), nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        // The folder would be just another private one of this user, which the first case covers
        // already.
        if (c.runtime == foreign && !foreignOwned)
            continue;
        SingleInstance first(freshKey(), [](const QString&) {});
        const SingleInstance::Role role = first.start();
        const QString folder = QFileInfo(first.lockPath()).path();
        // A refused folder does not stop the program: the start goes on without a receiver and
        // names the folder and the reason.
        if (c.problem)
        {
            EXPECT_EQ(SingleInstance::Role::FirstWithoutReceiver, role);
            EXPECT_TRUE(first.problem().contains(c.runtime)) << first.problem().toStdString();
            EXPECT_TRUE(first.problem().contains(QLatin1String(c.problem))) << first.problem().toStdString();
            // Nothing is made there, nor anywhere else in its place.
            EXPECT_FALSE(QFileInfo::exists(first.lockPath()));
            EXPECT_FALSE(QFileInfo::exists(first.serverPath()));
            continue;
        }
        EXPECT_EQ(SingleInstance::Role::First, role);
        EXPECT_TRUE(first.problem().isEmpty()) << first.problem().toStdString();
        EXPECT_TRUE(QFileInfo::exists(first.lockPath()));
        // The fallback is a folder "instance" that the start makes itself, so its mode is checked
        // as well. A runtime folder that is accepted holds the lock directly.
        if (c.runtime.isEmpty())
        {
            EXPECT_EQ(folder, QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                  QStringLiteral("/instance"));
            struct stat info;
            ASSERT_EQ(0, ::stat(QFile::encodeName(folder).constData(), &info));
            // The mask drops the file type bits, which st_mode carries next to the permissions.
            EXPECT_EQ(0700u, info.st_mode & 0777u);
        }
        else
        {
            EXPECT_EQ(folder, c.runtime);
        }
    }
}

TEST_F(SingleInstanceFolder, AnotherUsersLockUnderTmpDoesNotStopTheStart)
{
    if (!canSwitchUsers())
        GTEST_SKIP() << "no second user can be switched to here";
    // Another local user plants the names this start once used in /tmp: a
    // lock naming a live process, and a folder where the socket would go.
    const QString key = freshKey();
    // For user 0 this gives "/tmp/test-", the twelve digits of the key and "-0"; the lock and the
    // socket folder add their endings to it.
    const QString stem =
        QDir(QStringLiteral("/tmp")).filePath(QStringLiteral("%1-%2").arg(key).arg(::getuid()));
    QProcess other;
    // The stem is passed as the shell's $0, so the script needs no path pasted into its text. The
    // lock names process 1, which lives as long as the system runs, so it cannot be passed over as
    // left behind by a dead one.
    other.start(
        QStringLiteral("setpriv"),
        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
         QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("printf '1\\nother\\n%s\\n' \"$(hostname)\" > \"$0.lock\" && mkdir \"$0.socket\""),
         stem});
    ASSERT_TRUE(other.waitForFinished(20000));
    ASSERT_EQ(0, other.exitCode()) << other.readAllStandardError().toStdString();
    // Had the files been made by this user, the rest of the test would prove nothing.
    ASSERT_EQ(65534u, QFileInfo(stem + QStringLiteral(".lock")).ownerId());

    // Makes the start choose its own folder, the case in which names under /tmp could matter.
    qunsetenv("XDG_RUNTIME_DIR");
    QStringList received;
    SingleInstance first(key, [&](const QString& message) { received << message; });
    EXPECT_EQ(SingleInstance::Role::First, first.start()) << first.problem().toStdString();
    EXPECT_NE(first.lockPath(), stem + QStringLiteral(".lock"));
    // Being first is not enough: a later start must also find the same lock and reach the socket.
    SingleInstance later(key, [](const QString&) {});
    EXPECT_EQ(SingleInstance::Role::Later, later.start());
    EXPECT_TRUE(later.send(QStringLiteral("show"), 2000));
    QElapsedTimer timer;
    timer.start();
    while (received.isEmpty() && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(QStringList{QStringLiteral("show")}, received);

    // These lie outside the fixture's temporary folder, which would not clean them up.
    QFile::remove(stem + QStringLiteral(".lock"));
    QDir().rmdir(stem + QStringLiteral(".socket"));
}

TEST(SingleInstance, SecondStartHandsOverItsMessageAndExits)
{
    const QString key = freshKey();
    Instance first(key);
    // Once this line is out the helper holds the key, so the starts below cannot win it.
    ASSERT_EQ(QStringLiteral("first"), first.line());

    // The helper prints the length it received and at most 40 characters of the text: 5000 are cut
    // to 4095 on the way, and 40 of them are shown. After an empty message nothing follows the
    // brackets, as line() trims both ends.
    const struct
    {
        QString message;
        QString shown;
    } cases[] = {
        {QStringLiteral("show"), QStringLiteral("message [4] show")},
        {QString(), QStringLiteral("message [0]")},
        {QString(5000, QLatin1Char('y')), QStringLiteral("message [4095] ") + QString(40, QLatin1Char('y'))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shown.toStdString());
        Instance second(key, c.message);
        ASSERT_TRUE(second.finished());
        EXPECT_EQ(QProcess::NormalExit, second.process().exitStatus());
        EXPECT_EQ(0, second.process().exitCode());
        // The process has ended and its output is buffered, so there is nothing to wait for.
        EXPECT_EQ(QStringLiteral("later sent"), second.line(0));
        EXPECT_EQ(c.shown, first.line());
    }

    // This message is an order to the first helper: it reports the text like the others and then
    // ends by itself with code 0.
    Instance quit(key, QStringLiteral("quit"));
    ASSERT_TRUE(quit.finished());
    EXPECT_EQ(QStringLiteral("message [4] quit"), first.line());
    ASSERT_TRUE(first.finished());
    EXPECT_EQ(0, first.process().exitCode());
}

// A start while the first run shuts down, after its last message was read:
// its "show" would lie unread, so it waits for that run's end and runs in
// its place.
TEST(SingleInstance, StartDuringTheFirstsShutdownRunsInItsPlace)
{
    const QString key = freshKey();
    // With these arguments the helper prints "ending" after the quit message and then stays alive
    // until the test lets it go through its standard input.
    Instance first(key, QStringLiteral("show"), test::helperEnvironment(),
                   {QStringLiteral("5000"), QStringLiteral("held")});
    ASSERT_EQ(QStringLiteral("first"), first.line());
    Instance quit(key, QStringLiteral("quit"));
    ASSERT_TRUE(quit.finished());
    ASSERT_EQ(QStringLiteral("message [4] quit"), first.line());
    // From here on the first run reads no more messages but has not ended, which is the gap this
    // test is about.
    ASSERT_EQ(QStringLiteral("ending"), first.line());

    Instance second(key, QStringLiteral("show"), test::helperEnvironment(), {QStringLiteral("200")});
    QByteArray said;
    QElapsedTimer timer;
    timer.start();
    // The words may arrive in several pieces, so the output is collected and searched as a whole.
    while (!said.contains("later trying") && timer.elapsed() < 30000)
    {
        second.process().waitForReadyRead(50);
        said += second.process().readAllStandardError();
    }
    ASSERT_TRUE(said.contains("later trying")) << said.toStdString();
    // Sent only after the second start has said that it is trying. Released earlier, the first run
    // could be gone before the second one looks, and the wait would go untested.
    first.process().write("done\n");
    first.process().closeWriteChannel();
    ASSERT_TRUE(first.finished());
    // The second start has taken over the key without being started again.
    EXPECT_EQ(QStringLiteral("first"), second.line());
    // Shows that the new first also listens: a third start reaches it, and its text of 16
    // characters arrives whole.
    Instance third(key, QStringLiteral("to the new first"));
    ASSERT_TRUE(third.finished());
    EXPECT_EQ(QStringLiteral("later sent"), third.line(0));
    EXPECT_EQ(QStringLiteral("message [16] to the new first"), second.line());
}

TEST(SingleInstance, KilledFirstBlocksNothing)
{
    const QString key = freshKey();
    {
        Instance crashed(key);
        ASSERT_EQ(QStringLiteral("first"), crashed.line());
        // 0 once the run has ended, and kill(0) would end this test too.
        const qint64 pid = crashed.process().processId();
        // Stops the test before the kill if the helper has already ended.
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        // Waiting also reaps the child. Until then its process id would still exist and the dead
        // run could pass for a live one.
        ASSERT_TRUE(crashed.finished());
    }
    Instance next(key);
    EXPECT_EQ(QStringLiteral("first"), next.line());
    Instance second(key, QStringLiteral("after the crash"));
    ASSERT_TRUE(second.finished());
    // The text has 15 characters. Its arrival shows that the killed run left no socket behind that
    // keeps the new one from listening.
    EXPECT_EQ(QStringLiteral("message [15] after the crash"), next.line());
}

TEST(SingleInstance, SimultaneousStartsMakeExactlyOneFirst)
{
    // Ten pairs, each on a key of its own, all started at once.
    std::vector<std::pair<std::unique_ptr<Instance>, std::unique_ptr<Instance>>> pairs;
    // Every start comes before the first read, so the two of a pair really race. The instances sit
    // behind pointers because a QProcess can be neither copied nor moved.
    for (int round = 0; round < 10; ++round)
    {
        const QString key = freshKey();
        const QProcessEnvironment environment = test::withoutLeakCheck(test::helperEnvironment());
        pairs.emplace_back(std::make_unique<Instance>(key, QStringLiteral("from a"), environment),
                           std::make_unique<Instance>(key, QStringLiteral("from b"), environment));
    }
    for (std::size_t round = 0; round < pairs.size(); ++round)
    {
        SCOPED_TRACE(round);
        Instance& a = *pairs[round].first;
        Instance& b = *pairs[round].second;
        const QString lineA = a.line();
        const QString lineB = b.line();
        // Either one may win, so the two comparisons are added up: 1 is right, 0 means that nobody
        // became first and 2 that both did.
        ASSERT_EQ(1, int(lineA == QLatin1String("first")) + int(lineB == QLatin1String("first")))
            << lineA.toStdString() << " / " << lineB.toStdString();
        Instance& first = lineA == QLatin1String("first") ? a : b;
        Instance& later = lineA == QLatin1String("first") ? b : a;
        EXPECT_EQ(QStringLiteral("later sent"), lineA == QLatin1String("first") ? lineB : lineA);
        ASSERT_TRUE(later.finished());
        EXPECT_EQ(0, later.process().exitCode());
        // Both texts, "from a" and "from b", have 6 characters, so the check holds whichever of
        // the two lost.
        EXPECT_TRUE(first.line().startsWith(QStringLiteral("message [6] from ")));
    }
}

TEST(Application, ArgumentsAreDecodedFromTheLocalEncoding)
{
    // The helper prints each argument as the hex digits of its UTF-8 bytes, one per line, so the
    // result does not depend on how a console shows them. In the last word 63 61 66 are "caf" and
    // c3 a9 the accented letter; the empty argument gives an empty line. The locale is fixed so
    // that the local encoding is UTF-8.
    const test::ProcessResult result =
        test::runHelper({QStringLiteral("arguments"), QStringLiteral("two words"),
                         QString::fromUtf8("caf\xc3\xa9"), QString()},
                        test::helperEnvironment({QStringLiteral("LC_ALL=C.UTF-8")}));
    ASSERT_EQ(0, result.exitCode);
    EXPECT_EQ(QStringLiteral("74776f20776f726473\n636166c3a9\n\n"), result.out);
}

TEST(Application, MessageHandlerWritesQtMessagesToTheLog)
{
    // The log goes below this folder, away from the user's own data, and holds only what this run
    // wrote.
    QTemporaryDir data;
    const test::ProcessResult result =
        test::runHelper({QStringLiteral("handler")},
                        test::helperEnvironment({QStringLiteral("XDG_DATA_HOME=") + data.path()}));
    ASSERT_EQ(0, result.exitCode) << result.err.toStdString();
    const QDir folder(data.filePath(QStringLiteral("Velquor Test/Helper/Helper")));
    // value(0) gives an empty name when no log was written, so the checks below fail without an
    // access out of range.
    const QString text = test::readText(folder.filePath(folder.entryList(QDir::Files).value(0)));
    const char* const lines[] = {
        "[warning] warned here (widget.cpp:42, void Widget::paint())",
        // The message's own markers are filled by the later substitutions.
        "[info] marker a.cpp and 7 (7:f(), %4)",
        "[error] no context (:0, )",
        "[debug] debug text (:0, )",
    };
    for (const char* line : lines)
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << "\n" << text.toStdString();
}

TEST(Application, FatalMessageIsLoggedThenAborts)
{
    QTemporaryDir data;
    const test::ProcessResult result =
        test::runHelper({QStringLiteral("handler"), QStringLiteral("fatal")},
                        test::helperEnvironment({QStringLiteral("XDG_DATA_HOME=") + data.path()}));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(QProcess::CrashExit, result.exitStatus);
    // On Unix QProcess gives the signal's number as the exit code of a process that a signal
    // ended.
    EXPECT_EQ(SIGABRT, result.exitCode);
    const QDir folder(data.filePath(QStringLiteral("Velquor Test/Helper/Helper")));
    // Read after the process has died, so the line must have reached the file before the abort.
    const QString text = test::readText(folder.filePath(folder.entryList(QDir::Files).value(0)));
    EXPECT_TRUE(text.contains(QStringLiteral("[fatal] fatal text (fatal.cpp:9, g())"))) << text.toStdString();
}

// A worker thread that freed a whole decoded photo and then scaled copies of
// it leaves them resident under glibc's default thresholds; with the setting
// they go back. Small blocks freed between others that stay (one in eight)
// keep their pages resident; the return of freed pages gives back every page
// they left wholly empty. The first case of each pair shows the fixture
// reproduces the fault. The program that measures it is built without the
// sanitizers in every tree.
TEST(Application, FreedMemoryGoesBackToTheSystem)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "glibc's own allocator only";
#endif
    struct Case
    {
        const char* mode;
        const char* read; // what the helper read of its blocks
        bool returned;
        // In KB: 30 * 1024 = 30720, so the "default" run must keep over 30 MB of its 40 MB of
        // copies resident, and the "returned" run less than 8 MB. Of the small blocks one in eight
        // stays, 8 MB of 64 MB, spread so that more than 56 MB remain until pages are given back
        // and less than 48 MB after.
        long boundKb; // more than this is left when not returned, less when returned
    };
    // The photo's copies alone are 40 MB; the small blocks were 64 MB.
    const Case cases[] = {{"default", "5", false, 30 * 1024},
                          {"returned", "5", true, 8 * 1024},
                          {"scattered", "65536", false, 56 * 1024},
                          {"scattered-returned", "65536", true, 48 * 1024}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        QProcess helper;
        helper.start(QStringLiteral(VELQUOR_FREED_BLOCKS_HELPER), {QString::fromLatin1(c.mode)});
        ASSERT_TRUE(helper.waitForFinished(30000));
        const QString out = QString::fromLatin1(helper.readAllStandardOutput());
        ASSERT_EQ(QProcess::NormalExit, helper.exitStatus());
        ASSERT_EQ(0, helper.exitCode()) << helper.readAllStandardError().toStdString();
        // The first word is the memory left in KB and the fourth the number of blocks read. The
        // fourth carries the line's end, which is why it is trimmed.
        const QStringList words = out.split(' ');
        // Checked before the amount, because output that does not parse would read as 0 KB left
        // and pass the "returned" cases.
        ASSERT_EQ(words.value(3).trimmed(), QString::fromLatin1(c.read)) << out.toStdString();
        const long left = words.value(0).toLong();
        if (c.returned)
            EXPECT_LT(left, c.boundKb) << out.toStdString();
        else
            EXPECT_GT(left, c.boundKb) << out.toStdString();
    }
}

TEST(Application, InitializeOnceThenReceive)
{
    // The test program itself must run on this class, not on a plain QCoreApplication.
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    ASSERT_NE(nullptr, app);
    // There is nobody to send to before initialize().
    EXPECT_FALSE(app->sendMessage(QStringLiteral("before")));
    const QString key = freshKey();
    // Works only once per process, so the key taken here stays with the application object for the
    // tests that follow.
    app->initialize(key, false);
    // False for the first instance itself: it tells whether another one was running, not whether
    // this one is.
    EXPECT_FALSE(app->isRunning());
    EXPECT_FALSE(app->sendMessage(QStringLiteral("to myself")));

    // A second call with another key changes nothing.
    const QString otherKey = freshKey();
    app->initialize(otherKey, false);
    // That this start becomes the first on the other key proves that the second call did not take
    // it.
    SingleInstance other(otherKey, [](const QString&) {});
    EXPECT_EQ(SingleInstance::Role::First, other.start());

    QSignalSpy spy(app, &Application::messageAvailable);
    SingleInstance later(key, [](const QString&) {});
    ASSERT_EQ(SingleInstance::Role::Later, later.start());
    ASSERT_TRUE(later.send(QStringLiteral("show"), 2000));
    // Runs the event loop until the signal comes, which also lets the application read the message
    // from its socket.
    ASSERT_TRUE(spy.wait(2000));
    EXPECT_EQ(QStringLiteral("show"), spy.at(0).at(0).toString());
}

TEST(Application, DockIconClickedFromTheSecondActivationOn)
{
    auto* app = qobject_cast<Application*>(QCoreApplication::instance());
    ASSERT_NE(nullptr, app);
    QSignalSpy spy(app, &Application::dockIconClicked);
    // The first activation is the program's own start and does not count; each later return to
    // active does, from inactive as well as from hidden. So the count goes 0, 0, 1, 1, 2. The
    // application object must not have seen an activation before.
    const Qt::ApplicationState states[] = {Qt::ApplicationActive, Qt::ApplicationInactive,
                                           Qt::ApplicationActive, Qt::ApplicationHidden,
                                           Qt::ApplicationActive};
    const int expected[] = {0, 0, 1, 1, 2};
    for (int i = 0; i < 5; ++i)
    {
        QApplicationStateChangeEvent event(states[i]);
        // Handed over directly, so the test needs no window system and the count is final when the
        // call returns.
        app->event(&event);
        EXPECT_EQ(expected[i], spy.count()) << i;
    }
}

} // namespace
} // namespace Base
