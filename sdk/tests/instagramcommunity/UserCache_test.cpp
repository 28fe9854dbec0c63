#include <velquor/instagramcommunity/records/UserCache.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "records/details/UserImpl.h"
#include <velquor/instagram/Descriptions.h>
#include <velquor/sqlite/Uuid.h>

using namespace velquor::instagramcommunity;
using velquor::instagram::UserDescription;

namespace
{

UserDescription description(const std::string& name, const std::string& id)
{
    UserDescription d;
    d.userName = name;
    d.userId = id;
    return d;
}

// An uncached record: the cache under test is told about it by hand.
UserImpl::Ptr record(const std::string& name, const std::string& id)
{
    return UserImpl::create(nullptr, nullptr, name, id);
}

} // namespace

TEST(UserCache, FindsByNameThenById)
{
    UserCache cache;
    const UserImpl::Ptr a = record("alice", "1");
    cache.update(a);
    EXPECT_EQ(a, cache.get(description("alice", "")));
    EXPECT_EQ(a, cache.get(description("", "1")));
    // The name wins over the id.
    const UserImpl::Ptr b = record("bob", "2");
    cache.update(b);
    EXPECT_EQ(b, cache.get(description("bob", "1")));
    // An unknown name falls back to the id.
    EXPECT_EQ(a, cache.get(description("carol", "1")));
    EXPECT_EQ(nullptr, cache.get(description("", "")));
}

TEST(UserCache, NamelessRecordIsFoundOnlyByUuid)
{
    UserCache cache;
    const UserImpl::Ptr a = record("", "");
    cache.update(a);
    EXPECT_EQ(nullptr, cache.get(description("", "")));
    const boost::uuids::uuid id = velquor::generateUuid();
    a->databaseId(id);
    EXPECT_EQ(nullptr, cache.get(id));
    // Registered again after it got its id.
    cache.update(a);
    EXPECT_EQ(a, cache.get(id));
    EXPECT_EQ(nullptr, cache.get(velquor::generateUuid()));
}

TEST(UserCache, FirstHolderKeepsAKey)
{
    UserCache cache;
    const UserImpl::Ptr first = record("first", "7");
    const UserImpl::Ptr second = record("second", "7");
    cache.update(first);
    cache.update(second);
    EXPECT_EQ(first, cache.get(description("", "7")));
    EXPECT_EQ(second, cache.get(description("second", "")));
}

TEST(UserCache, RenamedUserMovesToItsNewName)
{
    UserCache cache;
    const UserImpl::Ptr a = record("old", "1");
    cache.update(a);
    a->setUserName("new");
    cache.update(a);
    cache.update(a);
    EXPECT_EQ(a, cache.get(description("new", "")));
    EXPECT_EQ(nullptr, cache.get(description("old", "")));
}

TEST(UserCache, DeadRecordIsDroppedOnLookup)
{
    UserCache cache;
    UserImpl::Ptr a = record("gone", "9");
    const boost::uuids::uuid id = velquor::generateUuid();
    a->databaseId(id);
    cache.update(a);
    a.reset();
    EXPECT_EQ(nullptr, cache.get(description("gone", "")));
    // The entry went with the name lookup: id and uuid find nothing either.
    EXPECT_EQ(nullptr, cache.get(description("", "9")));
    EXPECT_EQ(nullptr, cache.get(id));
    // A new record may take the keys over.
    const UserImpl::Ptr b = record("gone", "9");
    cache.update(b);
    EXPECT_EQ(b, cache.get(description("", "9")));
}

TEST(UserCache, NeverKeepsARecordAlive)
{
    UserCache cache;
    UserImpl::Ptr a = record("a", "1");
    const boost::weak_ptr<UserImpl> watch = a;
    cache.update(a);
    a.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(UserCache, MoveTakesTheEntries)
{
    UserCache source;
    const UserImpl::Ptr a = record("a", "1");
    source.update(a);
    UserCache target(std::move(source));
    EXPECT_EQ(a, target.get(description("a", "")));
}

// Registration, lookups and record deaths on four threads; afterwards a
// name finds only a record of that name (or nothing, when an older holder of
// the key died first). Run under the sanitizers this also shows the indexes
// stay whole.
TEST(UserCache, FourThreads)
{
    UserCache cache;
    std::vector<std::vector<UserImpl::Ptr>> kept(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&cache, &kept, t]
            {
                std::vector<UserImpl::Ptr>& keep = kept[t];
                for (int i = 0; i < 2000; ++i)
                {
                    const std::string id = std::to_string(i % 300);
                    UserImpl::Ptr user = record("u" + id + "_" + std::to_string(t), id);
                    cache.update(user);
                    if (i % 3 == 0)
                        keep.push_back(user);
                    cache.get(description("u" + id + "_" + std::to_string((t + 1) % 4), ""));
                    cache.get(description("", id));
                    if (keep.size() > 50)
                        keep.erase(keep.begin(), keep.begin() + 25);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::size_t checked = 0;
    for (const std::vector<UserImpl::Ptr>& keep : kept)
    {
        for (const UserImpl::Ptr& user : keep)
        {
            const UserImpl::Ptr found = cache.get(description(user->userName(), ""));
            EXPECT_TRUE(!found || found->userName() == user->userName()) << user->userName();
            if (found)
                ++checked;
        }
    }
    EXPECT_GT(checked, 0u);
}
