// Readers that outlive their engine, or that a record hands out once its
// engine is gone: a comment reader answers both ways at once with an empty
// last batch, a user's post loader starts once and reports nothing; neither
// reaches the network.

#include "services/details/ReceiveCommentsImpl.h"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/records/UserPosts.h>

#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;

namespace
{

class CommentReaderWithoutEngine : public test::DatabaseTest
{
protected:
    boost::shared_ptr<Account> openWithAccount()
    {
        open();
        return Account::create(addAccount("owner"), "Owner");
    }

    void dropEngine()
    {
        const boost::weak_ptr<Core> engine = core_;
        core_->dispose();
        closeCore();
        ASSERT_TRUE(engine.expired());
    }

    static void expectEndsAtOnce(const boost::shared_ptr<ReceiveComments>& reader)
    {
        ASSERT_TRUE(reader);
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

        // Nothing waits, so a second future is no second call on a waiting one.
        for (int round = 0; round < 2; ++round)
        {
            std::future<ReceiveComments::Comments> future = reader->receive();
            ASSERT_EQ(std::future_status::ready, future.wait_for(std::chrono::seconds(0)));
            EXPECT_TRUE(future.get().empty());
        }
    }
};

} // namespace

TEST_F(CommentReaderWithoutEngine, BothFormsEndAtOnceEmptyAndLast)
{
    const boost::shared_ptr<Account> account = openWithAccount();
    const boost::shared_ptr<ReceiveComments> reader = ReceiveCommentsImpl::create(core_, account, "Post45");
    dropEngine();
    expectEndsAtOnce(reader);
}

TEST_F(CommentReaderWithoutEngine, APostWhoseEngineIsGoneHandsOutAReaderThatEndsAtOnce)
{
    const boost::shared_ptr<Account> account = openWithAccount();
    const boost::shared_ptr<Photo> photo = Photo::create(core_, account, "Post45");
    dropEngine();
    expectEndsAtOnce(photo->receiveComments());
}

TEST_F(CommentReaderWithoutEngine, AUserWhoseEngineIsGoneHandsOutALoaderThatStartsOnceAndReportsNothing)
{
    const boost::shared_ptr<Account> account = openWithAccount();
    const boost::shared_ptr<User> user = User::create(core_, account, "nina", "17");
    dropEngine();

    const boost::shared_ptr<UserPosts> posts = user->posts();
    ASSERT_TRUE(posts);
    int reports = 0;
    const UserPosts::Callback record = [&reports](const boost::shared_ptr<Photo>&, UserPosts::Action)
    { ++reports; };
    EXPECT_EQ("no failure", test::failureOf([&] { posts->start(record); }));
    posts->pause();
    posts->resume();
    EXPECT_EQ("Already started", test::failureOf([&] { posts->start(record); }));
    EXPECT_EQ(0, reports);
}
