/*
 * Tests switching the start at login on and off, against a config folder of its own for each test
 * that touches the entry. Entries go both ways: what the code writes is read back by a small
 * parser in here, and hand-written entries are put in place to see whether they count as enabled.
 * The parser undoes the escaping on its own, without code from the writer, so a mistake there does
 * not cancel itself out. The command line option is tested in helper processes.
 */
#include "Base/AutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "linux/XdgAutoStart.h"

namespace
{

using Base::Linux::XdgAutoStart;

// The arguments a desktop entry's Exec value stands for: the string escapes
// first, then the quoting rules, then "%%" for a literal '%'.
QStringList execArguments(const QString& value)
{
    QString unescaped;
    for (int i = 0; i < value.size(); ++i)
    {
        // Reads the escaped character together with its backslash, so in a doubled backslash the
        // second one does not start an escape of its own. Other characters stand for themselves,
        // and a lone backslash at the end is kept.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size())
        {
            const QChar next = value[++i];
            unescaped += next == QLatin1Char('s')   ? QStringLiteral(" ")
                         : next == QLatin1Char('n') ? QStringLiteral("\n")
                         : next == QLatin1Char('t') ? QStringLiteral("\t")
                         : next == QLatin1Char('r') ? QStringLiteral("\r")
                                                    : QString(next);
        }
        else
            unescaped += value[i];
    }
    QStringList arguments;
    QString current;
    // Two flags, because an argument goes on after its closing quote until a blank comes, and
    // because "" is an argument although it has no characters.
    bool quoted = false, inArgument = false;
    for (int i = 0; i < unescaped.size(); ++i)
    {
        const QChar c = unescaped[i];
        if (quoted)
        {
            // The second layer of backslashes: four in the file have become two by now and end up
            // as one here.
            if (c == QLatin1Char('\\') && i + 1 < unescaped.size())
                current += unescaped[++i];
            else if (c == QLatin1Char('"'))
                quoted = false;
            else
                current += c;
        }
        else if (c == QLatin1Char('"'))
            quoted = inArgument = true;
        else if (c == QLatin1Char(' '))
        {
            // Blanks in a row add no empty arguments.
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        }
        else
        {
            current += c;
            inArgument = true;
        }
    }
    // The last argument has no blank after it.
    if (inArgument)
        arguments << current;
    // Last of all, since '%' plays no part in the quoting: "100%% sure" becomes "100% sure".
    for (QString& argument : arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return arguments;
}

QString execValue(const QByteArray& entry)
{
    // Takes the first such line and cuts off the five characters of "Exec="; without one the
    // result is empty and the comparison of the arguments fails.
    for (const QByteArray& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    return QString();
}

class AutoStartTest : public ::testing::Test
{
protected:
    AutoStartTest() : previous_(qgetenv("XDG_CONFIG_HOME"))
    {
        // Set before the test body runs, so that the code under test looks into the temporary
        // folder and leaves the user's own entries alone.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
    }
    ~AutoStartTest() override { qputenv("XDG_CONFIG_HOME", previous_); }

    // Built here from the folder and the application name, not asked from XdgAutoStart, so that
    // comparing the two means something.
    QString entryPath() const
    {
        return config_.filePath(QStringLiteral("autostart/") + QCoreApplication::applicationName() +
                                QStringLiteral(".desktop"));
    }

    void writeEntry(const QByteArray& text) const
    {
        QDir().mkpath(config_.filePath("autostart"));
        QFile file(entryPath());
        // Opening for writing empties the file, so nothing of an earlier case remains in it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir config_;
    QByteArray previous_;
};

TEST_F(AutoStartTest, SwitchesTheEntryOnAndOff)
{
    EXPECT_TRUE(Base::AutoStart::isAvailable());
    EXPECT_EQ(XdgAutoStart::entryPath(), entryPath());
    EXPECT_FALSE(Base::AutoStart::isEnabled());
    // Off when already off: nothing happens.
    Base::AutoStart::setEnabled(false);
    EXPECT_FALSE(QFile::exists(entryPath()));

    Base::AutoStart::setEnabled(true);
    // Switching on twice must give the same result as once: one file, with no temporary file of
    // the atomic write left beside it.
    Base::AutoStart::setEnabled(true);
    EXPECT_TRUE(Base::AutoStart::isEnabled());
    EXPECT_EQ(QDir(config_.filePath("autostart")).entryList(QDir::Files),
              QStringList{QFileInfo(entryPath()).fileName()});
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The path must come back as one argument and the option as a second one, whatever characters
    // the build folder has in its name.
    EXPECT_EQ(execArguments(execValue(text)),
              (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--autostart")}));

    Base::AutoStart::setEnabled(false);
    EXPECT_FALSE(Base::AutoStart::isEnabled());
    EXPECT_FALSE(QFile::exists(entryPath()));
}

TEST_F(AutoStartTest, AnEntryCountsUnlessItIsSwitchedOff)
{
    // An entry for another program still counts, as only the switches are looked at. The last case
    // has Hidden=true under a second group, where it says nothing about the entry itself.
    const struct
    {
        const char* name;
        QByteArray text;
        bool enabled;
    } cases[] = {
        {"another program", "[Desktop Entry]\nType=Application\nName=x\nExec=/opt/other --autostart\n", true},
        {"hidden", "[Desktop Entry]\nType=Application\nName=x\nExec=/x\nHidden=true\n", false},
        {"GNOME switch off", "[Desktop Entry]\nType=Application\nExec=/x\nX-GNOME-Autostart-enabled=false\n",
         false},
        {"GNOME switch on", "[Desktop Entry]\nType=Application\nExec=/x\nX-GNOME-Autostart-enabled=true\n",
         true},
        {"hidden in another group", "[Desktop Entry]\nExec=/x\n[Desktop Action a]\nHidden=true\n", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeEntry(c.text);
        EXPECT_EQ(Base::AutoStart::isEnabled(), c.enabled);
    }
    // Switching on replaces a switched-off entry.
    Base::AutoStart::setEnabled(true);
    EXPECT_TRUE(Base::AutoStart::isEnabled());
}

TEST_F(AutoStartTest, ExecQuotesAndEscapesAnyPath)
{
    // Optional: the tool gives a second opinion on the format where it is installed.
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // Blanks, quotes, '$', backquotes, backslashes and '%' each need their own treatment; "%f"
    // would be a field code if left single. The last path needs none of it.
    const QString paths[] = {
        QStringLiteral("/opt/Tandrel Scheduler/tandrel"), QStringLiteral("/opt/a \"quoted\" name/app"),
        QStringLiteral("/home/u/$HOME/`id`/app"),         QStringLiteral("/opt/back\\slash/app"),
        QStringLiteral("/opt/100% sure/%f/app"),          QStringLiteral("/opt/plain/app"),
    };
    for (const QString& path : paths)
    {
        SCOPED_TRACE(path.toStdString());
        const QByteArray entry = XdgAutoStart::entry(QStringLiteral("Tandrel Scheduler"), path);
        EXPECT_EQ(execArguments(execValue(entry)), (QStringList{path, QStringLiteral("--autostart")}));
        if (validator.isEmpty())
            continue;
        writeEntry(entry);
        QProcess validate;
        validate.start(validator, {entryPath()});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString()
                                          << validate.readAllStandardError().toStdString();
    }
    // Comes after the loop, so the round trip has been checked for every path even where the tool
    // is missing; the skip only shows that half of the test did not run.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (scripts/install-deps)";
}

TEST(AutoStartArgumentsTest, OnlyTheWholeOptionInAnyCaseCounts)
{
    // This test program was itself started without the option.
    EXPECT_FALSE(Base::AutoStart::isAutoStarted());
    const struct
    {
        const char* argument;
        const char* answer;
    } cases[] = {
        {"--autostart", "1\n"}, {"--AutoStart", "1\n"}, {"--autostart=1", "0\n"}, {"-autostart", "0\n"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.argument);
        // One process per case, because the arguments are read once and then kept for the life of
        // a process.
        QProcess helper;
        helper.start(QStringLiteral(VELQUOR_SERVICES_HELPER),
                     {QStringLiteral("autostarted"), QString::fromUtf8(c.argument)});
        ASSERT_TRUE(helper.waitForFinished(60000));
        // The helper prints 1 or 0. A longer argument such as "--autostart=1" gives 0, as the
        // whole argument has to match.
        EXPECT_EQ(helper.readAllStandardOutput(), QByteArray(c.answer));
    }
}

} // namespace
