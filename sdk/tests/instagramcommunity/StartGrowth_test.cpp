// Starts that find nothing new write nothing new: the refresh of the
// accounts' own users at every loading updates their rows instead of adding
// a user and a picture row per account and start.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "accounts/details/AccountImpl.h"
#include <velquor/testkit/Waiting.h>

#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

class StartGrowth : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        settings_.serve(*core_);
    }

    // A new Core over the same files, as the next start makes it, loaded to
    // its end.
    // The ends are shared with the callback, which the Core may still call
    // while the next start disposes it; that dispose joins its threads, so
    // by then every end the last load reported is counted.
    void start()
    {
        open(path("data"));
        if (ends_)
        {
            EXPECT_EQ(ends_->values().size(), 1u) << "a load reported more than one end";
        }
        reachTheStandIn();
        settings_.serve(*core_);
        core_->setDisableActivityFeed(true);
        ends_ = std::make_shared<testkit::Recorder<CoreLoadingState>>();
        core_->load(
            [ends = ends_](unsigned, CoreLoadingState state)
            {
                if (state == CoreLoadingState::Finished || state == CoreLoadingState::Failed)
                    ends->add(state);
            });
        // A load refreshes all hundred accounts through the stand-in; under
        // the sanitizers on two busy cores the first takes over 30 s. The
        // bound only catches a load that never ends.
        ASSERT_TRUE(ends_->waitForCount(1, 5 * testkit::kDeadline));
        ASSERT_EQ(ends_->values().front(), CoreLoadingState::Finished);
    }

    std::string counts()
    {
        return value("SELECT (SELECT count(*) FROM User) || ' users, ' || (SELECT count(*) FROM "
                     "DownloadedMedia) || ' pictures, ' || (SELECT count(*) FROM RelationshipUsers) || "
                     "' relationships'");
    }

    void addAccounts()
    {
        core_->setDisableActivityFeed(true);
        for (int i = 0; i < kAccounts; ++i)
        {
            const std::string name = "user" + std::to_string(i);
            testkit::StandInProfile profile;
            profile.user = testkit::StandInUser(name);
            profiles_.addProfile(profile);
            ASSERT_TRUE(core_->addAccount(AccountImpl::create(core_, name)));
        }
    }

    void startTenTimes(const std::string& expected)
    {
        start();
        const std::string first = counts();
        EXPECT_EQ(first, expected);
        EXPECT_EQ(core_->accountsCount(), static_cast<unsigned>(kAccounts));
        for (int run = 2; run <= 10; ++run)
        {
            SCOPED_TRACE(run);
            start();
            EXPECT_EQ(counts(), first);
        }
    }

    static const int kAccounts = 100;
    SettingsStandIn settings_;
    std::shared_ptr<testkit::Recorder<CoreLoadingState>> ends_;
};

TEST_F(StartGrowth, TenStartsLeaveTheRowCountsOfTheFirst)
{
    addAccounts();
    startTenTimes("100 users, 100 pictures, 100 relationships");
}

// Accounts whose own user is not linked to them (a file from an older
// version, a write that failed when the account was added): the first start
// stores and links their refreshed users, the later ones update those rows.
TEST_F(StartGrowth, AccountsStoredWithoutTheirOwnUserAreLinkedOnce)
{
    addAccounts();
    exec("DELETE FROM RelationshipUsers WHERE relationshipType = " +
         std::to_string(static_cast<int>(DatabaseRelationshipType::SelfUser)));
    startTenTimes("200 users, 100 pictures, 100 relationships");
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
