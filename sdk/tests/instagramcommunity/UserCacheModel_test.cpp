// The user cache against a model of its ordered form (sorted maps, address
// order, first holder keeps a key): the same registrations, renames, deaths
// and lookups must find the same records. Keys include empty, non-ASCII,
// broken UTF-8, embedded NUL and long texts, and all-zero and near-equal
// uuids; the long run outgrows the first tables and pool blocks many times.

#include <velquor/instagramcommunity/records/UserCache.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "records/details/UserImpl.h"
#include <velquor/instagram/Descriptions.h>

using namespace velquor::instagramcommunity;
using velquor::instagram::UserDescription;

namespace
{

struct UuidBytesLess
{
    bool operator()(const boost::uuids::uuid& a, const boost::uuids::uuid& b) const
    {
        return std::memcmp(a.data, b.data, sizeof a.data) < 0;
    }
};

// The cache as ordered trees over a vector in address order.
class OrderedCacheModel
{
public:
    UserImpl::Ptr get(const UserDescription& d)
    {
        if (!d.userName.empty())
            if (UserImpl::Ptr user = lookup(byName_, d.userName))
                return user;
        if (d.userId.empty())
            return UserImpl::Ptr();
        return lookup(byId_, d.userId);
    }

    UserImpl::Ptr get(const boost::uuids::uuid& id) { return lookup(byUuid_, id); }

    void update(const UserImpl::Ptr& user)
    {
        Entry& e = entries_[user.get()];
        if (e.user.expired())
            e.user = user;
        unlink(user.get(), e);
        e.id = user->userId();
        e.name = user->userName();
        e.uuid = user->databaseId();
        if (!e.id.empty())
            byId_.emplace(e.id, user.get());
        if (!e.name.empty())
            byName_.emplace(e.name, user.get());
        if (e.uuid)
            byUuid_.emplace(*e.uuid, user.get());
    }

private:
    struct Entry
    {
        boost::weak_ptr<UserImpl> user;
        std::string id;
        std::string name;
        boost::optional<boost::uuids::uuid> uuid;
    };

    template <class Map, class Key> UserImpl::Ptr lookup(Map& map, const Key& key)
    {
        const auto found = map.find(key);
        if (found == map.end())
            return UserImpl::Ptr();
        const UserImpl* address = found->second;
        Entry& e = entries_.at(address);
        UserImpl::Ptr user = e.user.lock();
        if (!user)
        {
            unlink(address, e);
            entries_.erase(address);
        }
        return user;
    }

    template <class Map, class Key> static void erase(Map& map, const Key& key, const UserImpl* address)
    {
        const auto found = map.find(key);
        if (found != map.end() && found->second == address)
            map.erase(found);
    }

    void unlink(const UserImpl* address, const Entry& e)
    {
        erase(byId_, e.id, address);
        erase(byName_, e.name, address);
        if (e.uuid)
            erase(byUuid_, *e.uuid, address);
    }

    std::map<const UserImpl*, Entry> entries_;
    std::map<std::string, const UserImpl*> byId_;
    std::map<std::string, const UserImpl*> byName_;
    std::map<boost::uuids::uuid, const UserImpl*, UuidBytesLess> byUuid_;
};

const std::vector<std::string>& awkwardTexts()
{
    static const std::vector<std::string> texts = {
        "",
        "alice",
        "Alice",
        "ålice",
        "用户名",
        "emoji_\xF0\x9F\x98\x80",
        "\xC3",                 // a cut two-byte sequence
        "\xFF\xFE\x80",         // never UTF-8
        "\xED\xA0\x80",         // an encoded surrogate
        std::string("a\0b", 3), // embedded NUL
        std::string("a\0c", 3),
        std::string(40, 'x'),
        std::string(40, 'x') + "y",
        "0",
        "18446744073709551616",
    };
    return texts;
}

boost::uuids::uuid uuidOf(unsigned char first, unsigned char last)
{
    boost::uuids::uuid u{};
    u.data[0] = first;
    u.data[15] = last;
    return u;
}

const std::vector<boost::uuids::uuid>& awkwardUuids()
{
    static const std::vector<boost::uuids::uuid> uuids = {uuidOf(0, 0), uuidOf(0, 1), uuidOf(0x80, 0),
                                                          uuidOf(0xFF, 0xFF), uuidOf(0xFF, 0xFE)};
    return uuids;
}

UserDescription description(const std::string& name, const std::string& id)
{
    UserDescription d;
    d.userName = name;
    d.userId = id;
    return d;
}

// Runs the same steps on both and compares every lookup. Records live in
// slots: a step registers, renames, gives a uuid to, or drops the record of
// one slot, or looks a key up.
void runAgainstModel(std::uint32_t seed, int slots, int steps, int keySpace)
{
    UserCache cache;
    OrderedCacheModel model;
    std::vector<UserImpl::Ptr> live(static_cast<std::size_t>(slots));
    std::mt19937 rng(seed);
    const auto& texts = awkwardTexts();
    const auto& uuids = awkwardUuids();
    const auto text = [&]() -> std::string
    {
        const std::uint32_t k = rng() % static_cast<std::uint32_t>(keySpace + texts.size());
        return k < texts.size() ? texts[k] : "user_" + std::to_string(k);
    };
    const auto uuid = [&]() -> boost::uuids::uuid
    {
        const std::uint32_t k = rng() % static_cast<std::uint32_t>(keySpace + uuids.size());
        return k < uuids.size() ? uuids[k]
                                : uuidOf(static_cast<unsigned char>(k >> 8), static_cast<unsigned char>(k));
    };
    for (int step = 0; step < steps; ++step)
    {
        UserImpl::Ptr& slot = live[rng() % live.size()];
        switch (rng() % 8)
        {
        case 0:
        case 1:
            slot = UserImpl::create(nullptr, nullptr, text(), text());
            cache.update(slot);
            model.update(slot);
            break;
        case 2:
            if (slot)
            {
                slot->setUserName(text());
                slot->update(description("", text()));
                cache.update(slot);
                model.update(slot);
            }
            break;
        case 3:
            if (slot)
            {
                slot->databaseId(uuid());
                cache.update(slot);
                model.update(slot);
            }
            break;
        case 4:
            slot.reset();
            break;
        case 5:
        {
            const UserDescription d = description(text(), text());
            ASSERT_EQ(model.get(d), cache.get(d)) << "step " << step;
            break;
        }
        case 6:
        {
            const UserDescription d = description("", text());
            ASSERT_EQ(model.get(d), cache.get(d)) << "step " << step;
            break;
        }
        default:
        {
            const boost::uuids::uuid u = uuid();
            ASSERT_EQ(model.get(u), cache.get(u)) << "step " << step;
        }
        }
    }
    // Every key of every record once more, dead ones included.
    for (const std::string& t : texts)
    {
        ASSERT_EQ(model.get(description(t, "")), cache.get(description(t, "")));
        ASSERT_EQ(model.get(description("", t)), cache.get(description("", t)));
    }
    for (const boost::uuids::uuid& u : uuids)
        ASSERT_EQ(model.get(u), cache.get(u));
}

} // namespace

TEST(UserCacheModel, SameRecordsAsTheOrderedCache)
{
    struct Case
    {
        const char* what;
        std::uint32_t seed;
        int slots;
        int steps;
        int keySpace; // generated keys beside the awkward ones
    };
    const Case cases[] = {
        {"awkward keys only, many collisions", 1, 8, 4000, 0},
        {"few records, some generated keys", 2, 30, 6000, 20},
        {"past the first tables and pool blocks", 3, 3000, 60000, 5000},
        {"mostly distinct keys, many deaths", 4, 20000, 80000, 200000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        runAgainstModel(c.seed, c.slots, c.steps, c.keySpace);
        if (HasFatalFailure())
            return;
    }
}

// The model keeps the first holder of a key even after that holder is
// renamed away and back; a plain table of the cases the run above meets by
// chance.
TEST(UserCacheModel, KeyHandOverTable)
{
    struct Step
    {
        int record;           // 0..2
        const char* name;     // new user name, or nullptr to drop the record
        const char* lookupAs; // name looked up afterwards
        int expect;           // record found, -1 for none
    };
    const Step steps[] = {
        {0, "\xC3", "\xC3", 0},   {1, "\xC3", "\xC3", 0},    {0, "other", "\xC3", -1}, {1, "\xC3", "\xC3", 1},
        {2, "", "", -1},          {0, "\xC3", "\xC3", 1},    {1, nullptr, "\xC3", -1}, {0, "\xC3", "\xC3", 0},
        {2, "ålice", "ålice", 2}, {2, nullptr, "ålice", -1}, {0, "ålice", "ålice", 0},
    };
    UserCache cache;
    OrderedCacheModel model;
    UserImpl::Ptr records[3];
    for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i)
    {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        UserImpl::Ptr& r = records[s.record];
        if (!s.name)
            r.reset();
        else
        {
            if (!r)
                r = UserImpl::create(nullptr, nullptr, s.name, "");
            r->setUserName(s.name);
            cache.update(r);
            model.update(r);
        }
        const UserDescription d = description(s.lookupAs, "");
        const UserImpl::Ptr found = cache.get(d);
        EXPECT_EQ(model.get(d), found);
        EXPECT_EQ(s.expect < 0 ? UserImpl::Ptr() : records[s.expect], found);
    }
}
