// The engine façade: what it makes and hands the Core, how it fails, the
// operations with logic of their own, and its end.

#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/Log.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/testkit/TempDir.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using History = std::pair<std::vector<int>, bool>;

// Standard output, where a log without a file writes, for one scope.
class CapturedOutput
{
public:
    // Swaps the buffer of std::cout for the one of captured_ and keeps the old one. captured_ has
    // to stay declared before previous_: members are built in that order, so its buffer exists
    // when the swap takes its address.
    CapturedOutput() : previous_(std::cout.rdbuf(captured_.rdbuf())) {}
    // The body runs before the members are destroyed, so std::cout is back on its own buffer
    // before captured_ goes.
    ~CapturedOutput() { std::cout.rdbuf(previous_); }
    std::string text() const { return captured_.str(); }

private:
    std::stringstream captured_;
    std::streambuf* previous_;
};

// Gives each test its own folder with a data folder in it, and settings that name the database,
// the data folder and the log. Tests build the context themselves, so they can still change the
// settings first, and it is gone before the fixture removes the folder.
class Facade : public ::testing::Test
{
protected:
    Facade()
    {
        // The data folder has to exist before a context is built;
        // AMissingDataFolderIsLoggedAndThrown shows the constructor throwing otherwise.
        std::filesystem::create_directories(dir.file("data"));
        settings.dbFile(dir.file("context.db")).tempPath(dir.file("data")).logName("engine");
    }

    // The one log file the façade made in the data folder.
    std::string logText() const
    {
        // Takes the first .log entry. The order of a directory walk is unspecified, so this is
        // dependable only while a test makes a single log.
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("data")))
            if (entry.path().extension() == ".log")
                return testkit::readFile(entry.path().string());
        return "<no log file>";
    }

    testkit::TempDir dir{"velquor-facade"};
    Settings settings;
};

TEST_F(Facade, MakesTheLogAndTheCoreAndHandsOverTheSettings)
{
    settings.version("1.2.3")
        .settingsFileForClassificatorsUrl("https://settings.test/c.json")
        .disableActivityFeed(true);
    ApplicationContext context(settings);
    // The Core from getPrivate() is the reference for the checks below: the same object must come
    // back from getAsyncContext(), and its log must be the façade's own.
    const boost::shared_ptr<Core> core = context.getPrivate();
    ASSERT_TRUE(core);
    EXPECT_EQ(core, context.getAsyncContext());
    EXPECT_EQ(context.log(), core->logPtr());
    EXPECT_EQ("1.2.3", core->version());
    EXPECT_EQ("https://settings.test/c.json", context.getSettingsFileForClassificatorsUrl());
    EXPECT_TRUE(core->activityFeedDisabled());

    // Read while the context is still alive, so the lines must have reached the file by now and
    // not just at the end.
    const std::string log = logText();
    // The position is kept, not just the fact of a match, because the order of the two lines is
    // checked next.
    const std::size_t init = log.find("Init IC Core, database: " + dir.file("context.db"));
    ASSERT_NE(std::string::npos, init) << log;
    EXPECT_LT(init, log.find("Application version: 1.2.3"));

    context.pauseActions();
    context.resumeActions();
    EXPECT_NE(std::string::npos, logText().find("[2]  [ApplicationContext] call pauseActions"));
    EXPECT_NE(std::string::npos, logText().find("[2]  [ApplicationContext] call resumeActions"));
}

TEST_F(Facade, AMissingDataFolderIsLoggedAndThrown)
{
    settings.tempPath(dir.file("missing"));
    // Declared outside the try block, so that the text can still be read after the exception has
    // ended the context.
    CapturedOutput output;
    // A try block instead of EXPECT_THROW, because the message is checked too. An exception of
    // another type leaves the test and fails it.
    try
    {
        ApplicationContext context(settings);
        ADD_FAILURE() << "no failure";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ("Path not exist", e.what());
    }
    const std::string text = output.text();
    EXPECT_NE(std::string::npos, text.find("[2]  [ApplicationContext] Unexpected error: ")) << text;
    EXPECT_NE(std::string::npos, text.find("Path not exist"));
}

TEST_F(Facade, ActionsHistoryCountsHourlyOnTheEngineThread)
{
    ApplicationContext context(settings);
    // createAccount alone does not register: "anna" is also added, "boris" is not, and that
    // difference drives the last case.
    const boost::shared_ptr<Account> registered = context.createAccount("anna");
    ASSERT_TRUE(context.addAccount(registered));
    const boost::shared_ptr<Account> stranger = context.createAccount("boris");

    struct Case
    {
        const char* name;
        boost::shared_ptr<Account> account;
        unsigned count; // 0: the hourly form
        std::size_t counts;
        bool complete;
    };
    // With no actions stored, the hourly form gives 24 zeros, three spans of ten minutes give 3
    // zeros, and an account that was not added gives an empty list with false.
    const Case cases[] = {
        {"hourly", registered, 0, 24, true},
        {"three of ten minutes", registered, 3, 3, true},
        {"not registered", stranger, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that waiting for one answer cannot be met by the answer
        // of the case before.
        testkit::Recorder<History> results;
        auto record = [&results](const std::vector<int>& counts, bool complete) {
            results.add({counts, complete});
        };
        if (c.count == 0)
            context.actionsHistory(c.account, InstagramActionType::Like, record);
        else
            context.actionsHistory(c.account, InstagramActionType::Like, c.count, std::chrono::minutes(10),
                                   record);
        // The answer comes from the engine thread, so front() may be read only after this wait has
        // succeeded.
        ASSERT_TRUE(results.waitForCount(1));
        const History result = results.values().front();
        EXPECT_EQ(c.counts, result.first.size());
        EXPECT_EQ(std::vector<int>(c.counts, 0), result.first);
        EXPECT_EQ(c.complete, result.second);
    }
}

TEST_F(Facade, ResetConnectionSettingsPutsANewDefaultObject)
{
    ApplicationContext context(settings);
    const boost::shared_ptr<http::HttpConnectionSettings> before = context.connectionSettings();
    // Marks the old object; the last check needs a value that differs from the default.
    before->openTimeout = 1234;
    context.resetConnectionSettings();
    const boost::shared_ptr<http::HttpConnectionSettings> after = context.connectionSettings();
    ASSERT_TRUE(after);
    // before still owns the old object, so the new one cannot have got the same address and the
    // comparison is sound.
    EXPECT_NE(before, after);
    EXPECT_EQ(http::HttpConnectionSettings().openTimeout, after->openTimeout);
}

TEST_F(Facade, ChecksPhotosAndSwitchesClassificationThroughTheCore)
{
    ApplicationContext context(settings);
    // A code that cannot stand in a page address is answered without a request.
    testkit::Recorder<CheckResult> answers;
    // The path characters make the code unusable. The callback turns a photo into Accessible, so
    // the one comparison below also fails if a photo comes along with NoUserId.
    context.checkPhoto(Account::create(boost::none, "me"), "bad/../code",
                       [&answers](CheckResult result, boost::shared_ptr<Photo> photo)
                       { answers.add(photo ? CheckResult::Accessible : result); });
    ASSERT_TRUE(answers.waitForCount(1));
    EXPECT_EQ(CheckResult::NoUserId, answers.values()[0]);

    context.setClassificationEnable(true);
    EXPECT_TRUE(context.getClassificationEnable());
    const boost::shared_ptr<Core> core = context.getPrivate();
    // The flag reads true at once, but the classificator may appear later, so it is polled for.
    EXPECT_TRUE(testkit::eventually(
        [&] { return core->getAccountClassificator(TargetVariable::language) != nullptr; }));
    context.setClassificationEnable(false);
    EXPECT_FALSE(context.getClassificationEnable());
}

TEST_F(Facade, LoadsThroughTheCoreAndDisposesItAtTheEnd)
{
    // Held by pointer so that the context can be ended in the middle of the test and its traces
    // examined afterwards.
    auto context = std::make_unique<ApplicationContext>(settings);
    testkit::Recorder<CoreLoadingState> states;
    context->load([&states](unsigned, CoreLoadingState state) { states.add(state); });
    ASSERT_TRUE(states.waitFor(CoreLoadingState::Finished));

    // This reference keeps the Core object alive past the façade; without it there would be
    // nothing to ask disposed().
    const boost::shared_ptr<Core> core = context->getPrivate();
    context.reset();
    EXPECT_TRUE(core->disposed());
    EXPECT_NE(std::string::npos, logText().find("Threads stopped"));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
