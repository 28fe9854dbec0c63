/*
 * Checks how class names are shortened, how level names are parsed and what ends up in the log
 * file. The first two are plain calls in this process. For the file, a helper process is started
 * with an option string and a temporary folder as its XDG_DATA_HOME; once it has ended, the test
 * finds the log below that folder and searches its text for markers such as "app/3;", which name a
 * channel and a level.
 */
#include "Base/Log.h"
#include "Base/Logger.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "TestSupport.h"

namespace Base
{
namespace
{

namespace Model
{
// Nested in a second namespace so that the demangled name has several qualifiers to strip.
class CaptionStorageSQLite
{
};
} // namespace Model
class Plain
{
};

// Covers a class in nested namespaces, one in the unnamed namespace alone, and a built-in type,
// which has no qualifier to remove.
TEST(Logger, ClassNameIsTheShortDemangledName)
{
    EXPECT_EQ("CaptionStorageSQLite", details::shortClassName(typeid(Model::CaptionStorageSQLite)));
    EXPECT_EQ("Plain", details::shortClassName(typeid(Plain)));
    EXPECT_EQ("int", details::shortClassName(typeid(int)));
}

// Only the full lower-case word or its first letter is recognised. Anything else, such as "DEBUG",
// "warn" or an empty text, gives TraceLevel, so a mistyped level logs more rather than less.
TEST(Log, LevelNamesAreExactAndCaseSensitive)
{
    const std::pair<const char*, Log::Level> cases[] = {
        {"trace", Log::TraceLevel},     {"t", Log::TraceLevel},       {"debug", Log::DebugLevel},
        {"d", Log::DebugLevel},         {"info", Log::InfoLevel},     {"i", Log::InfoLevel},
        {"warning", Log::WarningLevel}, {"w", Log::WarningLevel},     {"error", Log::ErrorLevel},
        {"e", Log::ErrorLevel},         {"fatal", Log::FatalLevel},   {"f", Log::FatalLevel},
        {"DEBUG", Log::TraceLevel},     {"verbose", Log::TraceLevel}, {"", Log::TraceLevel},
        {"warn", Log::TraceLevel},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, Log::levelFromText(QString::fromLatin1(c.first)));
    }
}

struct OptionCase
{
    const char* option;
    // Lowest level written per channel; "" is Base::Log without a channel.
    std::map<std::string, int> lowest;
};

// Each case is a fresh process (channel levels are process-wide) writing one
// line per channel and level into its own data folder.
TEST(Log, OptionDecidesWhatEachChannelWrites)
{
    // Numbers are levels from 0 for trace to 5 for fatal. An unnamed channel stays at 2, and
    // Base::Log stays at 1 whatever the option says. A channel named without a level, or with an
    // unknown one, drops to 0. A later entry wins, so "app=e;app=w" gives 3; a second "=" is
    // ignored, so "app=d=x" gives 1; an entry without a channel and an empty entry between
    // semicolons change nothing.
    const OptionCase cases[] = {
        {"", {{"", 1}, {"app", 2}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"app=d;Feedback=error", {{"", 1}, {"app", 1}, {"Feedback", 4}, {"app_Gui", 2}}},
        {"app", {{"", 1}, {"app", 0}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"app=DEBUG", {{"", 1}, {"app", 0}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"app=verbose", {{"", 1}, {"app", 0}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"app=d=x", {{"", 1}, {"app", 1}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"=d", {{"", 1}, {"app", 2}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"app=e;app=w", {{"", 1}, {"app", 3}, {"Feedback", 2}, {"app_Gui", 2}}},
        {"app_Gui=f;;Feedback=t", {{"", 1}, {"app", 2}, {"Feedback", 0}, {"app_Gui", 5}}},
    };
    const QRegularExpression fileName(
        QStringLiteral("^app_\\d\\d_\\d\\d_\\d{4}__\\d\\d_\\d\\d_\\d\\d[+-]\\d{4}\\.log$"));
    // Each case is a process of its own with its own data folder: they run
    // at once.
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    // Filled in the order of the cases, as is the list of folders, so that one index later finds
    // the case, its folder and its result.
    std::vector<test::HelperRun> runs;
    for (const OptionCase& c : cases)
    {
        // Held by pointer because QTemporaryDir cannot be copied; it deletes its folder when
        // destroyed, so it has to live until the log has been read.
        folders.push_back(std::make_unique<QTemporaryDir>());
        runs.push_back({{QStringLiteral("log"), QString::fromUtf8(c.option)},
                        test::withoutLeakCheck(test::helperEnvironment(
                            {QStringLiteral("XDG_DATA_HOME=") + folders.back()->path()}))});
    }
    const std::vector<test::ProcessResult> results = test::runHelpers(runs);
    for (std::size_t i = 0; i < results.size(); ++i)
    {
        const OptionCase& c = cases[i];
        const test::ProcessResult& result = results[i];
        const QTemporaryDir& data = *folders[i];
        SCOPED_TRACE(c.option);
        // A failed ASSERT leaves the whole test, so the cases after this one are then not
        // examined.
        ASSERT_TRUE(result.finished);
        ASSERT_EQ(0, result.exitCode) << result.err.toStdString();

        // The data folder is Qt's writable data location plus the name again.
        const QDir folder(data.filePath(QStringLiteral("Velquor Test/Helper/Helper")));
        const QStringList files = folder.entryList(QDir::Files);
        // Exactly one file is expected, as each process had a fresh folder; the checks below read
        // files[0] and depend on this.
        ASSERT_EQ(1, files.size());
        EXPECT_TRUE(fileName.match(files[0]).hasMatch()) << files[0].toStdString();
        const QString text = test::readText(folder.filePath(files[0]));

        for (const auto& channel : c.lowest)
        {
            // The helper's lines for Base::Log carry the marker "facade", since that way of
            // logging has no channel name to use.
            const QString prefix =
                channel.first.empty() ? QStringLiteral("facade") : QString::fromStdString(channel.first);
            for (int level = 0; level <= 5; ++level)
            {
                SCOPED_TRACE(channel.first + " at " + std::to_string(level));
                const QString line = QStringLiteral("%1/%2;").arg(prefix).arg(level);
                // Checks both directions: with a lowest level of 2, the markers for 0 and 1 must
                // be absent and those for 2 to 5 present.
                EXPECT_EQ(level >= channel.second, text.contains(line));
            }
        }
        // The "category" lines have to follow the same threshold as Base::Log: level 1 appears in
        // both or in neither, and level 0 is never written.
        EXPECT_EQ(text.contains(QStringLiteral("facade/1;")), text.contains(QStringLiteral("category/1;")));
        EXPECT_FALSE(text.contains(QStringLiteral("category/0;")));
        EXPECT_FALSE(text.contains(QStringLiteral("after shutdown")));
        EXPECT_FALSE(result.out.contains(QStringLiteral("after shutdown")));
        EXPECT_FALSE(result.err.contains(QStringLiteral("after shutdown")));
        // A record written while the log shuts down goes where its sinks
        // send it or nowhere: never through Boost.Log's fallback sink, whose
        // lines begin with the date in brackets.
        const QRegularExpression fallback(QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d .*during shutdown"),
                                          QRegularExpression::MultilineOption);
        // MultilineOption lets ^ match at the start of any line, so a fallback line is found even
        // in the middle of the output.
        EXPECT_FALSE(fallback.match(result.out).hasMatch()) << result.out.toStdString();
        EXPECT_FALSE(fallback.match(result.err).hasMatch()) << result.err.toStdString();
    }
}

// Uses one helper run to check the line layout: level, channel and class in brackets before the
// text. A Base::Log line has the level only.
TEST(Log, LinesCarryLevelChannelAndClass)
{
    QTemporaryDir data;
    const test::ProcessResult result =
        test::runHelper({QStringLiteral("log"), QStringLiteral("app=t")},
                        test::helperEnvironment({QStringLiteral("XDG_DATA_HOME=") + data.path()}));
    ASSERT_EQ(0, result.exitCode) << result.err.toStdString();
    const QDir folder(data.filePath(QStringLiteral("Velquor Test/Helper/Helper")));
    // value(0) gives an empty string when the folder holds no file, where indexing an empty list
    // would be out of range.
    const QString text = test::readText(folder.filePath(folder.entryList(QDir::Files).value(0)));
    EXPECT_TRUE(text.contains(QStringLiteral("[warning] [app] [CaptionStorage] app/3;")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[error] [Feedback] [MessageCenter] Feedback/4;")));
    EXPECT_TRUE(text.contains(QStringLiteral("[debug] facade/1;")));
}

} // namespace
} // namespace Base
