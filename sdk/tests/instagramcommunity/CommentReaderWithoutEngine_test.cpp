// A comment reader that outlives its engine: both ways of receiving answer
// at once with an empty last batch and never reach the network.

#include <velquor/instagramcommunity/services/ReceiveComments.h>

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/common/Account.h>

#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;

namespace
{

class CommentReaderWithoutEngine : public test::DatabaseTest
{
};

} // namespace

TEST_F(CommentReaderWithoutEngine, BothFormsEndAtOnceEmptyAndLast)
{
    open();
    const boost::shared_ptr<Account> account = Account::create(addAccount("owner"), "Owner");
    const boost::shared_ptr<ReceiveComments> reader = ReceiveComments::create(core_, account, "Post45");
    const boost::weak_ptr<Core> engine = core_;
    core_->dispose();
    closeCore();
    ASSERT_TRUE(engine.expired());

    int calls = 0;
    reader->receive(
        [&calls](const ReceiveComments::Comments& comments, bool last)
        {
            ++calls;
            EXPECT_TRUE(comments.empty());
            EXPECT_TRUE(last);
        });
    EXPECT_EQ(1, calls);
    // Again, since nothing was started.
    reader->receive([&calls](const ReceiveComments::Comments&, bool last) { calls += last ? 1 : 100; });
    EXPECT_EQ(2, calls);

    std::future<ReceiveComments::Comments> future = reader->receive();
    ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(0)));
    EXPECT_TRUE(future.get().empty());
}
