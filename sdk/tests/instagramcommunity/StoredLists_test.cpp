// The black and unfollow lists keep their stored rows in step with what they
// hold: a user taken off a list through any record of that user, not only
// the one the list read, stays off after a restart.

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/details/UserImpl.h"
#include <velquor/instagramcommunity/accounts/AccountContext.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/records/User.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

// One list and how an older run left its row: with the user's Instagram id,
// or without it (the row was written before the user had one; the user row
// it names has it now).
struct ListRow
{
    const char* name;
    DatabaseRelationshipType type;
    const char* rowInstagramId;
};

void PrintTo(const ListRow& row, std::ostream* out)
{
    *out << row.name;
}

const ListRow kListRows[] = {
    {"BlackList", DatabaseRelationshipType::BlackList, "1001"},
    {"BlackListRowWithoutId", DatabaseRelationshipType::BlackList, ""},
    {"UnfollowList", DatabaseRelationshipType::UnfollowList, "1001"},
    {"UnfollowListRowWithoutId", DatabaseRelationshipType::UnfollowList, ""},
};

class StoredLists : public DatabaseTest, public ::testing::WithParamInterface<ListRow>
{
protected:
    // "owner" with "ann" (Instagram id 1001) on the list, as a past run
    // stored them.
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
        const boost::uuids::uuid account = addAccount("owner");
        const boost::uuids::uuid ann = addUser("ann");
        exec("UPDATE User SET instagramId = '1001' WHERE name = 'ann'");
        DatabaseRelationshipEntry row;
        row.accountId = account;
        row.userId = ann;
        row.username = "ann";
        row.instagramId = GetParam().rowInstagramId;
        row.timestamp = 1600000000;
        row.relationshipType = GetParam().type;
        ASSERT_TRUE(database().updateRelationship(row));
    }

    // A start: a new Core over the file with its accounts loaded, which
    // loads their lists.
    boost::shared_ptr<Account> start()
    {
        open();
        core_->setDisableActivityFeed(true);
        onMainThread([this] { core_->loadAccounts(OnLoadingProgress()); });
        const std::vector<boost::shared_ptr<Account>> accounts = core_->accounts();
        return accounts.size() == 1 ? accounts.front() : boost::shared_ptr<Account>();
    }

    boost::shared_ptr<UsersListInternal> list(const boost::shared_ptr<Account>& account)
    {
        const boost::shared_ptr<AccountContext> context = core_->accountContext(account).lock();
        if (!context)
            return nullptr;
        return GetParam().type == DatabaseRelationshipType::BlackList ? context->blackList()
                                                                      : context->unfollowList();
    }

    void removeThroughTheCore(const boost::shared_ptr<Account>& account, const boost::shared_ptr<User>& user)
    {
        if (GetParam().type == DatabaseRelationshipType::BlackList)
            core_->removeFromBlackList(account, user);
        else
            core_->removeFromUnfollowList(account, user);
    }

    long long listRows()
    {
        return std::stoll(value("SELECT count(*) FROM RelationshipUsers WHERE relationshipType = " +
                                std::to_string(static_cast<int>(GetParam().type))));
    }

    // A record of ann that is not the one the list read: made apart from
    // the engine's user cache, it has no row id.
    static boost::shared_ptr<User> freshAnn(const boost::shared_ptr<Account>& account)
    {
        return User::create(UserImpl::create(nullptr, account, "ann", "1001"));
    }
};

INSTANTIATE_TEST_SUITE_P(Lists, StoredLists, ::testing::ValuesIn(kListRows),
                         [](const ::testing::TestParamInfo<ListRow>& info) { return info.param.name; });

TEST_P(StoredLists, AUserRemovedThroughAnotherRecordStaysOffAfterARestart)
{
    boost::shared_ptr<Account> account = start();
    ASSERT_TRUE(account);
    ASSERT_TRUE(list(account)->check("1001"));

    const boost::shared_ptr<User> fresh = freshAnn(account);
    ASSERT_FALSE(fresh->getImpl()->hasDatabaseId());
    removeThroughTheCore(account, fresh);
    EXPECT_FALSE(list(account)->check("1001"));
    EXPECT_EQ(0, listRows());

    account = start();
    ASSERT_TRUE(account);
    EXPECT_FALSE(list(account)->check("1001"));
    EXPECT_TRUE(logLines(3, "UsersListInternal").empty());
}

TEST_P(StoredLists, ARemovalThatFindsNoRowSaysSo)
{
    const boost::shared_ptr<Account> account = start();
    ASSERT_TRUE(account);
    ASSERT_TRUE(list(account)->check("1001"));
    // Gone behind the list's back.
    exec("DELETE FROM RelationshipUsers");

    removeThroughTheCore(account, freshAnn(account));
    EXPECT_FALSE(list(account)->check("1001"));
    const std::vector<std::string> lines = logLines(3, "UsersListInternal");
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines.front().find("no stored row of user 1001 (ann)")) << lines.front();
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
