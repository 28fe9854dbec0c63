#include <velquor/instagramcommunity/records/UserCache.h>

#include "records/details/UserImpl.h"
#include <velquor/instagram/Descriptions.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include <boost/intrusive/unordered_set.hpp>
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
    // Nothing walks an index in order, so each is a hash table; a hook is one
    // pointer.
    using Hook = bi::unordered_set_member_hook<>;

    struct entry_t
    {
        Hook keyHook;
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

    struct AddressKey
    {
        using type = const UserImpl*;
        type operator()(const entry_t& e) const { return e.key; }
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

    // The tables take the low bits of a hash: addresses are aligned and
    // stored uuids may differ in one byte, so both are mixed first.
    static std::size_t mix(std::uint64_t x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
    struct AddressHash
    {
        std::size_t operator()(const UserImpl* p) const { return mix(reinterpret_cast<std::uintptr_t>(p)); }
    };
    struct UuidHash
    {
        std::size_t operator()(const boost::uuids::uuid& u) const
        {
            std::uint64_t a, b;
            std::memcpy(&a, u.data, sizeof a);
            std::memcpy(&b, u.data + sizeof a, sizeof b);
            return mix(a ^ mix(b));
        }
    };

    template <Hook entry_t::*member, class KeyOf, class Hash = std::hash<typename KeyOf::type>>
    using Table = bi::unordered_set<entry_t, bi::member_hook<entry_t, Hook, member>, bi::key_of_value<KeyOf>,
                                    bi::hash<Hash>, bi::power_2_buckets<true>>;

    // A table with its buckets, doubled when the entries outnumber them.
    template <class Set> class Index
    {
    public:
        Index() : buckets_(kFirstBuckets), set_(typename Set::bucket_traits(buckets_.data(), buckets_.size()))
        {
        }
        ~Index() { set_.clear(); }

        template <class Key> typename Set::iterator find(const Key& key) { return set_.find(key); }
        typename Set::iterator end() { return set_.end(); }
        // False when an entry already holds the key.
        bool insert(entry_t& e)
        {
            if (set_.size() >= buckets_.size())
            {
                std::vector<typename Set::bucket_type> more(buckets_.size() * 2);
                set_.rehash(typename Set::bucket_traits(more.data(), more.size()));
                buckets_.swap(more);
            }
            return set_.insert(e).second;
        }
        void erase(entry_t& e) { set_.erase(set_.iterator_to(e)); }
        template <class Disposer> void clear(Disposer dispose) { set_.clear_and_dispose(dispose); }

    private:
        static constexpr std::size_t kFirstBuckets = 32;
        std::vector<typename Set::bucket_type> buckets_;
        Set set_;
    };

    // object_pool::destroy keeps its free list ordered, a walk per entry:
    // emptying a large cache that way is quadratic. The whole pool goes at
    // once instead.
    // Each new block is a third of what the pool holds, so right after a
    // growth at most a quarter of the pool is unused (doubling left half).
    class EntryPool : public boost::object_pool<entry_t>
    {
    public:
        EntryPool() : boost::object_pool<entry_t>(kFirstBlock) {}

        entry_t* take()
        {
            if (live_ == capacity_)
            {
                const std::size_t block = std::max(kFirstBlock, capacity_ / 3);
                this->set_next_size(block);
                capacity_ += block;
            }
            entry_t* e = this->construct();
            if (!e)
                throw std::bad_alloc();
            ++live_;
            return e;
        }
        void give(entry_t* e)
        {
            this->destroy(e);
            --live_;
        }
        // Only after every entry was destroyed by hand.
        void releaseAll()
        {
            this->purge_memory();
            live_ = capacity_ = 0;
        }

    private:
        static constexpr std::size_t kFirstBlock = 32;
        std::size_t live_ = 0;
        std::size_t capacity_ = 0;
    };

    ~Impl()
    {
        std::lock_guard<std::mutex> guard(lock);
        const auto none = [](entry_t*) {};
        byId.clear(none);
        byName.clear(none);
        byUuid.clear(none);
        byAddress.clear([](entry_t* e) { e->~entry_t(); });
        pool.releaseAll();
    }

    EntryPool pool;
    Index<Table<&entry_t::keyHook, AddressKey, AddressHash>> byAddress;
    Index<Table<&entry_t::idHook, IdKey>> byId;
    Index<Table<&entry_t::nameHook, NameKey>> byName;
    Index<Table<&entry_t::uuidHook, UuidKey, UuidHash>> byUuid;
    std::mutex lock;

    void unlink(entry_t& e)
    {
        if (e.idHook.is_linked())
            byId.erase(e);
        if (e.nameHook.is_linked())
            byName.erase(e);
        if (e.uuidHook.is_linked())
            byUuid.erase(e);
    }

    void remove(entry_t& e)
    {
        unlink(e);
        byAddress.erase(e);
        pool.give(&e);
    }

    // Gives the entry its key in one index, the first holder keeping a key:
    // an entry that holds its unchanged key keeps it without a relink.
    template <class Index, class Key>
    static void rekey(Index& index, entry_t& e, Hook& hook, Key& field, const Key& key, bool present)
    {
        if (hook.is_linked())
        {
            if (present && field == key)
                return;
            index.erase(e);
        }
        field = key;
        if (present)
            index.insert(e);
    }

    // The live record of an entry, or empty after removing the dead entry.
    template <class Index, class Key> boost::shared_ptr<UserImpl> lookup(Index& index, const Key& key)
    {
        const auto it = index.find(key);
        if (it == index.end())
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
    // The address index is unique: a record never has a second entry.
    Impl::entry_t* e = nullptr;
    const auto found = impl_->byAddress.find(key);
    if (found != impl_->byAddress.end())
    {
        e = &*found;
    }
    else
    {
        e = impl_->pool.take();
        e->user = user;
        e->key = key;
        impl_->byAddress.insert(*e);
    }
    Impl::rekey(impl_->byId, *e, e->idHook, e->id, id, !id.empty());
    Impl::rekey(impl_->byName, *e, e->nameHook, e->name, name, !name.empty());
    e->hasUuid = static_cast<bool>(uuid);
    Impl::rekey(impl_->byUuid, *e, e->uuidHook, e->uuid, uuid ? *uuid : boost::uuids::uuid{}, e->hasUuid);
}

} // namespace instagramcommunity
} // namespace velquor
