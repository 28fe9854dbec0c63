// The engine database on a generated file (100k users, 100k photos, 200k
// search results, one account owning half), each operation beside the same
// SQL written directly on the C API. Both sides read the file through first
// the same way; the warm-up's own time is measured on its own.

#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/sqlite/Uuid.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/Scale.h"

#include "support/BenchMain.h"

namespace
{

using velquor::instagramcommunity::Database;
using velquor::instagramcommunity::DatabasePhotoEntry;
using velquor::instagramcommunity::DatabaseUserEntry;
using velquor::instagramcommunity::UserAndPost;

const int user_count = bench::scaled(100000);
const int photo_count = bench::scaled(100000);
// Rows for each of the two searches, so SearchResult holds twice this number.
const int results_per_search = bench::scaled(100000);

// Takes SQLITE_ROW and SQLITE_DONE as success beside SQLITE_OK, so one function serves open,
// prepare, exec and step. With a connection the exception carries its own message; without one,
// the general text for the code.
void check(int code, sqlite3* db, const char* what)
{
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE)
        throw std::runtime_error(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
}

// Owns one connection. The statements it prepares belong to the caller, who has to finalize them.
class Raw
{
public:
    explicit Raw(const std::string& path)
    {
        check(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db_,
              "open");
    }
    // The v2 form accepts a connection that still has statements and finishes closing once they
    // are finalized.
    ~Raw() { sqlite3_close_v2(db_); }
    sqlite3* db() const { return db_; }
    // sqlite3_exec runs all statements in the text, so callers can join several with semicolons.
    // The SQL doubles as the label of an error.
    void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), db_, sql); }
    // Compiles the first statement of the text and nothing after it, unlike exec. The -1 means
    // that the text is read up to its NUL.
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* st = nullptr;
        check(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), db_, sql);
        return st;
    }

private:
    sqlite3* db_ = nullptr;
};

struct Scratch
{
    Scratch()
    {
        // mkdtemp replaces the six X characters in place, so the string has to be writable and
        // holds the real folder name afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velquor-engine-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder = pattern;
    }
    ~Scratch()
    {
        // The overload with an error code reports a failed removal there instead of throwing from
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string file(const std::string& name) const { return (folder / name).string(); }
    std::filesystem::path folder;
};

// The folder is made on first use and removed when statics are destroyed at normal exit, so all
// benchmarks of a run share it.
Scratch& scratch()
{
    static Scratch s;
    return s;
}

// Builds a repeatable id from a kind and a number: the kind is the first byte, n fills the last
// four with the high byte first, and the rest stay zero. key(user_kind, 258) starts with 2 and
// ends in 0, 0, 1, 2. Rows can thus refer to each other without any lookup.
boost::uuids::uuid key(int kind, int n)
{
    boost::uuids::uuid id{};
    id.data[0] = static_cast<std::uint8_t>(kind);
    for (int i = 0; i < 4; ++i)
        id.data[12 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
    return id;
}

void bindKey(sqlite3_stmt* st, int index, int kind, int n)
{
    const boost::uuids::uuid id = key(kind, n);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, as id is gone when this function returns.
    sqlite3_bind_blob(st, index, id.data, 16, SQLITE_TRANSIENT);
}

// For statements that return no rows, where one step does all the work. The reset readies the
// statement for new values but keeps the old bindings, so a parameter that is not bound again
// repeats its last value.
void step(sqlite3_stmt* st, sqlite3* db)
{
    // The check comes before the reset, while the connection's message still describes this step.
    check(sqlite3_step(st), db, sqlite3_sql(st));
    sqlite3_reset(st);
}

// The first byte of the ids, which keeps the same number in different tables from giving equal
// ids. Actions use 200 and 201 instead, clear of the values here.
enum Kind
{
    account_kind = 1,
    user_kind,
    photo_kind,
    media_kind,
    search_kind,
    task_kind,
};

// The generated file, made once per run: the schema by the engine, the rows
// by the C API in one transaction.
const std::string& generated()
{
    static const std::string path = []
    {
        const std::string file = scratch().file("generated.db");
        {
            // The inner scope closes the engine's connection before the raw one opens the file.
            Database schema(file);
        }
        Raw raw(file);
        // The journal mode comes first because it cannot change inside a transaction. A single
        // BEGIN spares the inserts a commit for each row.
        raw.exec("PRAGMA journal_mode = WAL; BEGIN");
        sqlite3_stmt* account = raw.prepare("INSERT INTO Account (id, user, enabled) VALUES (?, ?, 1)");
        for (int a = 0; a < 2; ++a)
        {
            bindKey(account, 1, account_kind, a);
            sqlite3_bind_text(account, 2, a ? "other" : "owner", -1, SQLITE_STATIC);
            step(account, raw.db());
        }
        sqlite3_stmt* media = raw.prepare("INSERT INTO DownloadedMedia (id, path) VALUES (?, ?)");
        sqlite3_stmt* user = raw.prepare(
            "INSERT INTO User (id, name, instagramId, followersCount, followsCount, followedByMe, "
            "requestedByMe, "
            "followsMe, isPrivate, downloadedThumbnailId, likedByMe, commentedByMe, followedThroughTandrel, "
            "additionalParams, bio, fullName) VALUES (?, ?, ?, 120, 80, 0, 0, 1, 0, ?, 0, NULL, 1, '{}', "
            "'A biography of average length for a user of the site.', ?)");
        sqlite3_stmt* photo = raw.prepare(
            "INSERT INTO Photo (id, instagramId, instagramCode, thumbnailUrl, mediaUrl, isVideo, title, "
            "userName, "
            "locationId, locationName, timestamp, likesCount, likedByMe, commentsCount, commentedByMe, "
            "downloadedThumbnailId, additionalParams, userId) VALUES (?, ?, ?, "
            "'https://scontent.example/v/t51/thumbnail.jpg', 'https://scontent.example/v/t51/media.jpg', 0, "
            "'A caption with a few #hashtags and words', 'owner', '123', 'Somewhere', 1700000000, 42, 0, 7, "
            "0, "
            "?, '{}', '456')");
        for (int i = 0; i < user_count; ++i)
        {
            const std::string n = std::to_string(i);
            // Users take media numbers from 0 and photos from user_count on, so the two share one
            // table without clashing: with 100000 users, photo 0 has media 100000.
            bindKey(media, 1, media_kind, i);
            const std::string path = "/data/users/" + std::to_string(i % 256) + "/" + n + ".jpg";
            sqlite3_bind_text(media, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            step(media, raw.db());
            bindKey(user, 1, user_kind, i);
            // The joined string is a temporary that ends with this statement, so SQLite has to
            // take a copy.
            sqlite3_bind_text(user, 2, ("user" + n).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(user, 3, n.c_str(), -1, SQLITE_TRANSIENT);
            bindKey(user, 4, media_kind, i);
            sqlite3_bind_text(user, 5, ("Full Name " + n).c_str(), -1, SQLITE_TRANSIENT);
            step(user, raw.db());
        }
        for (int i = 0; i < photo_count; ++i)
        {
            const std::string n = std::to_string(i);
            bindKey(media, 1, media_kind, user_count + i);
            const std::string path = "/data/photos/" + std::to_string(i % 256) + "/" + n + ".jpg";
            sqlite3_bind_text(media, 2, path.c_str(), -1, SQLITE_TRANSIENT);
            step(media, raw.db());
            bindKey(photo, 1, photo_kind, i);
            sqlite3_bind_text(photo, 2, (n + "_456").c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(photo, 3, ("C" + n).c_str(), -1, SQLITE_TRANSIENT);
            bindKey(photo, 4, media_kind, user_count + i);
            step(photo, raw.db());
        }
        // One search per account; a third of the results user-only, a third
        // post-only, a third both.
        sqlite3_stmt* search = raw.prepare(
            "INSERT INTO Search (id, type, title, accountId, timestamp) VALUES (?, 1, 'search', ?, 0)");
        sqlite3_stmt* result = raw.prepare("INSERT INTO SearchResult (searchId, userId, photoId, "
                                           "additionalParams) VALUES (?, ?, ?, '{\"r\":1}')");
        sqlite3_stmt* task =
            raw.prepare("INSERT INTO ActionTask (id, type, state, accountId) VALUES (?, 1, 1, ?)");
        sqlite3_stmt* action = raw.prepare("INSERT INTO Action (id, json, status, actionTaskId, userId, "
                                           "photoId) VALUES (?, '{}', 1, ?, ?, ?)");
        sqlite3_stmt* relationship =
            raw.prepare("INSERT INTO RelationshipUsers (accountId, timestamp, username, "
                        "instagramId, userId, relationshipType) VALUES (?, 1, 'u', '1', ?, 1)");
        for (int a = 0; a < 2; ++a)
        {
            bindKey(search, 1, search_kind, a);
            bindKey(search, 2, account_kind, a);
            step(search, raw.db());
            bindKey(task, 1, task_kind, a);
            bindKey(task, 2, account_kind, a);
            step(task, raw.db());
            for (int i = 0; i < results_per_search; ++i)
            {
                // The remainders keep both numbers within the rows inserted above. With 100000
                // rows a table, account 1 and i = 40000 give u = 140000 % 100000 = 40000 and p =
                // 220000 % 100000 = 20000.
                const int u = (a * results_per_search + i) % user_count;
                const int p = (a * results_per_search + i * 3) % photo_count;
                bindKey(result, 1, search_kind, a);
                // i % 3 picks the shape: 0 is user-only, 1 post-only, 2 both. The absent side is
                // bound to NULL explicitly, because the id from an earlier row would otherwise
                // still be bound.
                if (i % 3 != 1)
                    bindKey(result, 2, user_kind, u);
                else
                    sqlite3_bind_null(result, 2);
                if (i % 3 != 0)
                    bindKey(result, 3, photo_kind, p);
                else
                    sqlite3_bind_null(result, 3);
                step(result, raw.db());
                // One result in twenty also gets an action and a relationship, 5000 per account at
                // full scale. The action names both user and photo even where the result has just
                // one, which later keeps both from the cleanups.
                if (i % 20 == 0)
                {
                    bindKey(action, 1, 200 + a, i);
                    bindKey(action, 2, task_kind, a);
                    bindKey(action, 3, user_kind, u);
                    bindKey(action, 4, photo_kind, p);
                    step(action, raw.db());
                    bindKey(relationship, 1, account_kind, a);
                    bindKey(relationship, 2, user_kind, u);
                    step(relationship, raw.db());
                }
            }
        }
        // Raw keeps no list of its statements, so they are finalized here and the connection can
        // close fully at the end of the scope.
        for (sqlite3_stmt* st : {account, media, user, photo, search, result, task, action, relationship})
            sqlite3_finalize(st);
        // Moves everything from the write-ahead log into the main file and empties the log, so
        // that freshCopy can copy that one file and get all rows.
        raw.exec("COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
        return file;
    }();
    return path;
}

// A fresh copy of the generated file for an operation that changes it.
std::string freshCopy()
{
    const std::string copy = scratch().file("copy.db");
    // The name is reused, and copy_file refuses an existing target, so the old file has to go. Its
    // -wal and -shm go too, since a log left from the last copy does not belong to the new file.
    // Callers must have closed the previous copy by now.
    for (const char* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(copy + suffix);
    std::filesystem::copy_file(generated(), copy);
    return copy;
}

void warmUp(const std::string& path, std::chrono::nanoseconds limit)
{
    benchmark::DoNotOptimize(Database::warmUp(path, limit));
}

// --- raw readers filling the same records -----------------------------------

std::string text(sqlite3_stmt* st, int c)
{
    // A NULL column gives a null pointer, which becomes an empty string. The length is asked for
    // after the text, so it counts UTF-8 bytes, and NULs inside the text survive.
    const unsigned char* t = sqlite3_column_text(st, c);
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(st, c)) : std::string();
}

// NULL becomes none. Any size but 16 throws before the copy, which would otherwise read past a
// shorter blob.
velquor::instagramcommunity::OptionalUuid uuid(sqlite3_stmt* st, int c)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return boost::none;
    if (sqlite3_column_bytes(st, c) != 16)
        throw std::runtime_error("size");
    boost::uuids::uuid id;
    std::memcpy(id.data, sqlite3_column_blob(st, c), 16);
    return id;
}

// sqlite3_column_int gives 0 for NULL, so the type is tested first to keep "unknown" apart from a
// real zero.
boost::optional<int> optionalInt(sqlite3_stmt* st, int c)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return boost::none;
    return sqlite3_column_int(st, c);
}

boost::optional<bool> optionalBool(sqlite3_stmt* st, int c)
{
    if (sqlite3_column_type(st, c) == SQLITE_NULL)
        return boost::none;
    return sqlite3_column_int(st, c) != 0;
}

// Reads 18 columns from c on, by position, in the order of the select lists below. A column added
// or moved in usersOnly or both needs the same change here.
DatabaseUserEntry readUser(sqlite3_stmt* st, int c)
{
    DatabaseUserEntry u;
    u.id = uuid(st, c);
    u.name = text(st, c + 1);
    u.instagramId = text(st, c + 2);
    u.followersCount = optionalInt(st, c + 3);
    u.followsCount = optionalInt(st, c + 4);
    // These four fields are not optional, so a NULL column reads as 0.
    u.followedByMe = sqlite3_column_int(st, c + 5);
    u.requestedByMe = sqlite3_column_int(st, c + 6);
    u.followsMe = sqlite3_column_int(st, c + 7);
    u.isPrivate = sqlite3_column_int(st, c + 8);
    u.downloadedThumbnailId = uuid(st, c + 9);
    u.likedByMe = optionalBool(st, c + 10);
    u.commentedByMe = optionalBool(st, c + 11);
    u.followedThroughTandrel = optionalBool(st, c + 12);
    // The path comes from a LEFT JOIN, so a user without a media row gets an empty string.
    u.downloadedThumbnailPath = text(st, c + 13);
    u.additionalParams = text(st, c + 14);
    u.resultAdditionalParams = text(st, c + 15);
    u.bio = text(st, c + 16);
    u.fullName = text(st, c + 17);
    return u;
}

// Reads 20 columns from c on, by position: postsOnly has them from 0, both from 18, right after
// the user's.
DatabasePhotoEntry readPhoto(sqlite3_stmt* st, int c)
{
    DatabasePhotoEntry p;
    p.id = uuid(st, c);
    p.instagramId = text(st, c + 1);
    p.instagramCode = text(st, c + 2);
    p.thumbnailUrl = text(st, c + 3);
    p.mediaUrl = text(st, c + 4);
    p.isVideo = sqlite3_column_int(st, c + 5);
    p.title = text(st, c + 6);
    p.userName = text(st, c + 7);
    p.locationId = text(st, c + 8);
    p.locationName = text(st, c + 9);
    // Read as 64 bits, because a 32-bit count of seconds since 1970 ends in 2038.
    p.timestamp = sqlite3_column_int64(st, c + 10);
    p.likesCount = sqlite3_column_int(st, c + 11);
    p.likedByMe = sqlite3_column_int(st, c + 12);
    p.commentsCount = sqlite3_column_int(st, c + 13);
    p.commentedByMe = sqlite3_column_int(st, c + 14);
    p.downloadedThumbnailId = uuid(st, c + 15);
    p.downloadedThumbnailPath = text(st, c + 16);
    p.additionalParams = text(st, c + 17);
    p.userId = text(st, c + 18);
    p.resultAdditionalParams = text(st, c + 19);
    return p;
}

// The conditions of the three queries do not overlap: this one takes results without a photo, the
// next those without a user, and the last those with both. The LEFT JOIN keeps users that have no
// thumbnail.
const char* const usersOnly =
    "SELECT User.id, name, instagramId, followersCount, followsCount, followedByMe, requestedByMe, "
    "followsMe, "
    "isPrivate, downloadedThumbnailId, User.likedByMe, User.commentedByMe, followedThroughTandrel, "
    "DownloadedMedia.path, User.additionalParams, SearchResult.additionalParams, bio, fullName FROM User "
    "INNER "
    "JOIN SearchResult ON (User.id = SearchResult.userId) LEFT JOIN DownloadedMedia ON "
    "(User.downloadedThumbnailId "
    "= DownloadedMedia.id) WHERE SearchResult.userId IS NOT NULL AND SearchResult.photoId IS NULL AND "
    "SearchResult.searchId = ?";
// Ordering by rowid fixes the order of the posts, which SQL leaves open otherwise.
const char* const postsOnly =
    "SELECT Photo.id, instagramId, instagramCode, thumbnailUrl, mediaUrl, isVideo, title, userName, "
    "locationId, "
    "locationName, timestamp, likesCount, Photo.likedByMe, commentsCount, Photo.commentedByMe, "
    "downloadedThumbnailId, DownloadedMedia.path, Photo.additionalParams, Photo.userId, "
    "SearchResult.additionalParams FROM Photo INNER JOIN SearchResult ON (Photo.id = SearchResult.photoId) "
    "LEFT "
    "JOIN DownloadedMedia ON (Photo.downloadedThumbnailId = DownloadedMedia.id) WHERE SearchResult.photoId "
    "IS NOT "
    "NULL AND SearchResult.userId IS NULL AND SearchResult.searchId = ? ORDER BY SearchResult.rowid";
// DownloadedMedia is joined twice, as DM1 for the user's thumbnail and DM2 for the photo's. The
// result's additionalParams is selected twice as well, because readUser and readPhoto each expect
// it in their own block.
const char* const both =
    "SELECT User.id, User.name, User.instagramId, User.followersCount, User.followsCount, User.followedByMe, "
    "User.requestedByMe, User.followsMe, User.isPrivate, User.downloadedThumbnailId, User.likedByMe, "
    "User.commentedByMe, User.followedThroughTandrel, DM1.path, User.additionalParams, "
    "SearchResult.additionalParams, User.bio, User.fullName, Photo.id, Photo.instagramId, "
    "Photo.instagramCode, "
    "Photo.thumbnailUrl, Photo.mediaUrl, Photo.isVideo, Photo.title, Photo.userName, Photo.locationId, "
    "Photo.locationName, Photo.timestamp, Photo.likesCount, Photo.likedByMe, Photo.commentsCount, "
    "Photo.commentedByMe, Photo.downloadedThumbnailId, DM2.path, Photo.additionalParams, Photo.userId, "
    "SearchResult.additionalParams FROM SearchResult LEFT JOIN User on SearchResult.userId = User.id LEFT "
    "JOIN "
    "DownloadedMedia AS DM1 ON User.downloadedThumbnailId = DM1.id LEFT JOIN Photo on SearchResult.photoId = "
    "Photo.id LEFT JOIN DownloadedMedia AS DM2 ON Photo.downloadedThumbnailId = DM2.id WHERE "
    "SearchResult.userId "
    "IS NOT NULL AND SearchResult.photoId IS NOT NULL AND SearchResult.searchId = ?";

// Runs the three queries in turn, so users come first, then posts, then results with both. At
// 100000 results they give 33334, 33333 and 33333 rows.
std::vector<UserAndPost> rawLoad(Raw& raw, const boost::uuids::uuid& search)
{
    std::vector<UserAndPost> results;
    const char* const queries[] = {usersOnly, postsOnly, both};
    for (int q = 0; q < 3; ++q)
    {
        sqlite3_stmt* st = raw.prepare(queries[q]);
        // SQLITE_STATIC avoids a copy, and holds because the statement is finalized before search
        // goes away.
        sqlite3_bind_blob(st, 1, search.data, 16, SQLITE_STATIC);
        int code;
        while ((code = sqlite3_step(st)) == SQLITE_ROW)
        {
            UserAndPost r;
            if (q == 0)
                r.user = readUser(st, 0);
            else if (q == 1)
                r.post = readPhoto(st, 0);
            else
            {
                r.user = readUser(st, 0);
                // The user takes columns 0 to 17, so the photo starts at 18.
                r.post = readPhoto(st, 18);
            }
            results.push_back(std::move(r));
        }
        // The loop ends on any code but SQLITE_ROW; this tells a normal end from an error.
        check(code, raw.db(), "step");
        sqlite3_finalize(st);
    }
    return results;
}

// --- benchmarks -------------------------------------------------------------

void BM_WarmUp(benchmark::State& state)
{
    // Fetched before the loop, so that generating the file is not timed.
    const std::string& file = generated();
    for (auto _ : state)
        warmUp(file, std::chrono::seconds(60));
    state.counters["MiB"] = static_cast<double>(std::filesystem::file_size(file)) / (1 << 20);
}
BENCHMARK(BM_WarmUp)->Unit(benchmark::kMillisecond);

void BM_Open_Database(benchmark::State& state)
{
    const std::string& file = generated();
    for (auto _ : state)
    {
        // The object is destroyed at the end of each pass, so closing is timed along with opening.
        // The raw version below does the same with its Raw.
        Database db(file);
        benchmark::DoNotOptimize(&db);
    }
}
BENCHMARK(BM_Open_Database)->Unit(benchmark::kMillisecond);

void BM_Open_Raw(benchmark::State& state)
{
    const std::string& file = generated();
    for (auto _ : state)
    {
        // Inside the timed loop on purpose: the header's rule is that both sides read the file
        // through first, so that cost belongs to the opening.
        warmUp(file, std::chrono::seconds(5));
        Raw raw(file);
        raw.exec("CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID");
        raw.exec("PRAGMA synchronous = NORMAL");
        raw.exec("PRAGMA foreign_keys = ON");
        raw.exec("PRAGMA journal_mode = WAL");
        raw.exec("PRAGMA temp_store = MEMORY");
        raw.exec("BEGIN TRANSACTION");
        static const char* const tables[] = {"UserPostsForAccount",
                                             "UserPosts",
                                             "UserPost",
                                             "Account",
                                             "ActionTask",
                                             "Action",
                                             "ActionLog",
                                             "Search",
                                             "DownloadedMedia",
                                             "Photo",
                                             "AffectedPhotoForAccount",
                                             "User",
                                             "SearchResult",
                                             "RelationshipUsers",
                                             "EventLog",
                                             "PostSchedulers",
                                             "SchedulingPosts",
                                             "SchedulingPostsPublications",
                                             "SchedulingPostsComments",
                                             "SchedulingPostsTagUsers",
                                             "AdditionalFiles",
                                             "RelationshipAttributes"};
        sqlite3_stmt* table = raw.prepare("SELECT count(*) FROM pragma_table_info(?)");
        for (const char* name : tables)
        {
            sqlite3_bind_text(table, 1, name, -1, SQLITE_STATIC);
            check(sqlite3_step(table), raw.db(), "has_table");
            benchmark::DoNotOptimize(sqlite3_column_int(table, 0));
            // A statement that has returned a row must be reset before SQLite accepts new bindings
            // on it.
            sqlite3_reset(table);
        }
        sqlite3_finalize(table);
        sqlite3_stmt* index = raw.prepare("SELECT count(*) FROM pragma_index_list(?) WHERE name = ?");
        // Repeats one lookup; i merely counts, and the answer is not used.
        for (int i = 0; i < 22; ++i)
        {
            sqlite3_bind_text(index, 1, "EventLog", -1, SQLITE_STATIC);
            sqlite3_bind_text(index, 2, "EventLog_label", -1, SQLITE_STATIC);
            check(sqlite3_step(index), raw.db(), "has_index");
            sqlite3_reset(index);
        }
        sqlite3_finalize(index);
        // Changes nothing if meta has no row of that name.
        raw.exec("UPDATE meta SET value = 42 WHERE name = 'version'");
        raw.exec("COMMIT TRANSACTION");
    }
}
BENCHMARK(BM_Open_Raw)->Unit(benchmark::kMillisecond);

void BM_LoadUsersAndPostsForSearch_Database(benchmark::State& state)
{
    // Opened once outside the loop, so the passes time loading alone.
    Database db(generated());
    for (auto _ : state)
    {
        const std::vector<UserAndPost> results = db.loadUsersAndPostsForSearch(key(search_kind, 0));
        // Each generated result has a user, a post or both, so the three groups must add up to the
        // full number. A smaller count would make the timing meaningless.
        if (results.size() != results_per_search)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_LoadUsersAndPostsForSearch_Database)->Unit(benchmark::kMillisecond);

void BM_LoadUsersAndPostsForSearch_Raw(benchmark::State& state)
{
    // The engine opens the file before the raw connection does and stays open beside it during the
    // loop.
    Database opened(generated());
    Raw raw(generated());
    for (auto _ : state)
    {
        // The warm-up is part of the timed work, as in the raw opening, but with a shorter limit.
        warmUp(generated(), std::chrono::milliseconds(100));
        const std::vector<UserAndPost> results = rawLoad(raw, key(search_kind, 0));
        if (results.size() != results_per_search)
            state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_LoadUsersAndPostsForSearch_Raw)->Unit(benchmark::kMillisecond);

// The order matters: rows that are found through a parent, such as UserPost through UserPosts, go
// before that parent, or the subselect would find nothing. Account comes last because the others
// refer to it. Each statement has exactly one parameter, the account id, which lets one loop bind
// them all.
const char* const removeAccountSteps[] = {
    "DELETE FROM RelationshipAttributes WHERE accountId = ?",
    "DELETE FROM UserPostsForAccount WHERE accountId = ?",
    "DELETE FROM AffectedPhotoForAccount WHERE accountId = ?",
    "DELETE FROM UserPost WHERE postsId IN  (SELECT UserPosts.id FROM UserPosts WHERE accountId = ?)",
    "DELETE FROM UserPosts WHERE accountId = ?",
    "DELETE FROM SearchResult WHERE searchId IN    (SELECT Search.id FROM Search WHERE accountId = ?)",
    "DELETE FROM Search WHERE accountId = ?",
    "DELETE FROM Action WHERE actionTaskId IN    (SELECT ActionTask.id FROM ActionTask WHERE accountId = ?)",
    "DELETE FROM ActionTask WHERE accountId = ?",
    "DELETE FROM RelationshipUsers WHERE accountId = ?",
    "DELETE FROM EventLog WHERE accountId = ?",
    "DELETE FROM PostSchedulers WHERE accountId = ?",
    "DELETE FROM SchedulingPostsComments WHERE postId IN    (SELECT SchedulingPosts.id FROM SchedulingPosts "
    "WHERE "
    "accountId = ?)",
    "DELETE FROM SchedulingPostsPublications WHERE postId IN    (SELECT SchedulingPosts.id FROM "
    "SchedulingPosts "
    "WHERE accountId = ?)",
    "DELETE FROM SchedulingPostsTagUsers WHERE postId IN    (SELECT SchedulingPosts.id FROM SchedulingPosts "
    "WHERE "
    "accountId = ?)",
    "DELETE FROM SchedulingPosts WHERE accountId = ?",
    "DELETE FROM Account WHERE id = ?",
};

void BM_RemoveAccount_Database(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        // A removal uses up its data, so each pass gets a new copy, made while the clock is
        // stopped.
        const std::string copy = freshCopy();
        auto db = std::make_unique<Database>(copy);
        state.ResumeTiming();
        db->removeAccount(key(account_kind, 0));
        state.PauseTiming();
        // Closes the file off the clock, before the next pass deletes and replaces it.
        db.reset();
        state.ResumeTiming();
    }
}
// The count is fixed because each pass copies the whole file outside the measured time; left to
// choose, the library could run many such copies to fill its time.
BENCHMARK(BM_RemoveAccount_Database)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RemoveAccount_Raw(benchmark::State& state)
{
    const boost::uuids::uuid account = key(account_kind, 0);
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string copy = freshCopy();
        // Opening and closing through the engine first puts any changes its opening makes into the
        // copy before the raw connection times its work.
        auto opened = std::make_unique<Database>(copy);
        opened.reset();
        auto raw = std::make_unique<Raw>(copy);
        // These settings belong to a connection and are not stored in the file, so the raw one has
        // to set them itself, and foreign_keys before BEGIN.
        raw->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY");
        state.ResumeTiming();
        raw->exec("BEGIN TRANSACTION");
        sqlite3_stmt* lists = raw->prepare("SELECT postsId FROM UserPostsForAccount WHERE accountId =  ?");
        sqlite3_bind_blob(lists, 1, account.data, 16, SQLITE_STATIC);
        // Steps through the rows and drops them; the reading itself is what is timed.
        while (sqlite3_step(lists) == SQLITE_ROW)
        {
        }
        sqlite3_finalize(lists);
        // Each statement is prepared, run once and finalized within the timed part, so compiling
        // the SQL counts too.
        for (const char* sql : removeAccountSteps)
        {
            sqlite3_stmt* st = raw->prepare(sql);
            sqlite3_bind_blob(st, 1, account.data, 16, SQLITE_STATIC);
            check(sqlite3_step(st), raw->db(), sql);
            sqlite3_finalize(st);
        }
        raw->exec("COMMIT TRANSACTION");
        state.PauseTiming();
        raw.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RemoveAccount_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

// A user goes when none of the five tables refers to it. At full scale user 1 goes, as its results
// are post-only, while user 40 stays because the remaining account's action names it. NOT EXISTS
// also copes with the NULL userId of post-only results; with NOT IN, one NULL would keep any row
// from being deleted.
const char* const cleanupUsers =
    "DELETE FROM User WHERE NOT EXISTS (SELECT SearchResult.userId FROM SearchResult WHERE "
    "SearchResult.userId = "
    "User.id) AND NOT EXISTS (SELECT RelationshipUsers.userId FROM RelationshipUsers WHERE "
    "RelationshipUsers.userId "
    "= User.id) AND NOT EXISTS (SELECT Action.userId FROM Action WHERE Action.userId = User.id) AND NOT "
    "EXISTS "
    "(SELECT UserPosts.userId FROM UserPosts WHERE UserPosts.userId = User.id) AND NOT EXISTS (SELECT "
    "SchedulingPostsTagUsers.userId FROM SchedulingPostsTagUsers WHERE SchedulingPostsTagUsers.userId = "
    "User.id)";
// The same test over four tables. At full scale photo 9, from the user-only result i = 3, goes,
// while photo 180, from i = 60, is kept by an action.
const char* const cleanupPhotos =
    "DELETE FROM Photo WHERE NOT EXISTS (SELECT SearchResult.photoId FROM SearchResult WHERE "
    "SearchResult.photoId = "
    "Photo.id) AND NOT EXISTS (SELECT AffectedPhotoForAccount.photoId FROM AffectedPhotoForAccount WHERE "
    "AffectedPhotoForAccount.photoId = Photo.id) AND NOT EXISTS (SELECT Action.photoId FROM Action WHERE "
    "Action.photoId = Photo.id) AND NOT EXISTS (SELECT UserPost.photoId FROM UserPost WHERE UserPost.photoId "
    "= "
    "Photo.id)";

// The cleanups after the owner of half the results has gone, so that there is
// something to delete.
void BM_Cleanups_Database(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string copy = freshCopy();
        auto db = std::make_unique<Database>(copy);
        // The removal is preparation and stays off the clock; just the two cleanups are timed.
        db->removeAccount(key(account_kind, 0));
        state.ResumeTiming();
        db->cleanupUnusedUsers();
        db->cleanupUnusedPhotos();
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Cleanups_Database)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Cleanups_Raw(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string copy = freshCopy();
        auto opened = std::make_unique<Database>(copy);
        // The engine does the removal here as well, so both benchmarks clean up the same state. It
        // is closed before the raw connection opens.
        opened->removeAccount(key(account_kind, 0));
        opened.reset();
        auto raw = std::make_unique<Raw>(copy);
        raw->exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY");
        state.ResumeTiming();
        // A timed warm-up precedes each of the two deletes, with its own limit of one second.
        warmUp(copy, std::chrono::seconds(1));
        // No transaction is open, so each delete commits by itself.
        raw->exec(cleanupUsers);
        warmUp(copy, std::chrono::seconds(1));
        raw->exec(cleanupPhotos);
        state.PauseTiming();
        raw.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Cleanups_Raw)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

VELQUOR_BENCHMARK_MAIN()
