/*
 * Wraps the SQLite C interface so that failing result codes become exceptions carrying the code,
 * the name of the call and, for statements, their SQL. Callers own the raw handles and must close
 * or finalise them; the wrapper holds none. Functions used for cleanup return the code instead of
 * throwing, so destructors can call them. Bind indexes and columns count from 0 here, while
 * parameter numbers and name lookups keep SQLite's count from 1.
 */
#include <velquor/sqlite/SQLiteAPI.h>

#include <locale>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/throw_exception.hpp>

#include <sqlite3.h>

namespace velquor
{
namespace sqlite
{

namespace
{

[[noreturn]] void fail(int code, const char* call, const char* sql)
{
    // A null statement text is replaced because the error info is given a string to report.
    BOOST_THROW_EXCEPTION(sqlite_error() << errinfo_sqlite_code(code) << boost::errinfo_api_function(call)
                                         << errinfo_sql_statement(sql ? sql : ""));
}

[[noreturn]] void fail(int code, const char* call)
{
    BOOST_THROW_EXCEPTION(sqlite_error() << errinfo_sqlite_code(code) << boost::errinfo_api_function(call));
}

inline void check(int code, const char* call)
{
    if (code != SQLITE_OK)
        fail(code, call);
}

// Statement failures carry the statement's own text, never the expanded one:
// bound values may be secrets.
inline void checkStatement(int code, const char* call, sqlite3_stmt* stmt)
{
    if (code != SQLITE_OK)
        fail(code, call, sqlite3_sql(stmt));
}

inline sqlite3_destructor_type lifetime(bool transient)
{
    // SQLITE_TRANSIENT makes SQLite copy the value during the bind. With SQLITE_STATIC the
    // caller's buffer must stay valid and unchanged until the parameter is bound again or the
    // statement is finalised.
    return transient ? SQLITE_TRANSIENT : SQLITE_STATIC;
}

int mapOpeningFlags(int flags)
{
    // Opposite flags are refused here, before SQLite sees them.
    if ((flags & open_shared_cache) && (flags & open_private_cache))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: contradictory open mode specified"));
    if ((flags & open_read_only) && (flags & open_read_write))
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: contradictory open mode specified"));

    static const struct
    {
        int own;
        int sqlite;
    } table[] = {
        {open_no_mutex, SQLITE_OPEN_NOMUTEX},           {open_shared_cache, SQLITE_OPEN_SHAREDCACHE},
        {open_private_cache, SQLITE_OPEN_PRIVATECACHE}, {open_read_only, SQLITE_OPEN_READONLY},
        {open_read_write, SQLITE_OPEN_READWRITE},       {open_create, SQLITE_OPEN_CREATE},
    };
    int mapped = 0;
    // Each recognised flag is translated and then removed, so whatever remains is unknown. For
    // open_read_write | open_create the result is SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 2 |
    // 4 = 6, and flags ends at 0.
    for (const auto& flag : table)
    {
        if (flags & flag.own)
        {
            mapped |= flag.sqlite;
            flags &= ~flag.own;
        }
    }
    if (flags != 0)
        BOOST_THROW_EXCEPTION(std::runtime_error("sqlite: unhandled opening flag"));
    return mapped;
}

} // namespace

const char* sqlite_error::what() const noexcept
{
    // The text is constant; the details are in the attached error info.
    return "sqlite error";
}

SQLiteAPI& SQLiteAPI::instance()
{
    // Built on first use, with initialisation that is safe between threads, and destroyed at
    // program exit.
    static SQLiteAPI api;
    return api;
}

SQLiteAPI::SQLiteAPI()
{
    check(sqlite3_initialize(), "::sqlite3_initialize()");
}

SQLiteAPI::~SQLiteAPI()
{
    // SQLite expects every connection to be closed before it is shut down.
    sqlite3_shutdown();
}

void SQLiteAPI::open(const char* path, int flags, sqlite3*& db) const
{
    try
    {
        const int mapped = mapOpeningFlags(flags);
        const int code = sqlite3_open_v2(path, &db, mapped, nullptr);
        if (code != SQLITE_OK)
            fail(code, "::sqlite3_open_v2(filename, db, mapOpeningFlags(flags), nullptr)");
    }
    catch (boost::exception& e)
    {
        // Adds the path to both flag errors and SQLite errors. BOOST_THROW_EXCEPTION makes even a
        // std::runtime_error catchable as boost::exception.
        e << boost::errinfo_file_name(path);
        throw;
    }
}

void SQLiteAPI::open(const std::string& path, int flags, sqlite3*& db) const
{
    open(path.c_str(), flags, db);
}

void SQLiteAPI::close(sqlite3* db) const
{
    // Throws with SQLITE_BUSY while statements or backups on the handle are unfinished, and the
    // handle then stays open.
    check(sqlite3_close(db), "::sqlite3_close(db)");
}

int SQLiteAPI::close_when_unused(sqlite3* db) const noexcept
{
    // Unlike close, this accepts unfinished statements and puts off the real closing until they
    // are gone.
    return sqlite3_close_v2(db);
}

// The library is built without its API checks, so a closed connection's
// null handle is refused here the way those checks would refuse it.

void SQLiteAPI::prepare(sqlite3* db, const char* sql, int length, sqlite3_stmt*& stmt) const
{
    const int code = db ? sqlite3_prepare_v2(db, sql, length, &stmt, nullptr) : SQLITE_MISUSE;
    if (code != SQLITE_OK)
        fail(code, "sqlite3_prepare_v2", sql);
}

void SQLiteAPI::prepare(sqlite3* db, const std::string& sql, sqlite3_stmt*& stmt) const
{
    // The terminating NUL is counted so SQLite need not copy the text.
    prepare(db, sql.c_str(), static_cast<int>(sql.size() + 1), stmt);
}

void SQLiteAPI::prepare(sqlite3* db, const char* sql, sqlite3_stmt*& stmt) const
{
    // A negative length makes SQLite read up to the first NUL.
    prepare(db, sql, -1, stmt);
}

int SQLiteAPI::execute(sqlite3* db, const char* sql, ExecCallback callback, void* context,
                       std::string* error) const
{
    char* message = nullptr;
    const int code =
        db ? sqlite3_exec(db, sql, callback, context, error ? &message : nullptr) : SQLITE_MISUSE;
    // A message can be present only if error was given, so the pointer is valid here. SQLite
    // allocated the text, so it must go back through sqlite3_free.
    if (message)
    {
        *error = message;
        sqlite3_free(message);
    }
    // SQLITE_ABORT is what SQLite reports when the callback returns non-zero to stop early, so it
    // is returned to the caller rather than thrown.
    if (code != SQLITE_OK && code != SQLITE_ABORT)
        fail(code, "sqlite3_exec", sql);
    return code;
}

int SQLiteAPI::execute(sqlite3* db, const char* sql, ExecCallback callback, void* context) const
{
    return execute(db, sql, callback, context, nullptr);
}

int SQLiteAPI::execute(sqlite3* db, const std::string& sql, ExecCallback callback, void* context) const
{
    return execute(db, sql.c_str(), callback, context, nullptr);
}

int SQLiteAPI::execute(sqlite3* db, const char* sql) const
{
    return execute(db, sql, nullptr, nullptr, nullptr);
}

int SQLiteAPI::execute(sqlite3* db, const std::string& sql) const
{
    return execute(db, sql.c_str(), nullptr, nullptr, nullptr);
}

bool SQLiteAPI::step(sqlite3_stmt* stmt) const
{
    const int code = sqlite3_step(stmt);
    // True means a row is ready to read and false means the statement has finished. Other codes,
    // such as SQLITE_BUSY, throw.
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(code, "sqlite3_step", sqlite3_sql(stmt));
}

void SQLiteAPI::reset(sqlite3_stmt* stmt) const
{
    // SQLite repeats the error of the last failed step here, so resetting after a failure can
    // throw although the reset itself was done.
    checkStatement(sqlite3_reset(stmt), "::sqlite3_reset(stmt)", stmt);
}

void SQLiteAPI::clear_bindings(sqlite3_stmt* stmt) const
{
    // A reset keeps the bound values; this call sets them all to NULL.
    checkStatement(sqlite3_clear_bindings(stmt), "::sqlite3_clear_bindings(stmt)", stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const void* data, int size, bool transient) const
{
    // SQLite numbers parameters from 1, so index 0 becomes parameter 1 here and in the other bind
    // overloads. A null data pointer binds NULL.
    checkStatement(
        sqlite3_bind_blob(stmt, index + 1, data, size, lifetime(transient)),
        "::sqlite3_bind_blob(stmt, index + 1, data, size, transient ? ((sqlite3_destructor_type)-1): "
        "((sqlite3_destructor_type)0))",
        stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const void* data, std::uint64_t size,
                     bool transient) const
{
    checkStatement(
        sqlite3_bind_blob64(stmt, index + 1, data, size, lifetime(transient)),
        "::sqlite3_bind_blob64(stmt, index + 1, data, size, transient ? ((sqlite3_destructor_type)-1): "
        "((sqlite3_destructor_type)0))",
        stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, double value) const
{
    checkStatement(sqlite3_bind_double(stmt, index + 1, value),
                   "::sqlite3_bind_double(stmt, index + 1, value)", stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, int value) const
{
    checkStatement(sqlite3_bind_int(stmt, index + 1, value), "::sqlite3_bind_int(stmt, index + 1, value)",
                   stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, std::int64_t value) const
{
    checkStatement(sqlite3_bind_int64(stmt, index + 1, value), "::sqlite3_bind_int64(stmt, index + 1, value)",
                   stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index) const
{
    checkStatement(sqlite3_bind_null(stmt, index + 1), "::sqlite3_bind_null(stmt, index + 1)", stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const char* text, int size, bool transient) const
{
    // A negative size means the text ends at its first NUL; otherwise size is a count of bytes,
    // not characters.
    checkStatement(
        sqlite3_bind_text(stmt, index + 1, text, size, lifetime(transient)),
        "::sqlite3_bind_text(stmt, index + 1, data, size, transient ? ((sqlite3_destructor_type)-1): "
        "((sqlite3_destructor_type)0))",
        stmt);
}

void SQLiteAPI::bind(sqlite3_stmt* stmt, int index, const char* text, std::uint64_t size,
                     unsigned char encoding, bool transient) const
{
    checkStatement(
        sqlite3_bind_text64(stmt, index + 1, text, size, lifetime(transient), encoding),
        "::sqlite3_bind_text64(stmt, index + 1, data, size, transient ? ((sqlite3_destructor_type)-1): "
        "((sqlite3_destructor_type)0), encoding)",
        stmt);
}

sqlite3_backup* SQLiteAPI::backup_init(sqlite3* destination, sqlite3* source) const
{
    if (!destination || !source)
        fail(SQLITE_MISUSE, "sqlite3_backup_init");
    // Both sides use the main database. SQLite records a failure to start on the destination
    // handle, which is why the code is read from there.
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup)
        fail(sqlite3_errcode(destination), "sqlite3_backup_init");
    return backup;
}

int SQLiteAPI::backup_step(sqlite3_backup* backup, int pages) const
{
    const int code = sqlite3_backup_step(backup, pages);
    // SQLITE_OK means pages remain and SQLITE_DONE that the copy is complete. Busy and locked
    // results throw, and the backup object must still be finished afterwards.
    if (code != SQLITE_OK && code != SQLITE_DONE)
        fail(code, "::sqlite3_backup_step(obj, page)");
    return code;
}

void SQLiteAPI::backup_finish(sqlite3_backup* backup) const
{
    // The backup object is released even when this throws, so it must not be finished twice.
    check(sqlite3_backup_finish(backup), "::sqlite3_backup_finish(obj)");
}

int SQLiteAPI::finalize(sqlite3_stmt* stmt) const noexcept
{
    // The code may repeat an earlier step's failure; the statement is gone either way, and a null
    // statement does nothing.
    return sqlite3_finalize(stmt);
}

const char* SQLiteAPI::sql(sqlite3_stmt* stmt) const noexcept
{
    return sqlite3_sql(stmt);
}

void SQLiteAPI::expanded_sql(sqlite3_stmt* stmt, std::string& out) const
{
    char* text = sqlite3_expanded_sql(stmt);
    if (text)
    {
        // The text belongs to SQLite's allocator, so it is freed even if copying it runs out of
        // memory.
        try
        {
            out = text;
        }
        catch (...)
        {
            sqlite3_free(text);
            throw;
        }
        sqlite3_free(text);
    }
    else
    {
        out.clear();
    }
}

int SQLiteAPI::parameter_count(sqlite3_stmt* stmt) const noexcept
{
    return sqlite3_bind_parameter_count(stmt);
}

int SQLiteAPI::parameter_index(sqlite3_stmt* stmt, const char* name) const noexcept
{
    // Counts from 1, with 0 for an unknown name; subtract 1 before passing the result to bind.
    return sqlite3_bind_parameter_index(stmt, name);
}

const char* SQLiteAPI::parameter_name(sqlite3_stmt* stmt, int number) const noexcept
{
    return sqlite3_bind_parameter_name(stmt, number);
}

int SQLiteAPI::column_count(sqlite3_stmt* stmt) const noexcept
{
    return sqlite3_column_count(stmt);
}

const char* SQLiteAPI::column_name(sqlite3_stmt* stmt, int column) const noexcept
{
    return sqlite3_column_name(stmt, column);
}

int SQLiteAPI::column_index(sqlite3_stmt* stmt, const char* name) const
{
    // A copy of the global locale, made once for all the comparisons.
    const std::locale locale;
    const int count = sqlite3_column_count(stmt);
    for (int column = 0; column < count; ++column)
    {
        const char* candidate = sqlite3_column_name(stmt, column);
        // Case is ignored and the first match wins, so with columns ID and id the name "id" gives
        // 0. SQLite can return a null name when memory runs out.
        if (candidate && boost::algorithm::iequals(candidate, name, locale))
            return column;
    }
    return -1;
}

int SQLiteAPI::column_index(sqlite3_stmt* stmt, const std::string& name) const
{
    return column_index(stmt, name.c_str());
}

int SQLiteAPI::size(sqlite3_stmt* stmt, int column) const noexcept
{
    return sqlite3_column_bytes(stmt, column);
}

bool SQLiteAPI::is_null(sqlite3_stmt* stmt, int column) const noexcept
{
    // Ask before reading the value: after a conversion SQLite leaves the reported type undefined.
    return sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

void SQLiteAPI::get(sqlite3_stmt* stmt, int column, const void*& data, int* size) const noexcept
{
    // The pointer belongs to SQLite and lasts until the next step, reset, finalise or conversion
    // of the column. Fetch the data before the size, because reading may convert the value and
    // change its length.
    data = sqlite3_column_blob(stmt, column);
    if (size)
        *size = sqlite3_column_bytes(stmt, column);
}

void SQLiteAPI::get(sqlite3_stmt* stmt, int column, double& value) const noexcept
{
    value = sqlite3_column_double(stmt, column);
}

void SQLiteAPI::get(sqlite3_stmt* stmt, int column, int& value) const noexcept
{
    // Keeps the low 32 bits, so 4294967297 reads as 1; use the 64-bit overload for larger values.
    // NULL reads as 0.
    value = sqlite3_column_int(stmt, column);
}

void SQLiteAPI::get(sqlite3_stmt* stmt, int column, std::int64_t& value) const noexcept
{
    value = sqlite3_column_int64(stmt, column);
}

void SQLiteAPI::get(sqlite3_stmt* stmt, int column, const char*& text, int* size) const noexcept
{
    // Non-text values are converted to UTF-8 first, so the size read afterwards is that of the
    // text: the integer 123 gives 3.
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (size)
        *size = sqlite3_column_bytes(stmt, column);
}

int SQLiteAPI::changes(sqlite3* db) const noexcept
{
    // A closed connection's null handle gives a neutral result here and in the next three queries
    // instead of reaching SQLite.
    return db ? sqlite3_changes(db) : 0;
}

std::int64_t SQLiteAPI::last_insert_rowid(sqlite3* db) const noexcept
{
    return db ? sqlite3_last_insert_rowid(db) : 0;
}

std::string SQLiteAPI::filename(sqlite3* db, const char* name) const
{
    const char* file = db ? sqlite3_db_filename(db, name) : nullptr;
    // Databases in memory or in temporary files have no name and give an empty string.
    return file ? std::string(file) : std::string();
}

bool SQLiteAPI::readonly(sqlite3* db, const char* name) const noexcept
{
    // SQLite answers 1 for read-only, 0 for writable and -1 for an unknown database name, so both
    // 1 and -1 give true, as does a null handle.
    return db ? sqlite3_db_readonly(db, name) != 0 : true;
}

int SQLiteAPI::errcode(sqlite3* db) const noexcept
{
    return sqlite3_errcode(db);
}

int SQLiteAPI::extended_errcode(sqlite3* db) const noexcept
{
    return sqlite3_extended_errcode(db);
}

const char* SQLiteAPI::errmsg(sqlite3* db) const noexcept
{
    // The text belongs to SQLite and may be overwritten by the next call on the handle, so copy it
    // if it must last.
    return sqlite3_errmsg(db);
}

const char* SQLiteAPI::errstr(int code) const noexcept
{
    return sqlite3_errstr(code);
}

} // namespace sqlite
} // namespace velquor
