// The user records' cache beside the two hash maps a caller would keep
// instead (by name and by Instagram id, weak references, one mutex), at
// 10^4 to 10^6 users: lookups, re-registration, and the bytes each entry
// costs ("bytes/entry"). Then the profile refresh's reading of a 2 MB
// profile page beside nlohmann::json::parse of the bare user object alone.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/weak_ptr.hpp>
#include <nlohmann/json.hpp>

#include "records/details/UserImpl.h"
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/records/UserCache.h>

#include "support/CountingNew.h"
#include "support/ReplyGenerator.h"

#include "support/BenchMain.h"

namespace
{

using velquor::instagram::InstagramElementDescription;
using velquor::instagram::UserDescription;
using velquor::instagramcommunity::UserCache;
using velquor::instagramcommunity::UserImpl;

// What a caller would write without the cache.
class TwoMaps
{
public:
    // Tries the name first and the id second. A name that is empty, unknown or whose user has gone
    // falls through to the id map, so a description with a stale name can still be found by its
    // id. Null means that neither key led to a living user.
    boost::shared_ptr<UserImpl> get(const UserDescription& description) const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!description.userName.empty())
        {
            const auto found = byName_.find(description.userName);
            // The weak reference is locked inside the test: an expired entry must not end the
            // search, as the id may still lead to a user.
            if (found != byName_.end())
                if (boost::shared_ptr<UserImpl> user = found->second.lock())
                    return user;
        }
        if (!description.userId.empty())
        {
            const auto found = byId_.find(description.userId);
            if (found != byId_.end())
                return found->second.lock();
        }
        return boost::shared_ptr<UserImpl>();
    }

    void update(const boost::shared_ptr<UserImpl>& user)
    {
        // Both keys are read before the lock is taken, so the user's own methods never run under
        // this mutex. The pointer must not be null.
        const std::string name = user->userName();
        const std::string id = user->userId();
        std::lock_guard<std::mutex> guard(mutex_);
        // Empty keys are skipped; otherwise all users lacking a name or an id would overwrite one
        // shared entry.
        if (!name.empty())
            byName_[name] = user;
        if (!id.empty())
            byId_[id] = user;
    }

private:
    // Mutable because get() is const and still has to lock.
    mutable std::mutex mutex_;
    std::unordered_map<std::string, boost::weak_ptr<UserImpl>> byName_;
    std::unordered_map<std::string, boost::weak_ptr<UserImpl>> byId_;
};

struct Population
{
    // These strong references keep the users alive for the whole run; the maps in TwoMaps hold
    // only weak ones, and every lookup would fail without them.
    std::vector<UserImpl::Ptr> users;
    std::vector<UserDescription> lookups; // random names, a tenth by id only
};

// Builds the users for one size on the first call and returns the same ones afterwards, so both
// indexes are measured on equal data. The references stay valid when other sizes are added, since
// unordered_map doesn't move its elements. n must be above zero because the lookups are drawn
// modulo n.
const Population& population(std::size_t n)
{
    static std::unordered_map<std::size_t, Population> made;
    Population& p = made[n];
    if (!p.users.empty())
        return p;
    // User 3, for example, is "user_23757" with id "1000003".
    for (std::size_t i = 0; i < n; ++i)
        p.users.push_back(UserImpl::create(nullptr, nullptr, "user_" + std::to_string(i * 7919),
                                           std::to_string(1000000 + i)));
    std::mt19937_64 rng(7);
    for (int i = 0; i < 4096; ++i)
    {
        const std::size_t k = rng() % n;
        UserDescription d;
        // i = 0, 10, 20 and so on leave the name empty, which makes 410 of the 4096 lookups go by
        // id alone.
        if (i % 10 != 0)
            d.userName = "user_" + std::to_string(k * 7919);
        d.userId = std::to_string(1000000 + k);
        p.lookups.push_back(d);
    }
    return p;
}

template <class Index> void fill(Index& index, const Population& p)
{
    for (const UserImpl::Ptr& user : p.users)
        index.update(user);
}

template <class Index> void BM_Get(benchmark::State& state)
{
    // The population must exist before liveBytes is read, or its own memory would be charged to
    // the index.
    const Population& p = population(static_cast<std::size_t>(state.range(0)));
    const long long before = bench::liveBytes.load();
    Index index;
    fill(index, p);
    // Divided by users, not by map nodes: the two nodes and two key strings that TwoMaps keeps for
    // a user count as one entry.
    state.counters["bytes/entry"] =
        static_cast<double>(bench::liveBytes.load() - before) / static_cast<double>(p.users.size());
    std::size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(index.get(p.lookups[i]));
        i = (i + 1) % p.lookups.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

template <class Index> void BM_Update(benchmark::State& state)
{
    const Population& p = population(static_cast<std::size_t>(state.range(0)));
    Index index;
    fill(index, p);
    std::mt19937_64 rng(11);
    // fill() has already registered everyone, so each pass replaces an existing entry and the
    // index doesn't grow.
    for (auto _ : state)
        index.update(p.users[rng() % p.users.size()]);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// --- the profile page --------------------------------------------------------------------

constexpr std::size_t kPageBytes = 2 << 20;

struct ProfilePage
{
    std::string userObject;
    std::string page;
};

// The user object (most of the page) inside the site's HTML, with the other
// script data before it.
const ProfilePage& profilePage()
{
    static const ProfilePage made = []
    {
        bench::ReplyGenerator generator;
        ProfilePage p;
        p.userObject = generator.user(kPageBytes * 3 / 4);
        std::string head = "<!DOCTYPE html><html><head><script>window.__bundle = {";
        // Filler entries bring the page close to kPageBytes, with 200 bytes left for the markup
        // around the user object. The subtraction is unsigned, so the object has to stay smaller
        // than kPageBytes - 200.
        for (int i = 0; head.size() < kPageBytes - p.userObject.size() - 200; ++i)
            head += "\"m" + std::to_string(i) + "\":\"function(e,t){return e.user_media+t}\",";
        // Each filler entry ends in a comma; this last member closes the object properly.
        head += "\"end\":0};</script>";
        p.page = head +
                 "<script type=\"text/javascript\">window._sharedData = {\"config\":{\"viewer\":null}," +
                 "\"entry_data\":{\"ProfilePage\":[{\"logging_page_id\":\"profilePage_1702004\",\"graphql\":{"
                 "\"user\":" +
                 p.userObject + "}}]}};</script></head><body></body></html>";
        return p;
    }();
    return made;
}

void BM_RefreshParsePage(benchmark::State& state)
{
    // Fetched ahead of measureRead so that generating the page isn't timed.
    const std::string& page = profilePage().page;
    bench::measureRead(state, page,
                       [&]
                       {
                           // Fresh outputs on each pass, so no pass profits from storage that an
                           // earlier one allocated.
                           UserDescription user;
                           std::vector<InstagramElementDescription> posts;
                           UserImpl::parseProfilePage(page, user, posts);
                           benchmark::DoNotOptimize(posts.data());
                       });
}

void BM_BareParseUserObject(benchmark::State& state)
{
    const std::string& text = profilePage().userObject;
    bench::measureRead(state, text, [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); });
}

} // namespace

// The range gives 10000, 100000 and 1000000 users. The four templated benchmarks share these three
// populations.
BENCHMARK_TEMPLATE(BM_Get, UserCache)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK_TEMPLATE(BM_Get, TwoMaps)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK_TEMPLATE(BM_Update, UserCache)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK_TEMPLATE(BM_Update, TwoMaps)->RangeMultiplier(10)->Range(10000, 1000000);
BENCHMARK(BM_RefreshParsePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParseUserObject)->Unit(benchmark::kMillisecond);

VELQUOR_BENCHMARK_MAIN()
