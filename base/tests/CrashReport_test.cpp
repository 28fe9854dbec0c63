/*
 * Checks what WinCoreDump leaves behind after a crash and how an old report is set aside. The
 * crash tests start a helper program that has to die in a chosen way, since a real signal would
 * end the test runner too, and then read the report at the path the helper printed. The backup
 * tests run inside this process, on a report folder that the fixture wipes around them, with a
 * plain file standing for the report.
 */
#include "Base/CrashReport.h"

#include <csignal>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Base::Windows::WinCoreDump;

// A file that cannot be opened reads as empty, so a missing report shows up as failed contains()
// checks.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(WinCoreDumpTest, CrashesLeaveAReportAndEndByTheirSignal)
{
    const struct
    {
        const char* command;
        int signal;
        const char* name;
        const char* function; // "" when the frame cannot be named
    } cases[] = {
        {"null", SIGSEGV, "SIGSEGV", "crashByNullWrite"},
        {"abort", SIGABRT, "SIGABRT", "crashByAbort"},
        {"fpe", SIGFPE, "SIGFPE", "crashByDivision"},
        {"thread", SIGSEGV, "SIGSEGV", "crashByNullWrite"},
        {"overflow", SIGSEGV, "SIGSEGV", "crashByOverflow"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        QTemporaryDir data;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A fresh data folder for this case: a report found in it can only come from this run of
        // the helper.
        environment.insert("XDG_DATA_HOME", data.path());
        // The sanitizers' own handlers would report these first.
        environment.insert("ASAN_OPTIONS", "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:"
                                           "handle_sigill=0:allow_user_segv_handler=1:use_sigaltstack=0:"
                                           "detect_leaks=0");
        QProcess helper;
        helper.setProcessEnvironment(environment);
        helper.start(QStringLiteral(VELQUOR_SERVICES_HELPER), {QString::fromUtf8(c.command)});
        ASSERT_TRUE(helper.waitForFinished(60000));
        EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
        // For a process killed by a signal, QProcess on Unix gives the signal number as the exit
        // code.
        EXPECT_EQ(helper.exitCode(), c.signal);

        const QString path = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
        // The program name appears twice: DataLocation already ends in organisation and
        // application name, and the report path adds the application name again.
        EXPECT_EQ(path, data.path() + "/Velquor Test/base-services-helper/base-services-helper/dump.log");
        const QByteArray report = readAll(path);
        EXPECT_TRUE(report.contains("Signal: " + QByteArray::number(c.signal) + " (" + c.name + ")"))
            << report.data();
        EXPECT_TRUE(report.contains("Fault address: 0x")) << report.data();
        EXPECT_TRUE(report.contains("Thread: ")) << report.data();
        // An empty name is contained in any report, so a case with "" would pass here.
        EXPECT_TRUE(report.contains(c.function)) << report.data();
    }
}

TEST(WinCoreDumpTest, ExitsNormallyWithoutAReport)
{
    QTemporaryDir data;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", data.path());
    QProcess helper;
    helper.setProcessEnvironment(environment);
    helper.start(QStringLiteral(VELQUOR_SERVICES_HELPER), {QStringLiteral("none")});
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(helper.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed()));
}

class CoreDumpBackupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = QFileInfo(WinCoreDump::path()).absolutePath();
        // Leftovers of a run that was cut short would otherwise be counted by backups().
        QDir(folder_).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder_));
    }
    void TearDown() override { QDir(folder_).removeRecursively(); }

    void writeReport(const QByteArray& text) const
    {
        QFile file(WinCoreDump::path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The pattern needs the underscore, so dump.log itself is not listed. The time stamps are
    // zero-padded from year to millisecond, so order by name is order by time.
    QStringList backups() const { return QDir(folder_).entryList({"dump_*.log"}, QDir::Files, QDir::Name); }

    QString folder_;
};

TEST_F(CoreDumpBackupTest, ReportLivesInTheDataFolder)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    EXPECT_EQ(WinCoreDump::path(), data + "/" + QCoreApplication::applicationName() + "/dump.log");
}

TEST_F(CoreDumpBackupTest, BackupMovesTheReportAside)
{
    // With no report there is nothing to move, and no empty backup may appear.
    WinCoreDump::backup();
    EXPECT_TRUE(backups().isEmpty());

    writeReport("first");
    EXPECT_TRUE(WinCoreDump::exists());
    WinCoreDump::backup();
    EXPECT_FALSE(WinCoreDump::exists());
    ASSERT_EQ(backups().size(), 1);
    EXPECT_TRUE(QRegularExpression("^dump_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}\\.\\d{2}\\.\\d{2}\\.\\d{3}\\.log$")
                    .match(backups().first())
                    .hasMatch())
        << backups().first().toStdString();
    EXPECT_EQ(readAll(folder_ + "/" + backups().first()), "first");
}

// Backups accumulate; a second one of the same millisecond finds its name
// taken and deletes the report instead of replacing the first.
TEST_F(CoreDumpBackupTest, ASecondBackupKeepsTheFirst)
{
    // A fixed time, 09:05:02.041 on 7 March 2026, makes the backup names predictable.
    const QDateTime first(QDate(2026, 3, 7), QTime(9, 5, 2, 41));
    struct Case
    {
        const char* name;
        QDateTime second;
        QStringList expected;
    };
    const Case cases[] = {
        {"later millisecond",
         first.addMSecs(1),
         {"dump_2026.03.07_09.05.02.041.log", "dump_2026.03.07_09.05.02.042.log"}},
        {"same millisecond", first, {"dump_2026.03.07_09.05.02.041.log"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The cases share one folder: the two backups of the first would spoil the count of the
        // second, which expects a single file.
        for (const QString& name : backups())
            ASSERT_TRUE(QFile::remove(folder_ + "/" + name));
        writeReport("first");
        WinCoreDump::backup(first);
        writeReport("second");
        WinCoreDump::backup(c.second);
        EXPECT_FALSE(WinCoreDump::exists());
        EXPECT_EQ(c.expected, backups());
        // With equal times this is the proof that the older content survived and "second" was the
        // one given up.
        EXPECT_EQ(readAll(folder_ + "/" + backups().first()), "first");
        if (c.expected.size() == 2)
        {
            EXPECT_EQ(readAll(folder_ + "/" + backups().last()), "second");
        }
    }
}

TEST_F(CoreDumpBackupTest, AFolderNamedLikeTheReportIsLeftAlone)
{
    // mkpath() makes a folder at the very path of the report. It must not count as a report, nor
    // be renamed by backup().
    ASSERT_TRUE(QDir().mkpath(WinCoreDump::path()));
    EXPECT_FALSE(WinCoreDump::exists());
    WinCoreDump::backup();
    EXPECT_TRUE(QFileInfo(WinCoreDump::path()).isDir());
    EXPECT_TRUE(backups().isEmpty());
}

} // namespace
