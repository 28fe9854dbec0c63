// The real program in child processes on an X display (scripts/lib/with-xvfb):
// where its window appears, what a second start does, a killed run, an end
// from outside (a signal, the window destroyed), the command line, a data
// folder that cannot be made and an emptied engine database. The X screen's
// calls (XScreen.h) stand in for the user: finding, closing, destroying and
// reading the window.
#include <csignal>
#include <functional>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "TestSupport.h"
#include "XScreen.h"
#include <velquor/sqlite/Connection.h>

namespace
{

using SchedulerTest::WindowInfo;
using SchedulerTest::XScreen;

// A start or an exit of the sanitized program takes about 10 s on an idle
// machine and several times that on two busy cores; the bound only ends a
// run that would never finish.
constexpr int kChildBound = 180000;

QString settingsPath(const QString& home)
{
    return home + "/config/Velquor LLC/Tandrel Scheduler.conf";
}

// One run of the program with its own folders. Every service it could reach
// (the site's reachability probe, geolocation, maps) points at a closed
// loopback port: the run asks nothing outside this machine.
class Child
{
public:
    explicit Child(const QString& home) : home_(home) {}
    ~Child()
    {
        if (process_.state() != QProcess::NotRunning)
        {
            process_.kill();
            process_.waitForFinished(kChildBound);
        }
    }

    void start(const QStringList& arguments = QStringList(), const QString& dataHome = QString())
    {
        {
            QSettings settings(settingsPath(home_), QSettings::IniFormat);
            SchedulerTest::closeOutsideEndpoints(settings);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home_ + "/config");
        env.insert("XDG_DATA_HOME", dataHome.isEmpty() ? home_ + "/data" : dataHome);
        env.insert("XDG_CACHE_HOME", home_ + "/cache");
        env.insert("XDG_RUNTIME_DIR", home_ + "/runtime");
        // A run without a data folder logs into the temporary folder: the
        // home's own, which goes with it.
        QDir().mkpath(home_ + "/tmp");
        env.insert("TMPDIR", home_ + "/tmp");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        env.insert("QT_QPA_PLATFORM", "xcb");
        // Qt keeps its platform objects to the end of the process.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.remove("QT_QUICK_BACKEND");
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(SCHEDULER_BINARY, arguments);
    }

    WindowInfo waitForWindow(const XScreen& display, const QString& title = "Tandrel Scheduler")
    {
        WindowInfo window;
        const bool shownOrEnded = QTest::qWaitFor(
            [&]
            {
                window = display.find(title);
                return window.id != 0 || process_.state() == QProcess::NotRunning;
            },
            kChildBound);
        return shownOrEnded ? window : WindowInfo();
    }

    // A run as a person has it: started, its window shown (seen by
    // `whileShown`), closed by the window manager. The exit code; -2 when no
    // window showed, -1 for a crash or a run past the bound.
    int runToClose(const XScreen& display, const QStringList& arguments = QStringList(),
                   const QString& dataHome = QString(),
                   const std::function<void(const WindowInfo&)>& whileShown = {})
    {
        start(arguments, dataHome);
        const WindowInfo window = waitForWindow(display);
        if (!window.id)
            return -2;
        shown_ = window;
        if (whileShown)
            whileShown(window);
        display.close(window.id);
        return waitForExit();
    }
    // The window the last run showed.
    WindowInfo shown() const { return shown_; }

    // The exit code, or -1 for a crash or a run past the bound.
    int waitForExit()
    {
        // waitForFinished() is false for a process that has already ended.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kChildBound))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    // Everything it printed so far.
    QString output()
    {
        output_ += process_.readAll();
        return QString::fromUtf8(output_);
    }
    QProcess& process() { return process_; }

private:
    QString home_;
    QProcess process_;
    QByteArray output_;
    WindowInfo shown_;
};

// Every file below the folder with its bytes, by path.
QMap<QString, QByteArray> filesBelow(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator found(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (found.hasNext())
    {
        QFile file(found.next());
        files[file.fileName()] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

QString settingsText(const QString& home)
{
    QFile file(settingsPath(home));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class StartTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home_;
    std::unique_ptr<XScreen> display_;

    QString home() const { return home_->path(); }

private slots:
    void init()
    {
        home_ = std::make_unique<QTemporaryDir>();
        QDir().mkpath(home() + "/runtime");
        QFile::setPermissions(home() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        display_ = std::make_unique<XScreen>();
        if (!display_->isOpen())
            QSKIP("no X display: run under scripts/lib/with-xvfb");
    }

    void cleanup()
    {
        display_.reset();
        home_.reset();
    }

    // Started with options it does not know and a locale it has no catalogue
    // for: the options are passed over, the locale stored is English, and the
    // run is a plain one (one start serves all three).
    void windowPlacedAndRectangleStoredAtClose()
    {
        Child child(home());
        const QString shots = qEnvironmentVariable("VELQUOR_SHOTS_DIR");
        bool drawn = true;
        const int code = child.runToClose(
            *display_, {"--no-such-option", "-x", "--locale", "de"}, {},
            [&](const WindowInfo& window)
            {
                if (shots.isEmpty())
                    return;
                // The first frames are drawn once the window shows.
                drawn = QTest::qWaitFor([&] { return !display_->grab(window.geometry).isNull(); },
                                        SchedulerTest::kTimeout);
                if (drawn)
                    display_->grab(window.geometry).save(shots + "/main-window.png");
            });
        QVERIFY2(code == 0, qPrintable(child.output()));
        QVERIFY2(drawn, "the window drew nothing to take a picture of");
        QCOMPARE(child.shown().geometry, QRect(448, 215, 1024, 650));
        QVERIFY2(settingsText(home()).contains("mainWindowRect=@Rect(448 215 1024 650)"),
                 qPrintable(settingsText(home())));
        QVERIFY(QFile::exists(home() + "/data/Velquor LLC/Tandrel Scheduler/Tandrel Scheduler/app.db"));
        QVERIFY2(settingsText(home()).contains("locale=en"), qPrintable(settingsText(home())));
    }

    // A second start brings the first copy's window forward with the urgency
    // hint while the person works in another window; once the person gives
    // that window the focus (a click, as a window manager passes it on) the
    // hint goes. The same from the tray: closed, the window hides there (an
    // XEmbed tray owns the screen's tray selection), and the next start
    // shows it again.
    void secondStartShowsTheFirst()
    {
        QVERIFY(display_->takeTraySelection());
        Child first(home());
        first.start();
        const WindowInfo window = first.waitForWindow(*display_);
        QVERIFY2(window.id, qPrintable(first.output()));
        QVERIFY(!display_->isUrgent(window.id));
        // The user works in another window meanwhile.
        QWidget other;
        other.setWindowTitle("Another application");
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));

        Child second(home());
        second.start();
        // The hint lasts five seconds: watched from the start, since the
        // second run's own exit can take longer than that on a loaded machine.
        QVERIFY2(QTest::qWaitFor([&] { return display_->isUrgent(window.id); }, kChildBound),
                 qPrintable(second.output()));
        const auto hintGoesWithTheFocus = [this](SchedulerTest::XWindow shown)
        {
            display_->focus(shown);
            // Two answers: the first comes from the pass that reads the focus,
            // the second once the window took it.
            return display_->ping(shown, kChildBound) && display_->ping(shown, kChildBound) &&
                   !display_->isUrgent(shown);
        };
        QVERIFY(hintGoesWithTheFocus(window.id));
        QCOMPARE(second.waitForExit(), 0);
        // Gone for good, not set again by a request that reached the server late.
        QVERIFY(!display_->isUrgent(window.id));
        QCOMPARE(first.process().state(), QProcess::Running);

        // Closed with a tray, the window only hides.
        display_->close(window.id);
        QVERIFY2(QTest::qWaitFor([&] { return !display_->find("Tandrel Scheduler").id; }, kChildBound),
                 qPrintable(first.output()));
        QCOMPARE(first.process().state(), QProcess::Running);
        display_->focus(other.winId());
        QVERIFY(QTest::qWaitForWindowActive(&other));
        Child third(home());
        third.start();
        const WindowInfo again = first.waitForWindow(*display_);
        QVERIFY2(again.id, qPrintable(third.output()));
        QVERIFY2(QTest::qWaitFor([&] { return display_->isUrgent(again.id); }, kChildBound),
                 qPrintable(third.output()));
        QVERIFY(hintGoesWithTheFocus(again.id));
        QCOMPARE(third.waitForExit(), 0);
        QVERIFY(!display_->isUrgent(again.id));

        // The tray keeps the run going past a close: it ends as Quit does.
        const qint64 pid = first.process().processId();
        QVERIFY2(pid > 0, qPrintable(first.output()));
        ::kill(pid, SIGTERM);
        QCOMPARE(first.waitForExit(), 0);
    }

    void killedRunDoesNotBlockTheNext()
    {
        {
            Child killed(home());
            killed.start();
            QVERIFY(killed.waitForWindow(*display_).id);
            // processId() is 0 once the run has ended, and kill(0) would
            // end the whole test.
            const qint64 pid = killed.process().processId();
            QVERIFY2(pid > 0, qPrintable(killed.output()));
            ::kill(pid, SIGKILL);
            QCOMPARE(killed.waitForExit(), -1);
        }
        // The next run also renders in software, as that option asks, and
        // takes a last option given without its value.
        Child next(home());
        const int code = next.runToClose(*display_, {"--opengl", "software", "-d"});
        QVERIFY2(code == 0, qPrintable(next.output()));
    }

    // A run's terminal, start to close: the program's own log lines and no
    // Qt chatter (the scene graph's GL report, the render loop's lines);
    // the "log" option naming Qt's channel brings that back.
    void terminalCarriesTheProgramsOwnLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("qtChatter");
        QTest::newRow("plain") << QStringList() << false;
        QTest::newRow("log qt=debug") << QStringList{"--log", "qt=debug"} << true;
    }

    void terminalCarriesTheProgramsOwnLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, qtChatter);
        Child child(home());
        const int code = child.runToClose(*display_, arguments);
        const QString output = child.output();
        QVERIFY2(code == 0, qPrintable(output));
        QCOMPARE(output.contains("GL_EXTENSIONS"), qtChatter);
        if (qtChatter)
            return;
        // The interface's "hh:mm:ss +hhmm (thread) [level] ...", the engine's
        // "yyyymmdd_hh-mm-ssUTC (thread) [n] ...", or the SDK's stream lines.
        const QRegularExpression own(
            R"(^(\d\d:\d\d:\d\d [+-]\d{4} \([^)]*\) \[(trace|debug|info|warning|error|fatal)\] )"
            R"(|\d{8}_\d\d-\d\d-\d\dUTC \([0-9a-f]+\) +\[\d\] |\[velquor\]\[))");
        for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(own.match(line).hasMatch(), qPrintable(QStringLiteral("not the program's line: ") +
                                                            line + QStringLiteral("\n\n") + output));
        QVERIFY2(!output.contains("render loop", Qt::CaseInsensitive), qPrintable(output));
    }

    // The engine database emptied beside nothing a person made (a first start
    // that met a full disk or a kill between making the file and writing it:
    // app.db holds only the default templates): the next start is a first
    // start. Emptied beside the photos and the data made with it (a copy cut
    // short, a disk that filled): the run says it cannot open its data and
    // ends, and every file stays as it was, so a backup can be put back.
    void emptiedEngineDatabaseEndsTheRunAndEveryFileStays()
    {
        {
            Child first(home());
            const int code = first.runToClose(*display_);
            QVERIFY2(code == 0, qPrintable(first.output()));
        }
        QDirIterator found(home() + "/data", {"context.db"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        const QString database = found.next();
        const QDir folder = QFileInfo(database).dir();

        QVERIFY(QFile::resize(database, 0));
        {
            Child again(home());
            const int code = again.runToClose(*display_);
            QVERIFY2(code == 0, qPrintable(again.output()));
            QCOMPARE(again.shown().geometry.width(), 1024);
        }
        QCOMPARE(SchedulerTest::sqlite(database, "SELECT count(*) FROM Account"), QStringList{"0"});

        // The prepared photos of three posts and a user's picture, a caption
        // template in app.db, the account chosen last.
        for (const char* name : {"photos/26/6F1C2B0E-2D6A-4E3B-9C11-0A4A1D2B3C4D.jpg",
                                 "photos/91/0B7D4C2A-5E6F-4A1B-8C9D-1E2F3A4B5C6D.jpg",
                                 "photos/0C/9A8B7C6D-5E4F-4321-9876-543210FEDCBA.jpg", "users/0A/1001.jpg"})
        {
            QFile photo(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(photo.open(QIODevice::WriteOnly));
            photo.write(QByteArray("\xff\xd8\xff\xe0 photo ") + name);
        }
        QDirIterator appDb(home() + "/data", {"app.db"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(appDb.hasNext());
        QCOMPARE(SchedulerTest::sqlite(appDb.next(),
                                       "INSERT INTO Captions (id, text, timestamp, type) VALUES "
                                       "(x'01', 'Sunday light', 1600000000, 0);"),
                 QStringList());
        QSettings(settingsPath(home()), QSettings::IniFormat).setValue("Accounts/current", "anna");
        QVERIFY(QFile::resize(database, 0));
        const QMap<QString, QByteArray> before = filesBelow(home() + "/data");

        Child second(home());
        const int code = second.runToClose(*display_);
        QVERIFY2(code == 1, qPrintable(second.output()));
        QVERIFY(second.shown().geometry.width() < 1024);
        QVERIFY2(second.output().contains("context.db\": database disk image is malformed"),
                 qPrintable(second.output()));
        const QMap<QString, QByteArray> after = filesBelow(home() + "/data");
        for (auto file = before.begin(); file != before.end(); ++file)
            QVERIFY2(after.value(file.key(), "<gone>") == file.value(), qPrintable(file.key()));
        // Only the run's log is new.
        for (const QString& name : after.keys())
            QVERIFY2(before.contains(name) || name.endsWith(".log"), qPrintable(name));
    }

    // Whether a log of the runs in home() holds the text.
    bool logsContain(const QByteArray& text) { return SchedulerTest::logsContain(home(), text); }

    // SIGTERM, SIGINT, SIGHUP, and the X server destroying the main window
    // (XDestroyWindow, as `xdotool windowclose` does): each ends the run as
    // Quit does (exit 0, the engine's shutdown line in its log, the window's
    // rectangle stored, no X error on the terminal), and the next start
    // shows a window again. A window maximised by the window manager keeps
    // its normal rectangle for un-maximising and comes back maximised, at
    // the next start and after that run's own close. That run, in the SIGINT
    // row, gets Ctrl+C twice while its database is locked: the second ends it
    // by that signal.
    void endFromOutsideIsAQuit_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("maximized");
        QTest::newRow("SIGTERM, maximised") << int(SIGTERM) << true;
        QTest::newRow("SIGINT") << int(SIGINT) << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false;
        QTest::newRow("window destroyed, maximised") << 0 << true;
    }

    void endFromOutsideIsAQuit()
    {
        QFETCH(int, signal);
        QFETCH(bool, maximized);
        const QString normal = QStringLiteral("mainWindowRect=@Rect(448 215 1024 650)");
        const QString state = QStringLiteral("mainWindowMaximized=%1").arg(maximized ? "true" : "false");
        // Started as the run ends: it may find that run still shutting down.
        Child next(home());
        {
            Child child(home());
            child.start();
            const WindowInfo window = child.waitForWindow(*display_);
            QVERIFY2(window.id, qPrintable(child.output()));
            if (maximized)
            {
                display_->maximize(window.id);
                // Two answers: the first comes from the pass that reads the
                // window manager's changes, the second once the window took them.
                QVERIFY(display_->ping(window.id, kChildBound));
                QVERIFY(display_->ping(window.id, kChildBound));
            }
            if (signal == 0)
            {
                display_->destroy(window.id);
            }
            else
            {
                const qint64 pid = child.process().processId();
                QVERIFY2(pid > 0, qPrintable(child.output()));
                ::kill(pid, signal);
            }
            // Once the run has begun to end, not before: a message taken
            // while it still ran is its to answer.
            QVERIFY2(QTest::qWaitFor([&] { return logsContain("The run ends"); }, kChildBound),
                     qPrintable(child.output()));
            next.start();
            const int code = child.waitForExit();
            QVERIFY2(code == 0, qPrintable(QStringLiteral("exit %1 (%2), error %3: %4")
                                               .arg(code)
                                               .arg(child.process().exitStatus() == QProcess::NormalExit
                                                        ? QStringLiteral("normal")
                                                        : QStringLiteral("crashed"))
                                               .arg(child.process().errorString(), child.output())));
            QVERIFY2(!child.output().contains("XCB error"), qPrintable(child.output()));
        }
        QVERIFY2(settingsText(home()).contains(normal) && settingsText(home()).contains(state),
                 qPrintable(settingsText(home())));
        QVERIFY(logsContain("Threads stopped"));

        // No window manager here obeys the request: the window keeps the
        // normal rectangle it was given to go back to.
        const WindowInfo shown = next.waitForWindow(*display_);
        if (!shown.id)
            QFAIL(qPrintable(QStringLiteral("no window; exit %1: ").arg(next.waitForExit()) + next.output()));
        QCOMPARE(shown.geometry, QRect(448, 215, 1024, 650));
        QCOMPARE(display_->isMaximized(shown.id), maximized);
        if (signal != SIGINT)
        {
            display_->close(shown.id);
            const int code = next.waitForExit();
            QVERIFY2(code == 0, qPrintable(next.output()));
            QVERIFY2(settingsText(home()).contains(normal) && settingsText(home()).contains(state),
                     qPrintable(settingsText(home())));
            return;
        }

        // Ctrl+C twice while the shutdown waits for the engine's database,
        // which another program holds locked (it waits 5 s for a lock): the
        // second one ends the run there and then, by that signal.
        QDirIterator found(home() + "/data", {"context.db"}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(found.hasNext());
        const velquor::sqlite::ConnectionPtr holder =
            velquor::sqlite::Connection::open(found.next().toStdString(), velquor::sqlite::open_read_write);
        {
            velquor::sqlite::Connection::LockType lock(*holder);
            holder->busy_timeout(lock, std::chrono::milliseconds(kChildBound));
            holder->execute(lock, "BEGIN EXCLUSIVE");
        }
        const qint64 pid = next.process().processId();
        ::kill(pid, SIGINT);
        // Once the first one was taken: two pending ones would be one.
        QVERIFY(QTest::qWaitFor([&] { return !signalPending(pid, SIGINT); }, kChildBound));
        ::kill(pid, SIGINT);
        next.waitForExit();
        QVERIFY2(
            next.process().exitStatus() == QProcess::CrashExit && next.process().exitCode() == SIGINT,
            qPrintable(QStringLiteral("ended by exit %1: ").arg(next.process().exitCode()) + next.output()));
    }

    // Whether the process has that signal waiting to be taken.
    static bool signalPending(qint64 pid, int signal)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("ShdPnd:"))
                return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
        return false;
    }

    // No data folder can be made under a file: the user is told, exit 1.
    void unusableDataFolderEndsTheRun()
    {
        QFile blocker(home() + "/not-a-folder");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Child child(home());
        const int code = child.runToClose(*display_, {}, blocker.fileName());
        QVERIFY2(code == 1, qPrintable(child.output()));
        QVERIFY(child.shown().geometry.width() < 1024);
        QVERIFY(child.output().contains("not-a-folder"));
    }
};

SCHEDULER_TEST(StartTest)

#include "Start_test.moc"
