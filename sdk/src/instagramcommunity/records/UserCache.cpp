#include <velquor/instagramcommunity/UserCache.h>

#include "records/details/UserImpl.h"
#include <velquor/instagram/Descriptions.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/intrusive/set.hpp>
#include <boost/pool/object_pool.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace bi = boost::intrusive;

class UserCache::Impl
{
public:
    // The colour bit rides in the parent pointer: three hooks per entry.
    using Hook = bi::set_member_hook<bi::optimize_size<true>>;

    struct entry_t
    {
        Hook idHook;
        Hook nameHook;
        Hook uuidHook;
        boost::weak_ptr<UserImpl> user;
        const UserImpl* key = nullptr;
        std::string id;
        std::string name;
        boost::uuids::uuid uuid{};
        bool hasUuid = false;
    };

    struct IdKey
    {
        using type = std::string;
        const type& operator()(const entry_t& e) const { return e.id; }
    };
    struct NameKey
    {
        using type = std::string;
        const type& operator()(const entry_t& e) const { return e.name; }
    };
    struct UuidKey
    {
        using type = boost::uuids::uuid;
        const type& operator()(const entry_t& e) const { return e.uuid; }
    };
    // Unsigned byte order for the 16 bytes.
    struct UuidLess
    {
        bool operator()(const boost::uuids::uuid& a, const boost::uuids::uuid& b) const
        {
            return std::memcmp(a.data, b.data, sizeof a.data) < 0;
        }
    };

    using IdSet = bi::set<entry_t, bi::member_hook<entry_t, Hook, &entry_t::idHook>, bi::key_of_value<IdKey>,
                          bi::constant_time_size<false>>;
    using NameSet = bi::set<entry_t, bi::member_hook<entry_t, Hook, &entry_t::nameHook>,
                            bi::key_of_value<NameKey>, bi::constant_time_size<false>>;
    using UuidSet = bi::set<entry_t, bi::member_hook<entry_t, Hook, &entry_t::uuidHook>,
                            bi::key_of_value<UuidKey>, bi::compare<UuidLess>, bi::constant_time_size<false>>;

    // object_pool::destroy keeps its free list ordered, a walk per entry:
    // emptying a large cache that way is quadratic. The whole pool goes at
    // once instead.
    class EntryPool : public boost::object_pool<entry_t>
    {
    public:
        EntryPool() : boost::object_pool<entry_t>(32) {}
        // Only after every entry was destroyed by hand.
        void releaseAll() { this->purge_memory(); }
    };

    ~Impl()
    {
        std::lock_guard<std::mutex> guard(lock);
        byId.clear();
        byName.clear();
        byUuid.clear();
        for (entry_t* e : entries)
            e->~entry_t();
        entries.clear();
        pool.releaseAll();
    }

    std::vector<entry_t*> entries;
    EntryPool pool;
    IdSet byId;
    NameSet byName;
    UuidSet byUuid;
    std::mutex lock;

    static bool keyLess(const entry_t* e, const UserImpl* key)
    {
        return std::less<const UserImpl*>()(e->key, key);
    }
    static bool keyGreater(const UserImpl* key, const entry_t* e)
    {
        return std::less<const UserImpl*>()(key, e->key);
    }

    void unlink(entry_t& e)
    {
        if (e.idHook.is_linked())
            byId.erase(byId.iterator_to(e));
        if (e.nameHook.is_linked())
            byName.erase(byName.iterator_to(e));
        if (e.uuidHook.is_linked())
            byUuid.erase(byUuid.iterator_to(e));
    }

    void remove(entry_t& e)
    {
        unlink(e);
        const auto range = std::equal_range(entries.begin(), entries.end(), &e,
                                            [](const entry_t* a, const entry_t* b)
                                            { return std::less<const UserImpl*>()(a->key, b->key); });
        const auto found = std::find(range.first, range.second, &e);
        if (found != range.second)
            entries.erase(found);
        pool.destroy(&e);
    }

    void link(entry_t& e)
    {
        if (!e.id.empty() && byId.find(e.id) == byId.end())
            byId.insert(e);
        if (!e.name.empty() && byName.find(e.name) == byName.end())
            byName.insert(e);
        if (e.hasUuid && byUuid.find(e.uuid) == byUuid.end())
            byUuid.insert(e);
    }

    // The live record of an entry, or empty after removing the dead entry.
    template <class Set, class Key> boost::shared_ptr<UserImpl> lookup(Set& set, const Key& key)
    {
        const auto it = set.find(key);
        if (it == set.end())
            return boost::shared_ptr<UserImpl>();
        entry_t& e = *it;
        boost::shared_ptr<UserImpl> user = e.user.lock();
        if (!user)
            remove(e);
        return user;
    }
};

UserCache::UserCache() : impl_(new Impl) {}

UserCache::UserCache(UserCache&& other) noexcept : impl_(std::move(other.impl_)) {}

UserCache::~UserCache() = default;

boost::shared_ptr<UserImpl> UserCache::get(const instagram::UserDescription& description) const
{
    if (!description.userName.empty())
    {
        std::lock_guard<std::mutex> guard(impl_->lock);
        if (boost::shared_ptr<UserImpl> user = impl_->lookup(impl_->byName, description.userName))
            return user;
    }
    if (description.userId.empty())
        return boost::shared_ptr<UserImpl>();
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->lookup(impl_->byId, description.userId);
}

boost::shared_ptr<UserImpl> UserCache::get(const boost::uuids::uuid& id) const
{
    std::lock_guard<std::mutex> guard(impl_->lock);
    return impl_->lookup(impl_->byUuid, id);
}

void UserCache::update(boost::shared_ptr<UserImpl> user) const
{
    if (!user)
        return;
    // Read outside the cache lock: the record has its own guard.
    const std::string id = user->userId();
    const std::string name = user->userName();
    const boost::optional<boost::uuids::uuid> uuid = user->databaseId();

    std::lock_guard<std::mutex> guard(impl_->lock);
    const UserImpl* key = user.get();
    const auto lower = std::lower_bound(impl_->entries.begin(), impl_->entries.end(), key, &Impl::keyLess);
    const auto upper = std::upper_bound(lower, impl_->entries.end(), key, &Impl::keyGreater);
    const auto count = upper - lower;
    if (count > 1)
        throw std::runtime_error("duplicate objects in cache");

    Impl::entry_t* e = nullptr;
    if (count == 1)
    {
        e = *lower;
        impl_->unlink(*e);
    }
    else
    {
        e = impl_->pool.construct();
        if (!e)
            throw std::bad_alloc();
        e->user = user;
        e->key = key;
        impl_->entries.insert(lower, e);
    }
    e->id = id;
    e->name = name;
    e->hasUuid = static_cast<bool>(uuid);
    e->uuid = uuid ? *uuid : boost::uuids::uuid{};
    impl_->link(*e);
}

} // namespace instagramcommunity
} // namespace velquor
