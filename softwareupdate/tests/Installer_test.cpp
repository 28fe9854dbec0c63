/*
 * Checks that installing a new program tree over an old one either takes effect as a whole or
 * leaves the old tree as it was. The copy is called directly on small trees, then in forked
 * children killed at chosen steps, and finally through the built program run as a separate process
 * that writes a restart record. Sorted listings of names, permissions and digests, taken before
 * and after, decide whether a folder is old, new or untouched. The dialog test copies nothing: it
 * emits the installer's signals by hand and looks at the windows that result.
 */
#include "SoftwareUpdate/Installer.h"

#include <algorithm>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "DialogSupport.h"
#include "SoftwareUpdate/DownloadView.h"
#include "SoftwareUpdate/InstallerController.h"
#include "SoftwareUpdate/Parameters.h"
#include "TestSupport.h"

namespace SoftwareUpdate
{
namespace
{

using test::readFile;
using test::writeFile;

// Milliseconds, as QProcess and QTest::qWaitFor take them. It bounds a hung child and is not a
// delay, since each wait returns as soon as its condition holds.
const int kTimeout = 30000;

// Every entry under root: relative name, kind, permissions and a digest of
// the bytes. Two equal snapshots mean byte-identical trees.
QStringList snapshot(const QString& root)
{
    QStringList entries;
    // Hidden brings in names that start with a dot and System brings in entries such as broken
    // links, so a stray leftover of either kind shows up as a difference.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        const QFileInfo info = it.fileInfo();
        // Names are relative so that trees under different roots can compare equal, as the kill
        // test needs. In hex each of Qt's permission groups fills one digit: a 0755 file shows 7
        // for the owner, 5 for the group and 5 for others.
        QString entry = QDir(root).relativeFilePath(info.filePath()) +
                        QStringLiteral(" %1").arg(int(info.permissions()), 0, 16);
        // Modification times are left out on purpose of the entry, so a file rewritten with the
        // same bytes and permissions still counts as unchanged.
        if (info.isFile())
            entry +=
                QLatin1Char(' ') +
                QString::fromLatin1(
                    QCryptographicHash::hash(readFile(info.filePath()), QCryptographicHash::Md5).toHex());
        else
            entry += QStringLiteral(" dir");
        entries << entry;
    }
    // QDirIterator promises no order, and the lists are compared element by element, so without
    // the sort equal trees could differ.
    entries.sort();
    return entries;
}

// Mode 0755.
const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                       QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                       QFile::ExeOther;
// Mode 0444: not even the owner may open such a file for writing.
const QFile::Permissions kReadOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;

// Writes beyond this many bytes fail (EFBIG) for the scope's life; works for
// root too, unlike read-only files.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The default action of SIGXFSZ ends the process. With the signal ignored, the write
        // returns an error that the copy can handle, so it has to be ignored before the limit
        // drops.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit is lowered. The hard limit stays, which lets the destructor raise
        // the soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit is lifted while the signal is still ignored, so no
        // write can meet the small limit with the default action back in force.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

// Each test gets its own pair of trees covering the three fates of a file: program and
// share/notes.txt exist on both sides and are replaced, .hidden and lib/libnew.so are added, and
// user-file exists only in the target and must survive.
class CopyOverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir_.isValid());
        source_ = dir_.filePath("new");
        target_ = dir_.filePath("installed");
        writeFile(source_ + "/program", "new program", kExecutable);
        writeFile(source_ + "/.hidden", "new hidden");
        writeFile(source_ + "/lib/libnew.so", "new library", kExecutable);
        writeFile(source_ + "/share/notes.txt", "new notes");
        writeFile(target_ + "/program", "old program", kExecutable);
        // Read-only on purpose: the install has to replace it although an ordinary user cannot
        // open it for writing.
        writeFile(target_ + "/share/notes.txt", "old notes", kReadOnly);
        writeFile(target_ + "/user-file", "stays");
    }

    QTemporaryDir dir_;
    QString source_;
    QString target_;
};

TEST_F(CopyOverTest, NewTreeLandsOverTheOldOne)
{
    // The trailing slash must name the same folder as the plain path, which the failure test below
    // uses.
    ASSERT_TRUE(Installer::copyOver(source_, target_ + "/"));
    // The result should be the source's entries plus the one file that only the target had. That
    // extra entry is read after the copy, so it cannot prove that the file kept its bytes; the
    // separate check of its content does.
    QStringList expected = snapshot(source_);
    expected << snapshot(target_).filter("user-file");
    expected.sort();
    // Equality also shows that nothing temporary stays inside the target and that the formerly
    // read-only notes take the source's permissions.
    EXPECT_EQ(snapshot(target_), expected);
    EXPECT_EQ(readFile(target_ + "/user-file"), "stays");
    EXPECT_EQ(QFileInfo(target_ + "/program").permissions() & kExecutable, kExecutable);
}

TEST_F(CopyOverTest, FailedCopyLeavesTheTargetAsItWas)
{
    // Sorted last, so the files before it are overwritten by then.
    writeFile(source_ + "/zz-large.bin", QByteArray(256 * 1024, 'x'));
    const QStringList before = snapshot(target_);
    {
        // The limit holds for the whole process, so the scope contains just the copy. The small
        // files fit under 64 KiB, while the 256 KiB file cannot be written whole.
        const FileSizeLimit limit(64 * 1024);
        EXPECT_FALSE(Installer::copyOver(source_, target_));
    }
    EXPECT_EQ(snapshot(target_), before);
}

TEST_F(CopyOverTest, RefusedWithoutTouchingAnything)
{
    // Taken over the parent folder, so a change to the source, or a "missing" folder created by
    // mistake, is noticed as well as a change to the target.
    const QStringList before = snapshot(dir_.path());
    EXPECT_FALSE(Installer::copyOver(dir_.filePath("missing"), target_)) << "no source";
    EXPECT_FALSE(Installer::copyOver(source_, source_ + "/lib")) << "target inside the source";
    EXPECT_FALSE(Installer::copyOver(source_, source_)) << "onto itself";
    EXPECT_FALSE(Installer::copyOver(source_, target_ + "/user-file")) << "target is a file";
    EXPECT_EQ(snapshot(dir_.path()), before);
}

// An install killed at any moment, then one later start (or a second
// install), leaves the program folder wholly old or wholly new and nothing
// beside it.
TEST(InstallerKillTest, KilledAnywhereTheFolderIsWhollyOldOrWhollyNew)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("download/new");
    const QString home = dir.filePath("programs");
    const QString target = home + "/installed";
    // Hundreds of files in nested folders; the new version changes most,
    // adds some and leaves the user's own. Each round copies and installs
    // the whole tree, so its size is the test's time; the kill points are
    // spread over the steps whatever their number.
    const int kFiles = 400;
    for (int i = 0; i < kFiles; ++i)
    {
        // Spreads the files over 40 folders, ten in each: number 41 becomes lib/1/file-41.bin.
        const QString relative = QStringLiteral("lib/%1/file-%2.bin").arg(i % 40).arg(i);
        // The two conditions give every kind of change: file-5 is only in the old tree, file-7
        // only in the new one, file-0 in neither, and file-1 in both with different bytes ('o'
        // new, 'p' old). A few, such as file-36, are the same in both.
        if (i % 5 != 0)
            writeFile(source + "/" + relative, QByteArray(512, char('n' + i % 7)) + QByteArray::number(i));
        if (i % 7 != 0)
            writeFile(dir.filePath("old/") + relative,
                      QByteArray(512, char('o' + i % 3)) + QByteArray::number(i));
    }
    writeFile(source + "/tandrel-scheduler", "new program", kExecutable);
    writeFile(dir.filePath("old/tandrel-scheduler"), "old program", kExecutable);
    writeFile(dir.filePath("old/user-file"), "stays");
    // The backup folder that reset() adds is not in this listing, so a round can match the old
    // tree only if that folder has been cleared away too.
    const QStringList oldTree = snapshot(dir.filePath("old"));

    // A fresh old installation for each round, with the backup folder a
    // killed run of the earlier installer left inside it.
    const auto reset = [&]
    {
        // Removing the parent clears leftovers beside the target as well, so no round can affect
        // the next. It also matters to cp, which would put "old" inside the target if the target
        // still existed.
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        QProcess copy;
        copy.start("cp", {"-a", dir.filePath("old"), target});
        ASSERT_TRUE(copy.waitForFinished(kTimeout));
        ASSERT_EQ(copy.exitCode(), 0);
        writeFile(target + "/.update-backup-Ab12Cd/lib/0/file-1.bin", "replaced by the earlier installer");
    };
    // The install in a child process, as the installer program runs it,
    // killed after the given step (never when negative).
    const auto startInstall = [&](int stopAfter) -> pid_t
    {
        // The child works on a copy of the test's memory but on the same files, so the kill hits a
        // real install while the parent lives on to inspect the folder.
        const pid_t child = fork();
        if (child == 0)
        {
            int done = 0;
            const bool copied = Installer::copyOver(source, target,
                                                    [&]
                                                    {
                                                        // The count starts at zero: stopAfter 0 kills at the
                                                        // first callback and steps - 1 at the last. SIGKILL
                                                        // cannot be caught, so no destructor or handler gets
                                                        // to tidy up.
                                                        if (done++ == stopAfter)
                                                            ::raise(SIGKILL);
                                                    });
            // Leaves without running destructors or exit handlers. An ordinary return would carry
            // on with the test in the child, and its QTemporaryDir would delete the folder the
            // parent still uses.
            _exit(copied ? 0 : 1);
        }
        return child;
    };

    // The whole install, counting its steps.
    reset();
    int steps = 0;
    ASSERT_TRUE(Installer::copyOver(source, target, [&] { ++steps; }));
    ASSERT_GT(steps, kFiles);
    // Taken from a real, uninterrupted install and not from the source, since the finished folder
    // also holds files the source lacks, such as user-file.
    const QStringList newTree = snapshot(target);
    // If both trees were equal, the "old or new" check in the rounds would prove nothing.
    EXPECT_NE(newTree, oldTree);
    EXPECT_FALSE(QFileInfo::exists(target + "/.update-backup-Ab12Cd"));
    EXPECT_EQ(readFile(target + "/user-file"), "stays");
    EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"installed"});

    // Killed after steps spread over the whole run, and at each of the last
    // ones, around the switch.
    std::vector<int> stops;
    // With 1000 steps this gives 0, 50, 100 and so on up to 950; the loop after it adds 996 to
    // 999. Each stop is below the step count, so the child is killed before it can finish
    // normally.
    for (int i = 0; i < 20; ++i)
        stops.push_back(i * steps / 20);
    for (int last = std::max(0, steps - 4); last < steps; ++last)
        stops.push_back(last);
    int whollyNew = 0;
    for (std::size_t round = 0; round < stops.size(); ++round)
    {
        SCOPED_TRACE(::testing::Message() << "killed after step " << stops[round] << " of " << steps);
        reset();
        const pid_t child = startInstall(stops[round]);
        int status = 0;
        ASSERT_GT(child, 0);
        // The child is reaped before anything else touches the folder, so any lock it held has
        // been released by the time the leftovers are judged.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An exit code of 0 or 1 would mean that the kill point was not reached and the round
        // tested nothing.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

        // Half the rounds start the program, the others install again.
        if (round % 2 == 0)
        {
            Installer::tidyInstallFolder(target);
        }
        else
        {
            EXPECT_TRUE(Installer::copyOver(source, target));
        }
        const QStringList now = snapshot(target);
        // After a mere start either tree is acceptable, as long as it is complete; after a second
        // install only the new one is.
        EXPECT_TRUE(now == oldTree || now == newTree);
        if (round % 2 != 0)
        {
            EXPECT_EQ(now, newTree);
        }
        whollyNew += now == newTree ? 1 : 0;
        EXPECT_EQ(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"installed"});
    }
    EXPECT_GT(whollyNew, 0);
}

TEST(InstallerKillTest, AStartLeavesAnInstallUnderWayAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("installed");
    writeFile(target + "/program", "old program");
    // A folder a running install holds, and one a killed install left.
    const QString running = dir.filePath(".installed.update-running");
    const QString left = dir.filePath(".installed.update-left");
    writeFile(running + "/program", "half");
    writeFile(left + "/program", "half");
    // An flock lock belongs to the open file description, so even inside this one process another
    // open of the folder meets it as a foreign lock. LOCK_NB makes a conflict fail here instead of
    // hanging the test.
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    Installer::tidyInstallFolder(target);
    EXPECT_TRUE(QFileInfo::exists(running));
    EXPECT_FALSE(QFileInfo::exists(left));
    ::close(held);
    // Closing the descriptor dropped the lock, so the very folder that was spared a moment ago now
    // counts as a leftover.
    Installer::tidyInstallFolder(target);
    EXPECT_FALSE(QFileInfo::exists(running));
    EXPECT_EQ(readFile(target + "/program"), "old program");

    // Killed between the two renames of a switch without the exchange: the
    // old folder goes back.
    QDir().rename(target, dir.filePath(".installed.previous-abc123"));
    // At this point no folder has the target's own name: the old program sits under the "previous"
    // name and the new one under the "update" name. The checks below want the old one back and
    // both temporary names gone.
    writeFile(dir.filePath(".installed.update-def456/program"), "new program");
    Installer::tidyInstallFolder(target);
    EXPECT_EQ(readFile(target + "/program"), "old program");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"installed"});
}

TEST(InstallerTest, WithoutTheInstallOptionItOnlyAsksToQuit)
{
    const auto parameters = QSharedPointer<Parameters>::create(QStringList{"program", "--sunolaunch=true"});
    Installer installer(parameters);
    // The spies must be connected before install(), as they record only later signals. No event
    // loop runs before the counts are read, so quitRequested has to be emitted within the call.
    QSignalSpy started(&installer, &Installer::started);
    QSignalSpy quit(&installer, &Installer::quitRequested);
    installer.install();
    EXPECT_EQ(quit.size(), 1);
    EXPECT_EQ(started.size(), 0);
    EXPECT_TRUE(installer.shellProgram().isEmpty());
}

TEST(InstallerControllerTest, ShowsInstallingThenTheFailureWithTheSite)
{
    const auto installer =
        QSharedPointer<Installer>::create(QSharedPointer<Parameters>::create(QStringList()));
    InstallerController controller(installer, "https://maker.test/?source=app", "mailto:support@maker.test");
    test::CapturedLinks links;

    emit installer->started();
    // Nothing processes events between the emit and this line, so the dialog must be created
    // within the signal. The QPointer turns null when the dialog is destroyed, which is what the
    // check after completed() relies on.
    QPointer<DownloadView> view = controller.downloadView();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>("titleLabel")->text(), "Installing...");
    auto* cancel = view->findChild<QPushButton*>("cancelButton");
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(cancel->isEnabled());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(view && view->isVisible()) << "the copy cannot be stopped";
    emit installer->completed();
    EXPECT_FALSE(view);

    const struct
    {
        const char* name;
        Installer::Error error;
        QString button;
        bool boxShown;
        QList<QUrl> opened;
    } cases[] = {
        {"copy failure, site opened",
         Installer::CopyDirectoryError,
         "View Site",
         true,
         {QUrl("https://maker.test/?source=app")}},
        {"copy failure, closed", Installer::CopyDirectoryError, "Close", true, {}},
        {"cancel", Installer::CancelError, "", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        links.urls.clear();
        emit installer->started();
        test::SeenBox seen;
        // The answer is arranged before the signal, because the checks right after the emit expect
        // the box to have been shown and closed by then.
        if (c.boxShown)
            test::answerNextBox(seen,
                                [&](QMessageBox* box)
                                {
                                    for (QAbstractButton* button : box->buttons())
                                        if (button->text() == c.button)
                                            button->click();
                                });
        emit installer->failed(c.error);
        EXPECT_EQ(controller.downloadView(), nullptr);
        EXPECT_EQ(seen.shown, c.boxShown);
        if (c.boxShown)
        {
            EXPECT_EQ(seen.text, "Can't automatically update application!");
            // The address appears without its "mailto:" scheme, and the number is the error code
            // of CopyDirectoryError.
            EXPECT_EQ(seen.informativeText,
                      "Please download and install it manually from our site or contact us via "
                      "support@maker.test.\n\nError 2");
        }
        EXPECT_EQ(links.urls, c.opened);
    }

    // No maker's addresses configured: no address named, only "OK".
    QObject::disconnect(installer.data(), nullptr, &controller, nullptr);
    // The first controller was disconnected just above; otherwise both would answer the same
    // failed signal, each with a box of its own.
    InstallerController bare(installer, QString(), QString());
    test::SeenBox seen;
    test::answerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    emit installer->failed(Installer::CopyDirectoryError);
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.informativeText, "Please download and install it manually from our site.\n\nError 2");
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
}

// The program (its test build, which records the restart instead of
// starting it) as the new version in its own folder, started as the
// installer of a target folder, offscreen.
class InstallerRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        newTree_ = home_.filePath("new");
        target_ = home_.filePath("installed");
        prepareTrees();
        QDir().mkpath(home_.filePath("runtime"));
        // The XDG base directory specification wants the runtime folder open to its owner alone,
        // mode 0700.
        QFile::setPermissions(home_.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Nothing of the run leaves the machine.
        writeFile(home_.filePath("config/Velquor LLC/Tandrel Scheduler.conf"),
                  "[Endpoints]\ninstagram=https://127.0.0.1:9\n[Network]\n"
                  "connectTo=\"www.instagram.com=127.0.0.1:9,instagram.com=127.0.0.1:9\"\n");
    }

    void prepareTrees()
    {
        // Run again for each case, as a finished install has changed the target. The new folder
        // must be emptied too, because QFile::copy refuses to overwrite an existing file.
        QDir(newTree_).removeRecursively();
        QDir(target_).removeRecursively();
        QDir().mkpath(newTree_);
        ASSERT_TRUE(QFile::copy(SCHEDULER_BINARY, newTree_ + "/tandrel-scheduler"));
        writeFile(newTree_ + "/data/catalogue.txt", "new catalogue");
        writeFile(target_ + "/tandrel-scheduler", "old program", kExecutable);
        writeFile(target_ + "/data/catalogue.txt", "old catalogue");
        writeFile(target_ + "/user-file", "stays");
    }

    void start(const QStringList& arguments, const QString& wrapper = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home_.filePath("config"));
        env.insert("XDG_DATA_HOME", home_.filePath("data"));
        env.insert("XDG_CACHE_HOME", home_.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", home_.filePath("runtime"));
        // An address that cannot be reached keeps the run away from the desktop session of whoever
        // runs the tests.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // In a build with AddressSanitizer, a leak report at exit would change the exit code,
        // which the tests expect to be 0.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        env.insert("VELQUOR_UPDATER_RESTART_RECORD", restartRecord());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // A relative target, as a user's shortcut may give it.
        process_.setWorkingDirectory(home_.path());
        // With "sh -c", the first argument after the script becomes $0 and the rest become $@, so
        // a wrapper can start the program with "$0" "$@" and its arguments stay intact.
        if (wrapper.isEmpty())
            process_.start(newTree_ + "/tandrel-scheduler", arguments);
        else
            process_.start("/bin/sh",
                           QStringList{"-c", wrapper, newTree_ + "/tandrel-scheduler"} + arguments);
        ASSERT_TRUE(process_.waitForStarted(kTimeout));
    }

    int waitForExit()
    {
        // waitForFinished returns false for a process that has already ended, so the state is
        // asked first. A timeout and a crash both give -1, which no caller can mistake for
        // success.
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(kTimeout))
            return -1;
        output_ += process_.readAll();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

    QString restartRecord() const { return home_.filePath("restart.txt"); }

    // Runs after a failed assertion too, and ends the program that still waits at its failure
    // message in the rollback test.
    void TearDown() override
    {
        if (process_.state() != QProcess::NotRunning)
        {
            process_.kill();
            process_.waitForFinished(kTimeout);
        }
    }

    // Declared first and so destroyed last: the process object is gone before its working folder
    // is deleted.
    QTemporaryDir home_;
    QString newTree_;
    QString target_;
    QProcess process_;
    QByteArray output_;
};

TEST_F(InstallerRunTest, CopiesItselfAndRestartsTheInstalledProgram)
{
    const struct
    {
        const char* name;
        QStringList arguments;
        bool restarts;
    } cases[] = {
        // The updater's information lines reach the terminal only when asked for.
        {"restart", {"--suinstall=installed/", "--log=SoftwareUpdate=info"}, true},
        {"no launch", {"--suinstall=installed", "--sunolaunch=true", "--log=SoftwareUpdate=info"}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        prepareTrees();
        // The first case leaves a record behind, and the second expects none.
        QFile::remove(restartRecord());
        output_.clear();
        start(c.arguments);
        ASSERT_EQ(waitForExit(), 0) << output_.toStdString();
        EXPECT_EQ(readFile(target_ + "/tandrel-scheduler"), readFile(newTree_ + "/tandrel-scheduler"));
        EXPECT_EQ(readFile(target_ + "/data/catalogue.txt"), "new catalogue");
        EXPECT_EQ(readFile(target_ + "/user-file"), "stays");
        EXPECT_EQ(QFileInfo(target_ + "/tandrel-scheduler").permissions() & kExecutable, kExecutable);
        EXPECT_TRUE(QDir(target_).entryList({".update-backup-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
        // The target was given relative to the working folder, but the restart must name the
        // program by its absolute path, with --suupdated=true on the next line.
        const QByteArray restart =
            c.restarts
                ? (QDir(target_).absoluteFilePath("tandrel-scheduler") + "\n--suupdated=true\n").toUtf8()
                : QByteArray();
        EXPECT_EQ(readFile(restartRecord()), restart);
        EXPECT_TRUE(output_.contains("shell command: \"") == c.restarts) << output_.toStdString();
    }
}

TEST_F(InstallerRunTest, FailedCopyLeavesTheInstalledFolderAndStartsNothing)
{
    // The last file cannot be written whole: writes past 1 MB fail. The
    // program itself is smaller.
    const qint64 limit = std::max<qint64>(QFileInfo(newTree_ + "/tandrel-scheduler").size() + 65536, 1 << 20);
    writeFile(newTree_ + "/zz-large.bin", QByteArray(int(limit * 2), 'x'));
    // Taken before the backup folder is added, so the comparison at the end holds only if that
    // folder has been removed.
    const QStringList before = snapshot(target_);
    // What a killed run of the earlier installer left inside the folder goes
    // even when this install rolls back.
    writeFile(target_ + "/.update-backup-Ab12Cd/data/catalogue.txt", "older catalogue");
    // An ignored signal stays ignored across exec, so an oversized write returns an error instead
    // of ending the program. Because of exec the program keeps the shell's process id, and
    // TearDown can kill it directly.
    start({"--suinstall=" + target_},
          QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 \"$0\" \"$@\"").arg(limit));

    // The failure message waits for the user; the log line comes first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            // readAll drains the pipe, so the pieces are collected; the log line may arrive split
            // over several reads. An early exit also ends the wait, which is why the text is
            // checked again afterwards.
            output_ += process_.readAll();
            return output_.contains("failed, code: 2") || process_.state() == QProcess::NotRunning;
        },
        kTimeout))
        << output_.toStdString();
    ASSERT_TRUE(output_.contains("failed, code: 2")) << output_.toStdString();
    EXPECT_EQ(snapshot(target_), before);
    EXPECT_TRUE(QDir(home_.path()).entryList({".installed.*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
    EXPECT_FALSE(QFile::exists(restartRecord()));
}

} // namespace
} // namespace SoftwareUpdate
