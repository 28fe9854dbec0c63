/*
 * Lets eight threads write, read and tidy through one Database at the same time, then checks that
 * none failed and that the file is still consistent. Every thread works under its own account and
 * search and names its users, photos and media after its own number, so the threads compete for
 * the connection and not for rows. The totals are read only after all threads are joined.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <atomic>
#include <thread>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::failureOf;

class DatabaseThreadsTest : public test::DatabaseTest
{
};

// Threads of the engine, its pools and the interface share one Database; the
// connection's lock keeps every operation whole.
TEST_F(DatabaseThreadsTest, ConcurrentWritersAndReadersKeepTheFileWhole)
{
    Database& db = open();
    constexpr int threads = 8;
    constexpr int rounds = 15;
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                // An exception that left a thread's function would end the process through
                // std::terminate, so it is turned into text here and reported below.
                const std::string result = failureOf(
                    [&]
                    {
                        const boost::uuids::uuid account = addAccount("account " + std::to_string(t));
                        const boost::uuids::uuid search = addSearch(account);
                        for (int i = 0; i < rounds; ++i)
                        {
                            const std::string name = std::to_string(t) + "-" + std::to_string(i);
                            const boost::uuids::uuid user = addUser(name, addMedia("/u/" + name + ".jpg"));
                            db.updateSearchResult({boost::none, search, addPhoto(name), user, name});
                            DatabaseRelationshipEntry relationship;
                            relationship.accountId = account;
                            relationship.userId = user;
                            db.updateRelationship(relationship);
                            // Round i has added one result to this thread's own search, so exactly
                            // i + 1 must load: fewer is a lost write, more is a row of another
                            // thread.
                            if (db.loadUsersAndPostsForSearch(search).size() !=
                                static_cast<std::size_t>(i + 1))
                                throw std::runtime_error("lost a result");
                            db.loadRelationships(account, DatabaseRelationshipType::FollowedUsers);
                            // Maintenance that cannot take rows the other threads
                            // are about to name.
                            if (i % 5 == 0)
                            {
                                db.cleanupCompletedActions();
                                db.enumerateMediaFiles();
                            }
                        }
                        if (t % 2 == 0)
                            db.removeAccount(account);
                    });
                if (result != "no failure")
                {
                    ++failures;
                    ADD_FAILURE() << "thread " << t << ": " << result;
                }
            });
    for (std::thread& worker : workers)
        worker.join();

    EXPECT_EQ(failures.load(), 0);
    // Threads 1, 3, 5 and 7 keep their accounts: 8 / 2 = 4 accounts and 4 * 15 = 60 results.
    // Removing an account must take its search results along.
    EXPECT_EQ(count("Account"), threads / 2);
    EXPECT_EQ(count("SearchResult"), threads / 2 * rounds);
    EXPECT_EQ(value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(rows("PRAGMA foreign_key_check"), std::vector<std::string>());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
