// The updater's command-line options and the reading of the update feed.

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SoftwareUpdate/Manager.h"
#include "SoftwareUpdate/Parameters.h"
#include "TestSupport.h"

namespace SoftwareUpdate
{
namespace
{

// Each case is a whole command line, with the program name first as the parser expects, and the
// four answers it must give. Foreign options stand before, between and after the updater's own to
// show that they disturb nothing.
TEST(UpdaterParameters, OptionsAmongTheApplicationsOwn)
{
    const struct
    {
        QStringList arguments;
        bool install;
        // Covers both spellings, "--suinstall=/opt/t" and "--suinstall /opt/t". A missing option
        // gives a null QString, which compares equal to "".
        QString path;
        // Presence alone decides: "--sunolaunch=false" still gives true, because isNoLaunch asks
        // whether the option is set and does not read its value.
        bool noLaunch;
        bool updated;
    } cases[] = {
        {{"app"}, false, "", false, false},
        {{"app", "--appcast=https://x.test/feed.xml", "--log", "app=d"}, false, "", false, false},
        {{"app", "--suinstall=/opt/tandrel app", "--sunolaunch=true"}, true, "/opt/tandrel app", true, false},
        {{"app", "--sunolaunch=false"}, false, "", true, false},
        {{"app", "--suupdated=true", "--appcast=file:///tmp/f.xml"}, false, "", false, true},
        {{"app", "--unknown", "--suinstall", "/opt/t", "-x", "--suupdated=1"}, true, "/opt/t", false, true},
        // Without a folder there is no installation.
        {{"app", "--suinstall"}, false, "", false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Parameters parameters(c.arguments);
        EXPECT_EQ(parameters.isInstall(), c.install);
        EXPECT_EQ(parameters.installPath(), c.path);
        EXPECT_EQ(parameters.isNoLaunch(), c.noLaunch);
        EXPECT_EQ(parameters.isUpdated(), c.updated);
    }
}

// The feed reading as the manager does it, with its inputs set directly.
class FeedReader : public Manager
{
public:
    FeedReader(test::Network& network, const QString& version)
        : Manager(QStringLiteral("tandrel"), QStringLiteral("Tandrel"), version, QString(), network.context(),
                  network.pool())
    {
        // A fresh writable folder, so the folder gives no reason for a manual update. The member
        // program is already built when this body runs, though not yet while the base class is
        // constructed.
        setProgramDirectory(program.path());
    }
    using Manager::parse;
    using Manager::ParseOutcome;

    QTemporaryDir program;
};

// Runs the feed reader over one fixture per rule, always with 1.0.1 installed. With
// three-versions.xml, 1.0.3 is chosen and the notes of 1.0.2 follow its own, newest first.
// Skipping 1.0.2 in a silent check drops just those older notes, while skipping 1.0.3 leaves
// nothing to offer.
TEST(UpdateFeed, FixturesChooseTheUpdate)
{
    test::Network network;
    const struct
    {
        const char* fixture;
        // The two beta.xml cases expect the same notes and package address, so the version alone
        // tells them apart: 1.0.2 without beta access, 1.1.0 with it.
        bool beta;
        bool silent;
        QString skipped;
        // Empty unless the feed could not be read. A readable feed with nothing to offer has
        // neither a reason nor a version, as with older-first.xml.
        QString reason;
        QString version; // empty: nothing chosen
        // {""} expects one entry with no text, which differs from {}, the result when nothing was
        // chosen.
        QStringList descriptions;
        QString type;
        QString url;
        // True when the program cannot fetch the package itself. minimum-application.xml then
        // keeps 2.0 with an empty type and url, whereas the fixture without a link falls back to
        // 1.0.3 and loses the notes of 2.0.
        bool manual;
    } cases[] = {
        {"three-versions.xml",
         false,
         false,
         "",
         "",
         "1.0.3",
         {"Notes of 1.0.3", "Notes of 1.0.2"},
         "zip",
         "https://tandrel.test/p/1.0.3.zip",
         false},
        // The skipped version holds back silent checks only.
        {"three-versions.xml", false, true, "1.0.3", "", "", {}, "", "", false},
        {"three-versions.xml",
         false,
         false,
         "1.0.3",
         "",
         "1.0.3",
         {"Notes of 1.0.3", "Notes of 1.0.2"},
         "zip",
         "https://tandrel.test/p/1.0.3.zip",
         false},
        {"three-versions.xml",
         false,
         true,
         "1.0.2",
         "",
         "1.0.3",
         {"Notes of 1.0.3"},
         "zip",
         "https://tandrel.test/p/1.0.3.zip",
         false},
        // The first item not newer ends the scan.
        {"older-first.xml", false, false, "", "", "", {}, "", "", false},
        {"beta.xml",
         false,
         false,
         "",
         "",
         "1.0.2",
         {"Beta notes"},
         "zip",
         "https://tandrel.test/p/item.zip",
         false},
        {"beta.xml",
         true,
         false,
         "",
         "",
         "1.1.0",
         {"Beta notes"},
         "zip",
         "https://tandrel.test/p/item.zip",
         false},
        {"conditional-plain.xml",
         false,
         false,
         "",
         "",
         "1.2.0",
         {""},
         "zip",
         "https://tandrel.test/p/item.zip",
         false},
        // Another platform's enclosure is ignored; the 7z package wins over
        // the zip one.
        {"platforms.xml",
         false,
         false,
         "",
         "",
         "1.0.3",
         {"Notes of 1.0.3"},
         "lzma",
         "https://tandrel.test/p/1.0.3.7z",
         false},
        // An installed version too old for the package: a manual update.
        {"minimum-application.xml",
         false,
         false,
         "",
         "",
         "2.0",
         {"Notes of 2.0", "Notes of 1.0.3"},
         "",
         "",
         true},
        {"minimum-application-no-link.xml",
         false,
         false,
         "",
         "",
         "1.0.3",
         {"Notes of 1.0.3"},
         "zip",
         "https://tandrel.test/p/1.0.3.zip",
         false},
        {"no-package.xml", false, false, "", "", "1.0.7", {""}, "zip", "", true},
        {"not-xml.xml", false, false, "", "can't read xml data", "", {}, "", "", false},
        {"no-channel.xml", false, false, "", "invalid xml data", "", {}, "", "", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.fixture) + (c.silent ? " silent" : "") + (c.beta ? " beta" : "") +
                     " skip " + c.skipped.toStdString());
        // Written before the reader exists, and for every case: an empty value overwrites what the
        // case before left behind.
        QSettings().setValue(QStringLiteral("SoftwareUpdate/skipVersion"), c.skipped);
        // A new reader per case, so neither beta access nor any result carries over.
        FeedReader reader(network, QStringLiteral("1.0.1"));
        reader.setBetaAccessEnabled(c.beta);
        const auto outcome = reader.parse(test::fixture(QStringLiteral("appcast/") + c.fixture), c.silent);
        EXPECT_EQ(outcome.reason, c.reason);
        // The version column doubles as the expectation here: an empty one means that no item was
        // chosen.
        EXPECT_EQ(outcome.chosen, !c.version.isEmpty());
        EXPECT_EQ(outcome.patch.version, c.version);
        EXPECT_EQ(outcome.patch.descriptions, c.descriptions);
        EXPECT_EQ(outcome.patch.type, c.type);
        EXPECT_EQ(outcome.patch.url, c.url);
        EXPECT_EQ(outcome.patch.manual, c.manual);
    }
    // The settings outlast this test, so the key is removed for the others. EXPECT failures do not
    // end the test, so this line is still reached after one.
    QSettings().remove(QStringLiteral("SoftwareUpdate/skipVersion"));
}

// Checks the patch fields that the table above leaves out, on the same fixture.
TEST(UpdateFeed, ChosenItemFillsThePatch)
{
    // Declared before the reader, which takes its context and pool from it, and therefore
    // destroyed after it.
    test::Network network;
    FeedReader reader(network, QStringLiteral("1.0.1"));
    const auto outcome = reader.parse(test::fixture(QStringLiteral("appcast/three-versions.xml")), false);
    ASSERT_TRUE(outcome.chosen);
    const Patch& patch = outcome.patch;
    EXPECT_EQ(patch.title, "Version 1.0.3");
    EXPECT_EQ(patch.link, "https://tandrel.test/download/1.0.3");
    EXPECT_EQ(patch.md5, "AABBCC");
    EXPECT_EQ(patch.minimumSystemVersion, "5.10");
    // QDateTime compares moments, so the feed may state the same time in another zone.
    EXPECT_EQ(patch.pubDate, QDateTime(QDate(2026, 12, 8), QTime(10, 0), Qt::UTC));

    // An unreadable date stays invalid.
    const auto undated = reader.parse(test::fixture(QStringLiteral("appcast/no-package.xml")), false);
    EXPECT_FALSE(undated.patch.pubDate.isValid());
}

// A program folder this user cannot write makes the update manual, unless
// the process runs as root, which may write anywhere.
TEST(UpdateFeed, UnwritableProgramFolderMakesTheUpdateManual)
{
    test::Network network;
    FeedReader reader(network, QStringLiteral("1.0.1"));
    // No one can create a file below a regular file.
    const QString blocked = reader.program.filePath(QStringLiteral("file"));
    // The temporary QFile closes at the end of the statement and leaves an empty regular file,
    // which then stands where a parent folder would be needed.
    QFile(blocked).open(QIODevice::WriteOnly);
    // Replaces the writable folder set by the constructor. The same fixture gives manual false in
    // the table above, so the folder alone makes the difference.
    reader.setProgramDirectory(blocked + QStringLiteral("/folder"));
    const auto outcome = reader.parse(test::fixture(QStringLiteral("appcast/three-versions.xml")), false);
    ASSERT_TRUE(outcome.chosen);
    // An ordinary user gets a manual update, root an automatic one, so the test holds under either
    // account.
    EXPECT_EQ(outcome.patch.manual, !Base::Shell::isAdmin());
    // Checks isAdmin against the effective user id; without this, the line above could agree with
    // a wrong answer.
    EXPECT_EQ(Base::Shell::isAdmin(), ::geteuid() == 0);
}

// Nested elements beside the items; QtXml would recurse once per level.
QByteArray nestedFeed(int levels)
{
    QByteArray feed = test::fixture(QStringLiteral("appcast/three-versions.xml"));
    // Two levels give "<x><x></x></x>": well-formed XML, so only its depth can make the feed
    // unreadable.
    const QByteArray nested = QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels);
    // Placed after the items, so a reader that stopped at the first usable item would never meet
    // the nesting.
    feed.insert(feed.indexOf("</channel>"), nested);
    return feed;
}

// The nested elements add to the two outer ones: 510 levels reach exactly 512 and are read, while
// 511 make 513 and are refused. The case of 100000 shows that a very deep feed is turned away with
// the same reason, not by exhausting the stack.
TEST(UpdateFeedDeepNesting, FeedsDeeperThanTheBoundAreUnreadable)
{
    test::Network network;
    FeedReader reader(network, QStringLiteral("1.0.1"));
    // rss and channel are two levels of the bound of 512.
    const struct
    {
        int levels;
        bool chosen;
    } cases[] = {{510, true}, {511, false}, {100000, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.levels);
        const auto outcome = reader.parse(nestedFeed(c.levels), false);
        EXPECT_EQ(outcome.chosen, c.chosen);
        // A feed that is too deep reports the same reason as one that is no XML at all.
        EXPECT_EQ(outcome.reason, c.chosen ? QString() : QStringLiteral("can't read xml data"));
    }
}

} // namespace
} // namespace SoftwareUpdate
