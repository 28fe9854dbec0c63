// A user's classification end to end: the Core brings the trained model
// files from a stand-in of the maker's list, builds the three classifiers,
// and a profile refresh on the site stand-in stores the results and their
// dates in the engine database.

#include <ctime>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/details/UserImpl.h"
#include <velquor/classifier/AccountClassificator.h>
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

#include "ClassifierModels.h"
#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

// The targets walked through both when waiting for the classifiers and when checking the results.
const TargetVariable kTargets[] = {TargetVariable::interesting, TargetVariable::gender,
                                   TargetVariable::language};

class ClassifierEndToEnd : public test::StandInAccountTest
{
protected:
    void serveTrainedModels()
    {
        // The helper serves the files from models_ and returns the address of the list. This has
        // to come before classification is switched on, because without an address the gender and
        // interest files are not fetched.
        core_->setSettingsFileForClassificatorsUrl(
            instagramml::test::serveTrainedModels(server_, models_.path()));
    }

    void refreshAndStore(const UserImpl::Ptr& record)
    {
        // The promise is shared with the callback, so it still exists if the wait below times out
        // and this function returns before the refresh answers.
        auto done = std::make_shared<std::promise<RefreshResult>>();
        record->refreshData(RefreshSettings(),
                            [done](const RefreshResult& result) { done->set_value(result); });
        auto future = done->get_future();
        // The time limit turns a refresh that never answers into a failure instead of a hanging
        // test. A failed ASSERT leaves this helper only; the calling test goes on.
        ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(30)));
        ASSERT_FALSE(future.get().response.error);
        // The refresh result is written to the database here, on the main thread; storedAttributes
        // depends on this step.
        onMainThread([record] { record->writeToDb(); });
    }

    // The stored attributes of the user, as sqlite3 reads the file.
    std::string storedAttributes(const std::string& name) const
    {
        // Reads through the separate sqlite3 tool, so the check sees what is in the file and not
        // what the record holds in memory.
        const testkit::CommandResult result = testkit::runCommand(
            {"sqlite3", file(), "SELECT additionalParams FROM User WHERE name = '" + name + "';"});
        EXPECT_EQ(0, result.exitCode) << result.err;
        return result.out;
    }

    // Declared before the server and so destroyed after it: the directory with the model files
    // outlives the server that hands them out.
    testkit::TempDir models_{"classifier-served"};
    testkit::LoopbackServer server_{testkit::ServerOptions{true}};
};

testkit::StandInProfile writer(const std::string& name)
{
    // The biography is long enough to be recognised as English, and the full name and counters
    // give the other two classifiers something to work on.
    testkit::StandInProfile profile;
    profile.user = testkit::StandInUser(name, "", "Anna Smith");
    profile.user.posts = 3;
    profile.user.followers = 4200;
    profile.user.following = 70;
    profile.biography = "I love walking along the river with my dog every morning before work #nature";
    return profile;
}

TEST_F(ClassifierEndToEnd, RefreshStoresTheThreeResultsAndTheirDates)
{
    serveTrainedModels();
    core_->setClassificationEnable(true);
    // All three must be present before the refresh, since the test expects a result for each
    // target from that one refresh.
    ASSERT_TRUE(testkit::eventually(
        [&]
        {
            for (const TargetVariable target : kTargets)
                if (!core_->getAccountClassificator(target))
                    return false;
            return true;
        }));

    profiles_.addProfile(writer("zed"));
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "zed");
    // Taken in whole seconds before the refresh. The date must lie between this and the present,
    // both ends included, so a refresh within one second passes.
    const long long before = static_cast<long long>(std::time(nullptr));
    refreshAndStore(record);
    for (const TargetVariable target : kTargets)
    {
        // The attribute name, such as classification.gender, is the key on the record, while the
        // results object is keyed by the target's variable name. Both must lead to the same value.
        const std::string name = getClassificationAttributeName(target);
        const std::string value = record->attribute(name);
        EXPECT_EQ(record->classificationResults().get(getTargetVariableName(target)), value) << name;
        // std::stoll throws on an empty string, so a missing date fails the test as well.
        const long long date = std::stoll(record->attribute(name + ".date"));
        EXPECT_GE(date, before) << name;
        EXPECT_LE(date, static_cast<long long>(std::time(nullptr))) << name;
        if (target == TargetVariable::language)
        {
            EXPECT_EQ("en", value);
        }
        else
        {
            // Which of the two classes comes out depends on the trained models, so either is
            // accepted; only language has a fixed answer.
            EXPECT_TRUE(value == "0" || value == "1") << name << ": " << value;
        }
    }
    const std::string stored = storedAttributes("zed");
    for (const char* key :
         {"classification.interesting", "classification.interesting.date", "classification.gender",
          "classification.gender.date", "classification.language", "classification.language.date"})
        EXPECT_NE(std::string::npos, stored.find(key)) << key << " in " << stored;

    // Fresh results stand: a second refresh classifies nothing again.
    const std::string date = record->attribute("classification.gender.date");
    // The classifier answers 0 or 1, so a 7 that survives the refresh proves it did not run again.
    // The date alone could miss a second run within the same second.
    record->attribute("classification.gender", "7");
    refreshAndStore(record);
    EXPECT_EQ("7", record->attribute("classification.gender"));
    EXPECT_EQ(date, record->attribute("classification.gender.date"));
}

// Without a list address, the refresh stores what the one available classifier gives and leaves no
// trace of the other two.
TEST_F(ClassifierEndToEnd, WithoutTheListAddressOnlyLanguageIsStored)
{
    core_->setClassificationEnable(true);
    ASSERT_TRUE(testkit::eventually(
        [&] { return core_->getAccountClassificator(TargetVariable::language) != nullptr; }));
    profiles_.addProfile(writer("yan"));
    const UserImpl::Ptr record = UserImpl::create(core_, account_, "yan");
    refreshAndStore(record);
    EXPECT_EQ("en", record->attribute("classification.language"));
    // An attribute that was never set reads as an empty string.
    EXPECT_EQ("", record->attribute("classification.gender"));
    EXPECT_EQ("", record->attribute("classification.interesting"));
    const std::string stored = storedAttributes("yan");
    EXPECT_NE(std::string::npos, stored.find("classification.language.date")) << stored;
    // The key is searched without a suffix, so this rules out the date entry as well as the value.
    EXPECT_EQ(std::string::npos, stored.find("classification.gender")) << stored;

    // The account's own user is never classified.
    profiles_.addProfile(writer("me"));
    // Same profile content as yan, who was classified as English, so the empty result below comes
    // from whose record it is and not from the text.
    const UserImpl::Ptr own = UserImpl::create(core_, account_, "me");
    refreshAndStore(own);
    EXPECT_EQ("", own->attribute("classification.language"));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
