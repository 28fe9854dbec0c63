/*
 * Runs real child processes through the shell functions and judges them mostly by the files they
 * leave behind. Scripts record their arguments or user id in a temporary folder, and a fake pkexec
 * takes the place of the real one, so elevation is checked without a prompt. Runs that are waited
 * for are checked at once, while the files of the others are polled until the expected text
 * appears. Setup changes the process environment and teardown puts it back.
 */
#include "Base/Shell.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <velquor/testkit/Waiting.h>

namespace
{

using Base::Shell;

// A missing file gives an empty string, which lets a poll start before the child has created it.
QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeExecutable(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                        QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ReadGroup |
                        QFileDevice::ExeGroup);
}

// A folder of scripts that write their arguments, one a line, to a marker
// file, and a fake pkexec first in PATH that records its own.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The dropped-rights child must be able to write its marker.
        QFile::setPermissions(dir_.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther |
                                  QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup);
        QDir().mkpath(dir_.filePath("bin"));
        // The fake records its arguments but never runs the command they name. It exits with 0, or
        // with FAKE_PKEXEC_EXIT when that is set, which is how a refused prompt is imitated.
        writeExecutable(dir_.filePath("bin/pkexec"),
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                            QFile::encodeName(dir_.filePath("pkexec.argv")) +
                            "\"\nexit ${FAKE_PKEXEC_EXIT:-0}\n");
        writeExecutable(dir_.filePath("record"),
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                            QFile::encodeName(dir_.filePath("record.out")) + "\"\n");
        path_ = qgetenv("PATH");
        // The old PATH stays behind the fake's folder because the scripts need sleep and id from
        // it.
        qputenv("PATH", QFile::encodeName(dir_.filePath("bin")) + ":" + path_);
        // A run started through sudo or pkexec already has a user id in one of these, which would
        // name an elevating user where a test expects none. The value is saved before it is
        // removed.
        for (const char* name : {"SUDO_UID", "PKEXEC_UID", "FAKE_PKEXEC_EXIT"})
        {
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qunsetenv(name);
        }
    }

    // Also undoes the FAKE_PKEXEC_EXIT and SUDO_UID that tests set themselves.
    void TearDown() override
    {
        qputenv("PATH", path_);
        for (const auto& variable : saved_)
            variable.set ? qputenv(variable.name, variable.value) : qunsetenv(variable.name);
    }

    QString path(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // A script that writes a line of its own to `marker`.
    QString script(const char* name, const QByteArray& body)
    {
        // The script gets no execute permission: it runs as an argument of /bin/sh. The file is
        // closed, and its text flushed, when out goes out of scope.
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(body);
        return file;
    }

    // The flag tells a variable that was set but empty from one that was not set, so either state
    // can be restored.
    struct Saved
    {
        const char* name;
        QByteArray value;
        bool set;
    };

    // Under /tmp, not the tests' temporary folder: a private parent would
    // stop the dropped-rights child from reaching its script.
    QTemporaryDir dir_{QStringLiteral("/tmp/velquor-shell-XXXXXX")};
    QByteArray path_;
    QList<Saved> saved_;
};

TEST_F(ShellTest, ScriptsRunAsArgumentsAndWaitingReturnsAfterTheEnd)
{
    // Administrator means root: nothing is elevated on the user's behalf.
    EXPECT_EQ(Shell::isAdmin(), ::geteuid() == 0);
    // Blanks, quotes and '$' in the path reach /bin/sh as one argument.
    const QString marker = path("marker");
    const QString file = script("my \"odd\" $HOME script.sh",
                                "sleep 0.2\necho done > \"" + QFile::encodeName(marker) + "\"\n");
    // The script sleeps before it writes, so a call that returned early would find no marker.
    EXPECT_TRUE(Shell::runScript(file, Shell::Inherited, true));
    EXPECT_EQ(readText(marker), "done\n");

    QFile::remove(marker);
    EXPECT_TRUE(Shell::runScript(file, Shell::Privileges(7), false));
    EXPECT_TRUE(velquor::testkit::eventually([&] { return readText(marker) == "done\n"; }));
}

TEST_F(ShellTest, ApplicationArgumentsAreSplitLikeACommandLine)
{
    EXPECT_TRUE(
        Shell::runApplication(path("record"), "plain \"with blank\" '$HOME' a;b", Shell::Inherited, true));
    // Double quotes group words and are removed, while single quotes, '$' and ';' arrive as plain
    // characters: no shell has interpreted the line.
    EXPECT_EQ(readText(path("record.out")), "plain\nwith blank\n'$HOME'\na;b\n");
    EXPECT_TRUE(Shell::runCommand(path("record"), Shell::Inherited, true));
    // Without arguments the script just empties its file; the four lines from the first run would
    // remain if it had not run.
    EXPECT_EQ(readText(path("record.out")), "");

    EXPECT_FALSE(Shell::runApplication(path("missing"), "", Shell::Inherited, true));
    EXPECT_FALSE(Shell::runApplication(path("missing"), "", Shell::Inherited, false));
}

TEST_F(ShellTest, ElevationGoesThroughPkexecWithAnArgumentVector)
{
    EXPECT_TRUE(Shell::runApplication(path("record"), "one \"two three\"", Shell::Elevated, true));
    EXPECT_EQ(readText(path("pkexec.argv")), path("record") + "\none\ntwo three\n");

    const QString file = script("elevated script.sh", "true\n");
    QFile::remove(path("pkexec.argv"));
    EXPECT_TRUE(Shell::runScript(file, Shell::Elevated, false));
    EXPECT_TRUE(velquor::testkit::eventually(
        [&] { return readText(path("pkexec.argv")) == "/bin/sh\n" + file + "\n"; }));

    // The user dismissed the prompt, or was not allowed.
    for (const char* code : {"126", "127"})
    {
        SCOPED_TRACE(code);
        qputenv("FAKE_PKEXEC_EXIT", code);
        EXPECT_FALSE(Shell::runCommand(path("record"), Shell::Elevated, true));
    }
}

TEST_F(ShellTest, NotElevatedNeverWaitsAndDropsToTheElevatingUser)
{
    const QString marker = path("whoami");
    const QString file = script("who.sh", "id -u > \"" + QFile::encodeName(marker) + "\"\n");
    // Waiting is refused for this mode: the call returns false and leaves no marker.
    EXPECT_FALSE(Shell::runScript(file, Shell::NotElevated, true));
    EXPECT_FALSE(QFile::exists(marker));

    // No elevating user known: the caller's own rights.
    EXPECT_TRUE(Shell::runScript(file, Shell::NotElevated, false));
    // The shell creates the marker before id writes to it, so the poll waits for the line end and
    // not just for the file.
    ASSERT_TRUE(velquor::testkit::eventually([&] { return readText(marker).endsWith('\n'); }));
    EXPECT_EQ(readText(marker).trimmed().toUInt(), geteuid());

    if (geteuid() != 0)
        GTEST_SKIP() << "dropping rights needs root";
    // Otherwise the line from the first run would end the wait below at once.
    QFile::remove(marker);
    qputenv("SUDO_UID", "65534");
    EXPECT_TRUE(Shell::runScript(file, Shell::NotElevated, false));
    ASSERT_TRUE(velquor::testkit::eventually([&] { return readText(marker).endsWith('\n'); }));
    EXPECT_EQ(readText(marker), "65534\n");
}

} // namespace
