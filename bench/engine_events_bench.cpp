// The account's labelled event log on a generated file of 1,000,000 events of
// one label and account spread over 90 days: a count over the last 30 days
// from the loaded store beside the indexed count(*) on the C API, building the
// store beside the bare SELECT of its rows, merging 500 feed events, and the
// store's resident memory per event. Each side is warmed once before it is
// timed; the warm-up is not measured.

#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/EventLabels.h>
#include <velquor/instagramcommunity/events/LabeledTimingEvents.h>
#include <velquor/instagramcommunity/events/TimingEvents.h>
#include <velquor/sqlite/Uuid.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <malloc.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Scale.h"

#include "support/BenchMain.h"

namespace
{

using namespace velquor::instagramcommunity;

// Runtime value, since it comes from a call. The expected counts, the lower limits and the
// per-event figures below are all derived from it, so they follow the size of the run.
const int event_count = bench::scaled(1000000);
constexpr long day = 86400;
const std::string label = "action.like";

// One check serves open, prepare and step, so a row or the end of the rows passes as well as a
// plain OK. Without a handle there is no connection to ask for its message, and the text for the
// bare code is used.
void check(int code, sqlite3* db, const char* what)
{
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

long now()
{
    return static_cast<long>(std::time(nullptr));
}

// The folder, the account and the file, made once per run.
struct Fixture
{
    // The writing Database lives in an inner block so that it is destroyed before the Core is
    // created on the same file.
    Fixture()
    {
        // The process id keeps two runs at the same time out of each other's folder.
        folder =
            std::filesystem::temp_directory_path() / ("velquor-events-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        file = (folder / "context.db").string();
        {
            Database db(file);
            DatabaseAccountEntry row;
            row.user = "bench";
            accountId = db.updateAccount(row);
            std::vector<DatabaseEventLogEntryEx> batch;
            const long end = now();
            for (int i = 0; i < event_count; ++i)
            {
                DatabaseEventLogEntryEx entry;
                entry.accountId = accountId;
                // Rows carry the hash of the label, not its text, so the raw queries below have to
                // bind the same hash.
                entry.label = string_md5(label);
                // Spreads the events evenly backwards from end. With 1,000,000 events, number
                // 500,000 lies 3,888,000 seconds back, which is 45 days, and the last lies
                // 7,775,992 back, just inside 90 days. Multiplying before dividing keeps the step
                // of 7.776 seconds from being cut to 7; the product reaches about 7.8e12, hence
                // the wide type.
                entry.timestamp = end - static_cast<long>(static_cast<long long>(i) * 90 * day / event_count);
                batch.push_back(entry);
                // The second condition writes the last, shorter batch: 250,000 events go in as
                // 100,000, 100,000 and 50,000.
                if (batch.size() == 100000 || i + 1 == event_count)
                {
                    if (!db.addEventLog(batch))
                        throw std::runtime_error("batch rolled back");
                    batch.clear();
                }
            }
        }
        core = Core::create(velquor::Log::create(std::string()), file);
        account = Account::create(accountId, "bench");
    }
    ~Fixture()
    {
        // The core is disposed and released before its file is deleted. The removal takes an error
        // code, so a failure there cannot throw out of the destructor.
        core->dispose();
        core.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The window is a day wider than the data at the old end and reaches a day ahead. The rows'
    // times are fixed when the file is made while now() moves on, so the slack keeps every
    // generated row inside during a long run.
    boost::shared_ptr<LabeledTimingEventsImpl> events() const
    {
        return LabeledTimingEventsImpl::create(core, account, boost::shared_ptr<LabeledTimingEvents>(),
                                               now() - 91 * day, now() + day);
    }

    std::filesystem::path folder;
    std::string file;
    boost::uuids::uuid accountId;
    boost::shared_ptr<Core> core;
    boost::shared_ptr<Account> account;
};

Fixture& fixture()
{
    // Built on the first call and kept until exit. Every case calls this before its timed loop, so
    // generating the file is never part of a measurement.
    static Fixture made;
    return made;
}

class Raw
{
public:
    explicit Raw(const std::string& path)
    {
        // Opened without the create flag, so a missing file is an error instead of a new empty
        // database.
        check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), db_, "open");
    }
    ~Raw() { sqlite3_close_v2(db_); }
    // The caller owns the statement and must finalize it.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), db_, sql);
        return st;
    }
    sqlite3* db() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Bytes malloc has handed out and not had back, mapped blocks included.
long liveHeapBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    // Both fields are in pages. The first is the total size, read only to reach the resident one.
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// First of all, while nothing freed could be reused: the resident growth of
// one store built from the file.
void BM_StoreResidentBytes(benchmark::State& state)
{
    const auto events = fixture().events();
    // Declared outside the loop so that the store is still alive when the later readings are
    // taken.
    boost::shared_ptr<TimingEvents> store;
    long bytes = 0;
    long heap = 0;
    long peak = 0;
    for (auto _ : state)
    {
        ::malloc_trim(0);
        const long before = residentBytes();
        const long heapBefore = liveHeapBytes();
        store = events->timingEvents(label);
        // Read before the second trim, so it includes memory that the load has freed but malloc
        // still keeps.
        peak = residentBytes() - before;
        // What the loading freed (SQLite's sorter, the growing vector) goes
        // back to the system; what stays is the store's.
        ::malloc_trim(0);
        bytes = residentBytes() - before;
        heap = liveHeapBytes() - heapBefore;
    }
    if (events->count(label, now() - 91 * day, now() + day) != event_count)
        state.SkipWithError("wrong count");
    state.counters["bytes/event"] = static_cast<double>(bytes) / event_count;
    state.counters["heap/event"] = static_cast<double>(heap) / event_count;
    state.counters["peak/event"] = static_cast<double>(peak) / event_count;
}
// A second pass would begin with the first store still held, and the difference would no longer
// show the cost of building one.
BENCHMARK(BM_StoreResidentBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Count30Days_Store(benchmark::State& state)
{
    // Thirty of 90 days hold about a third of the events, 333,333 of 1,000,000. The limit of a
    // quarter leaves room for the window sliding away from the newest event as time passes.
    const auto events = fixture().events();
    // Loads the store: the warm-up.
    if (events->count(label, std::chrono::hours(24 * 30)) < event_count / 4)
        state.SkipWithError("too few events");
    for (auto _ : state)
        benchmark::DoNotOptimize(events->count(label, std::chrono::hours(24 * 30)));
}
BENCHMARK(BM_Count30Days_Store)->Unit(benchmark::kMicrosecond);

void BM_Count30Days_IndexedSelect(benchmark::State& state)
{
    Raw raw(fixture().file);
    sqlite3_stmt* st = raw.prepare(
        "SELECT count(*) FROM EventLog WHERE label = ? AND timestamp BETWEEN ? AND ? AND accountId = ?");
    // SQLITE_STATIC makes SQLite use these bytes in place, so the vector must outlive every step
    // of the statement.
    const std::vector<unsigned char> id(fixture().accountId.begin(), fixture().accountId.end());
    auto run = [&]
    {
        const long end = now();
        sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(string_md5(label)));
        sqlite3_bind_int64(st, 2, end - 30 * day);
        sqlite3_bind_int64(st, 3, end);
        sqlite3_bind_blob(st, 4, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        check(sqlite3_step(st), raw.db(), "count");
        // The column has to be read before the reset, which ends the row.
        const sqlite3_int64 counted = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        return counted;
    };
    if (run() < event_count / 4)
        state.SkipWithError("too few events");
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    sqlite3_finalize(st);
}
BENCHMARK(BM_Count30Days_IndexedSelect)->Unit(benchmark::kMicrosecond);

void BM_CreateStore(benchmark::State& state)
{
    fixture().events()->timingEvents(label);
    for (auto _ : state)
    {
        // Asks for a new events object in each pass, so its creation and release are timed along
        // with the store.
        const auto events = fixture().events();
        if (!events->timingEvents(label))
            state.SkipWithError("no store");
    }
}
BENCHMARK(BM_CreateStore)->Unit(benchmark::kMillisecond);

void BM_CreateStore_BareSelect(benchmark::State& state)
{
    Raw raw(fixture().file);
    sqlite3_stmt* st =
        raw.prepare("SELECT timestamp FROM EventLog WHERE label = ? AND (timestamp BETWEEN ? AND ?) "
                    "AND accountId = ? ORDER BY timestamp ASC");
    const std::vector<unsigned char> id(fixture().accountId.begin(), fixture().accountId.end());
    auto run = [&]
    {
        sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(string_md5(label)));
        // The same bounds as Fixture::events(), so both sides read the same rows.
        sqlite3_bind_int64(st, 2, now() - 91 * day);
        sqlite3_bind_int64(st, 3, now() + day);
        sqlite3_bind_blob(st, 4, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        std::vector<std::int64_t> times;
        while (sqlite3_step(st) == SQLITE_ROW)
            times.push_back(sqlite3_column_int64(st, 0));
        sqlite3_reset(st);
        return times.size();
    };
    if (run() != static_cast<std::size_t>(event_count))
        state.SkipWithError("wrong count");
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    sqlite3_finalize(st);
}
BENCHMARK(BM_CreateStore_BareSelect)->Unit(benchmark::kMillisecond);

void BM_Merge500FeedEvents(benchmark::State& state)
{
    const auto events = fixture().events();
    // Loads the store beforehand, so the first timed merge does not pay for it.
    events->timingEvents(label);
    // Fresh seconds for every batch and repetition, past every window the
    // other cases count, which may run after this one (interleaved).
    static long next = now() + 2 * day;
    for (auto _ : state)
    {
        std::vector<Event> batch(500);
        for (Event& event : batch)
            event.time = next++;
        if (events->merge(label, batch) != 500)
            state.SkipWithError("not merged");
    }
}
// The fixed count bounds how far the times run ahead: 20 batches of 500 take 10,000 seconds, under
// three hours, per repetition.
BENCHMARK(BM_Merge500FeedEvents)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

VELQUOR_BENCHMARK_MAIN()
