// The stored black list on a generated file (100,000 members with their user
// rows): its start-up load beside the sqlite3 shell running the same two
// SELECTs to /dev/null, and membership tests from 4 threads beside a
// std::unordered_set under a std::mutex. Both sides alternate, RUNS times
// each (default 10); the medians, their ratio and the spread are printed.
// A load that does not hold every member stops the run.
//   users_list_bench [runs]
// VELQUOR_BENCH_SCALE=n divides the members and the checks by n (support/Scale.h).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sqlite3.h>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>

#include "support/LoopbackServices.h"
#include "support/Scale.h"

namespace
{

using velquor::instagramcommunity::Core;
using velquor::instagramcommunity::DatabaseRelationshipType;
using velquor::instagramcommunity::UsersListInternal;
using Clock = std::chrono::steady_clock;

// Shared by fill(), the load check and the id range in timeChecks(), which must agree on how many
// members exist.
const int kMembers = bench::scaled(100000);
// The last report's label in main spells this number out as text, so change both together.
constexpr int kThreads = 4;
// Unscaled, one timed pass makes 4 x 500,000 = 2,000,000 checks.
const int kChecksPerThread = bench::scaled(500000);

// Accepts ROW and DONE as well as OK, so one helper covers sqlite3_step() and the calls that
// return plain OK. The message is read from db, which must still be open.
void check(int code, sqlite3* db, const char* what)
{
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// Writes the high half of each byte first, so 0xB1 becomes "B1" and a whole id 32 digits, the form
// an SQLite X'...' blob literal takes.
std::string hex(const boost::uuids::uuid& id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const unsigned char byte : id)
    {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Users and their black-list rows, written beside the engine's connection.
void fill(const std::string& file, const boost::uuids::uuid& accountId)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    // One transaction holds all the inserts; without it SQLite would commit each row separately,
    // which is far slower.
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* user = nullptr;
    sqlite3_stmt* relation = nullptr;
    check(sqlite3_prepare_v2(
              db, "INSERT INTO User (id, name, instagramId, additionalParams) VALUES (?, ?, ?, '')", -1,
              &user, nullptr),
          db, "prepare user");
    // The literal 3 is the type that both SELECTs in main filter on, so the two places have to
    // match.
    check(sqlite3_prepare_v2(
              db,
              "INSERT INTO RelationshipUsers (accountId, timestamp, username, instagramId, userId, "
              "relationshipType) VALUES (?, ?, ?, ?, ?, 3)",
              -1, &relation, nullptr),
          db, "prepare relation");
    for (int i = 0; i < kMembers; ++i)
    {
        unsigned char id[16] = {0xB1};
        // Stores i in the last four bytes, lowest byte last, which keeps the ids distinct: i = 258
        // (0x0102) ends in 01 02, after the leading 0xB1 and zeros.
        for (int b = 0; b < 4; ++b)
            id[15 - b] = static_cast<unsigned char>((i >> (8 * b)) & 0xFF);
        const std::string name = "member" + std::to_string(i);
        // The checks in main and timeChecks() rebuild their ids from this same 1000000 + i, so a
        // change here must be made there too.
        const std::string instagramId = std::to_string(1000000 + i);
        sqlite3_bind_blob(user, 1, id, 16, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 3, instagramId.c_str(), -1, SQLITE_TRANSIENT);
        check(sqlite3_step(user), db, "user");
        // A stepped statement takes new bindings only after a reset. The old bindings survive it,
        // but the next pass overwrites each one.
        sqlite3_reset(user);
        sqlite3_bind_blob(relation, 1, accountId.data, 16, SQLITE_TRANSIENT);
        sqlite3_bind_int64(relation, 2, 1600000000 + i);
        sqlite3_bind_text(relation, 3, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(relation, 4, instagramId.c_str(), -1, SQLITE_TRANSIENT);
        // The same bytes as User.id above: the shell's second SELECT finds the users through this
        // column.
        sqlite3_bind_blob(relation, 5, id, 16, SQLITE_TRANSIENT);
        check(sqlite3_step(relation), db, "relation");
        sqlite3_reset(relation);
    }
    // sqlite3_close() refuses a connection that still has unfinalized statements, so both go
    // first.
    sqlite3_finalize(user);
    sqlite3_finalize(relation);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

struct Summary
{
    double median;
    double low;
    double high;
};

// Sorts its own copy, leaving the caller's values in run order, which report() needs for pairing.
// For an even count the median is the upper middle value: 4, 1, 3, 2 gives 3. The input must not
// be empty.
Summary summary(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// Ratios are taken run by run, so their median can differ from the quotient of the medians: 1, 2,
// 9 against 1, 4, 3 gives ratios 1, 0.5, 3 and a median of 1, not 2/3. The target is only printed;
// missing it fails nothing.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs,
            double target)
{
    const Summary a = summary(ours);
    const Summary b = summary(theirs);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i)
        ratios.push_back(ours[i] / theirs[i]);
    const Summary r = summary(ratios);
    std::printf(
        "%s: ours %.4f s [%.4f..%.4f], theirs %.4f s [%.4f..%.4f], ratio %.2f [%.2f..%.2f] (target <= "
        "%.1f)\n",
        what, a.median, a.low, a.high, b.median, b.low, b.high, r.median, r.low, r.high, target);
}

// Membership tests of one id set from kThreads threads.
template <class Check> double timeChecks(Check checkOne, long& hits)
{
    std::atomic<long> found{0};
    std::vector<std::thread> threads;
    // Starting and joining the threads falls inside the timed span, for both sides alike.
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Counted locally and added once at the end, so the threads do not contend for the
                // atomic during the loop.
                long mine = 0;
                // Offsets step by 2 from t and wrap at twice the member count. With 100,000
                // members thread 0 walks 0, 2, ... 199,998: its first 50,000 checks hit, the next
                // 50,000 miss, then it starts over. Building the id string is timed too, on both
                // sides.
                for (int i = 0; i < kChecksPerThread; ++i)
                    // Every other id is a member.
                    mine += checkOne(std::to_string(1000000 + (i * 2 + t) % (2 * kMembers))) ? 1 : 0;
                found += mine;
            });
    for (std::thread& thread : threads)
        thread.join();
    hits = found;
    return seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    const char* const fromEnvironment = std::getenv("RUNS");
    // The argument wins over RUNS. Text that is not a number reads as 0 and is raised to 1, so
    // summary() gets at least one value.
    const int runs = std::max(1, std::atoi(argc > 1 ? argv[1] : fromEnvironment ? fromEnvironment : "10"));
    std::string pattern = (std::filesystem::temp_directory_path() / "velquor-users-list-XXXXXX").string();
    // mkdtemp() replaces the X's in place, so the folder's path may be copied from pattern only
    // after this call.
    if (!::mkdtemp(pattern.data()))
        return 1;
    const std::filesystem::path folder = pattern;
    int status = 0;
    try
    {
        const std::string file = (folder / "context.db").string();
        std::filesystem::create_directories(folder / "data");
        const boost::shared_ptr<Core> core = Core::create(
            velquor::Log::create(std::string()), file, (folder / "data").string(), bench::loopbackServices());
        velquor::instagramcommunity::DatabaseAccountEntry row;
        row.user = "owner";
        const boost::uuids::uuid accountId = core->database().updateAccount(row);
        const auto account = velquor::instagramcommunity::Account::create(accountId, "owner");
        // Must follow Core::create() and updateAccount(): fill() creates no tables itself, and its
        // rows carry the account's id.
        fill(file, accountId);

        const std::string accountHex = hex(accountId);
        const std::string shell =
            "sqlite3 '" + file +
            "' \"SELECT timestamp, instagramId, userId, relationshipType FROM RelationshipUsers WHERE "
            "accountId = "
            "X'" +
            accountHex +
            "' AND relationshipType = 3; SELECT User.id, name, instagramId, followersCount, followsCount, "
            "followedByMe, requestedByMe, followsMe, isPrivate, downloadedThumbnailId, User.likedByMe, "
            "User.commentedByMe, followedThroughTandrel, DownloadedMedia.path, additionalParams, '', bio, "
            "fullName "
            "FROM User LEFT JOIN DownloadedMedia ON (User.downloadedThumbnailId = DownloadedMedia.id) WHERE "
            "User.id "
            "IN (SELECT RelationshipUsers.userId FROM RelationshipUsers WHERE RelationshipUsers.accountId = "
            "X'" +
            accountHex + "' AND RelationshipUsers.relationshipType = 3);\" > /dev/null";

        std::vector<double> loads, shells;
        boost::shared_ptr<UsersListInternal> kept;
        for (int run = 0; run < runs; ++run)
        {
            // A new list for each run, made before the clock starts, so load() alone is timed and
            // never on a list already loaded here.
            boost::shared_ptr<UsersListInternal> list =
                UsersListInternal::create(core, account, DatabaseRelationshipType::BlackList);
            const Clock::time_point start = Clock::now();
            list->load();
            loads.push_back(seconds(Clock::now() - start));
            // Probes the first and last ids written, 1000000 and 1099999 when unscaled, after the
            // load time is taken.
            if (!list->check(std::to_string(1000000)) || !list->check(std::to_string(1000000 + kMembers - 1)))
                throw std::runtime_error("the load does not hold every member");
            // This time includes starting a shell and the sqlite3 process, and opening the file.
            const Clock::time_point shellStart = Clock::now();
            if (std::system(shell.c_str()) != 0)
                throw std::runtime_error("sqlite3 failed");
            shells.push_back(seconds(Clock::now() - shellStart));
            // The last loaded list outlives the loop to serve the membership tests below.
            kept = list;
        }
        report(("load " + std::to_string(kMembers) + " members vs sqlite3 shell").c_str(), loads, shells,
               3.0);

        // The same members as the list.
        std::unordered_set<std::string> plain;
        for (int i = 0; i < kMembers; ++i)
            plain.insert(std::to_string(1000000 + i));
        std::mutex mutex;
        std::vector<double> ours, theirs;
        for (int run = 0; run < runs; ++run)
        {
            long listHits = 0, setHits = 0;
            ours.push_back(timeChecks([&](const std::string& id) { return kept->check(id); }, listHits));
            theirs.push_back(timeChecks(
                [&](const std::string& id)
                {
                    // Taken for each lookup, while the list's check() above is called from the
                    // threads with no lock on this side.
                    std::lock_guard<std::mutex> lock(mutex);
                    return plain.count(id) != 0;
                },
                setHits));
            // Both sides walk the same ids, so their hits must agree. The zero test catches the
            // case where both agree by finding nothing.
            if (listHits != setHits || listHits == 0)
                throw std::runtime_error("the two sides found different members");
        }
        report("check from 4 threads vs unordered_set under a mutex", ours, theirs, 1.2);
        core->dispose();
    }
    catch (const std::exception& e)
    {
        std::cerr << "users_list_bench: " << e.what() << "\n";
        status = 1;
    }
    // The try block has ended, so core and the lists held there are released before their folder
    // goes. A failed removal does not change the exit code.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
