#pragma once

// The single gate to the SQLite library. Checked calls turn a failing result
// code into sqlite_error; the other calls hand SQLite's value back unchanged.
// Parameter and column indexes are 0-based here; SQLite's 1-based parameter
// numbers appear only in parameter_index and parameter_name.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include <boost/exception/exception.hpp>
#include <boost/exception/info.hpp>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;

namespace velquor
{
namespace sqlite
{

// The wrapper's own open flags, translated to SQLite's before the call.
enum OpenFlags : int
{
    open_no_mutex = 0x01,
    open_shared_cache = 0x04,
    open_private_cache = 0x08,
    open_read_only = 0x10,
    open_read_write = 0x20,
    open_create = 0x40,
};

struct errinfo_sqlite_code_;
// The result code the failing SQLite call returned.
typedef boost::error_info<errinfo_sqlite_code_, int> errinfo_sqlite_code;

struct errinfo_sql_statement_;
// The SQL text of the failing call, never with bound values filled in.
typedef boost::error_info<errinfo_sql_statement_, std::string> errinfo_sql_statement;

// A failed SQLite call. Callers normally catch it as std::exception or
// boost::exception and read the attached items.
struct sqlite_error : virtual std::exception, virtual boost::exception
{
    const char* what() const noexcept override;
};

class SQLiteAPI
{
public:
    typedef int (*ExecCallback)(void* context, int columns, char** values, char** names);

    // Made on first use (thread-safe); initialises the library, and shuts it
    // down at process exit.
    static SQLiteAPI& instance();

    SQLiteAPI(const SQLiteAPI&) = delete;
    SQLiteAPI& operator=(const SQLiteAPI&) = delete;
    ~SQLiteAPI();

    // --- checked calls -----------------------------------------------------

    // The handle SQLite returns is stored in db even when the open fails, so
    // the caller can close it.
    void open(const char* path, int flags, sqlite3*& db) const;
    void open(const std::string& path, int flags, sqlite3*& db) const;
    void close(sqlite3* db) const;

    // Only the first statement of the text is compiled.
    void prepare(sqlite3* db, const char* sql, int length, sqlite3_stmt*& stmt) const;
    void prepare(sqlite3* db, const std::string& sql, sqlite3_stmt*& stmt) const;
    void prepare(sqlite3* db, const char* sql, sqlite3_stmt*& stmt) const;

    // Runs every statement of the text. Result 4 (the callback asked to stop)
    // counts as success. SQLite's message, when asked for, goes to error.
    int execute(sqlite3* db, const char* sql, ExecCallback callback, void* context, std::string* error) const;
    int execute(sqlite3* db, const char* sql, ExecCallback callback, void* context) const;
    int execute(sqlite3* db, const std::string& sql, ExecCallback callback, void* context) const;
    int execute(sqlite3* db, const char* sql) const;
    int execute(sqlite3* db, const std::string& sql) const;

    // True when a row is ready, false when the statement is done.
    bool step(sqlite3_stmt* stmt) const;
    void reset(sqlite3_stmt* stmt) const;
    void clear_bindings(sqlite3_stmt* stmt) const;

    // transient true makes SQLite copy the bytes; false binds them in place,
    // and they must stay unchanged until the statement is reset, rebound or
    // finalised.
    void bind(sqlite3_stmt* stmt, int index, const void* data, int size, bool transient) const;
    void bind(sqlite3_stmt* stmt, int index, const void* data, std::uint64_t size, bool transient) const;
    void bind(sqlite3_stmt* stmt, int index, double value) const;
    void bind(sqlite3_stmt* stmt, int index, int value) const;
    void bind(sqlite3_stmt* stmt, int index, std::int64_t value) const;
    void bind(sqlite3_stmt* stmt, int index) const;
    // size -1: up to the terminating NUL.
    void bind(sqlite3_stmt* stmt, int index, const char* text, int size, bool transient) const;
    void bind(sqlite3_stmt* stmt, int index, const char* text, std::uint64_t size, unsigned char encoding,
              bool transient) const;

    // Every bind with the parameter given by name.
    template <class... Args> void bind(sqlite3_stmt* stmt, const char* name, Args&&... args) const
    {
        bind(stmt, parameter_index(stmt, name) - 1, std::forward<Args>(args)...);
    }
    template <class... Args> void bind(sqlite3_stmt* stmt, const std::string& name, Args&&... args) const
    {
        bind(stmt, name.c_str(), std::forward<Args>(args)...);
    }

    sqlite3_backup* backup_init(sqlite3* destination, sqlite3* source) const;
    // 0, or 101 when the copy is complete.
    int backup_step(sqlite3_backup* backup, int pages) const;
    void backup_finish(sqlite3_backup* backup) const;

    // --- pass-through calls, never throw -----------------------------------

    int finalize(sqlite3_stmt* stmt) const noexcept;
    const char* sql(sqlite3_stmt* stmt) const noexcept;
    void expanded_sql(sqlite3_stmt* stmt, std::string& out) const;

    int parameter_count(sqlite3_stmt* stmt) const noexcept;
    // SQLite's 1-based numbering; 0 when there is no such parameter.
    int parameter_index(sqlite3_stmt* stmt, const char* name) const noexcept;
    const char* parameter_name(sqlite3_stmt* stmt, int number) const noexcept;

    int column_count(sqlite3_stmt* stmt) const noexcept;
    const char* column_name(sqlite3_stmt* stmt, int column) const noexcept;
    // First result column of that name regardless of letter case, or -1.
    int column_index(sqlite3_stmt* stmt, const char* name) const;
    int column_index(sqlite3_stmt* stmt, const std::string& name) const;

    // Byte count of a text or blob value.
    int size(sqlite3_stmt* stmt, int column) const noexcept;
    bool is_null(sqlite3_stmt* stmt, int column) const noexcept;
    void get(sqlite3_stmt* stmt, int column, const void*& data, int* size = nullptr) const noexcept;
    void get(sqlite3_stmt* stmt, int column, double& value) const noexcept;
    void get(sqlite3_stmt* stmt, int column, int& value) const noexcept;
    void get(sqlite3_stmt* stmt, int column, std::int64_t& value) const noexcept;
    // UTF-8 text.
    void get(sqlite3_stmt* stmt, int column, const char*& text, int* size = nullptr) const noexcept;

    // The column operations with the column given by name.
    int size(sqlite3_stmt* stmt, const char* name) const { return size(stmt, column_index(stmt, name)); }
    int size(sqlite3_stmt* stmt, const std::string& name) const
    {
        return size(stmt, column_index(stmt, name));
    }
    bool is_null(sqlite3_stmt* stmt, const char* name) const
    {
        return is_null(stmt, column_index(stmt, name));
    }
    bool is_null(sqlite3_stmt* stmt, const std::string& name) const
    {
        return is_null(stmt, column_index(stmt, name));
    }
    template <class... Args> void get(sqlite3_stmt* stmt, const char* name, Args&&... args) const
    {
        get(stmt, column_index(stmt, name), std::forward<Args>(args)...);
    }
    template <class... Args> void get(sqlite3_stmt* stmt, const std::string& name, Args&&... args) const
    {
        get(stmt, column_index(stmt, name), std::forward<Args>(args)...);
    }

    int changes(sqlite3* db) const noexcept;
    std::int64_t last_insert_rowid(sqlite3* db) const noexcept;
    std::string filename(sqlite3* db, const char* name) const;
    bool readonly(sqlite3* db, const char* name) const noexcept;
    int errcode(sqlite3* db) const noexcept;
    int extended_errcode(sqlite3* db) const noexcept;
    const char* errmsg(sqlite3* db) const noexcept;
    const char* errstr(int code) const noexcept;

    // Closes now, or as soon as the last statement of the handle is
    // finalised; for owners that go away while statements may remain.
    int close_when_unused(sqlite3* db) const noexcept;

private:
    SQLiteAPI();
};

} // namespace sqlite
} // namespace velquor
