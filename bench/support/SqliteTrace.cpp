// The SQLite calls of the program that links this file, recorded for
// sqlite_replay (SqliteTrace.h). Each function below takes the place of the
// library's: the program's code, static or shared, finds this one first (the
// executable exports it), which calls the library's through dlsym.
//
// Entries are plain bytes in the machine's order: the op, then its fields,
// integers at their own width, texts and blobs as a 64-bit length and the
// bytes followed by a NUL. A call is recorded when it returns, under one
// lock; finalize and close keep the lock through the call, so a handle
// SQLite hands out again is never taken for the one just freed.

#include "SqliteTrace.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace
{

using bench::ColumnRead;
using bench::TraceOp;

// The record and the handle numbers, shared by all threads: whoever touches a field holds the
// mutex. Entries carry no total length and no separator, so the next one is found only by knowing
// each op's fields; their order and widths must change in writer and reader together.
struct Recorder
{
    std::mutex mutex;
    std::vector<char> bytes;
    // Numbers by handle address, taken out at close or finalize because SQLite may give the
    // address out again. If statement 7 is finalized and the next prepare returns the same
    // address, that one becomes 8.
    std::unordered_map<const void*, std::uint32_t> connections;
    std::unordered_map<const void*, std::uint32_t> statements;
    std::uint32_t nextConnection = 0;
    std::uint32_t nextStatement = 0;

    // Appends the value's own bytes, so the argument's type sets the width in the record; hence
    // the casts at the calls. An int32_t takes 4 bytes, a uint64_t 8.
    template <class T> void put(T value)
    {
        const char* raw = reinterpret_cast<const char*>(&value);
        bytes.insert(bytes.end(), raw, raw + sizeof value);
    }
    void put(TraceOp op) { bytes.push_back(static_cast<char>(op)); }
    // A text of 3 bytes takes 12: 8 for the size, the 3 themselves and the NUL, which the size
    // does not count. data may be null when size is 0, as it is not read then.
    void putBytes(const void* data, std::uint64_t size)
    {
        put(size);
        const char* raw = static_cast<const char*>(data);
        if (size > 0)
            bytes.insert(bytes.end(), raw, raw + size);
        bytes.push_back('\0');
    }
    // A handle made before the recording started has no number: its calls
    // are not recorded.
    bool statement(const sqlite3_stmt* stmt, std::uint32_t& id) const
    {
        const auto found = statements.find(stmt);
        if (found == statements.end())
            return false;
        id = found->second;
        return true;
    }
};

std::atomic<bool> recording{false};

Recorder& recorder()
{
    static Recorder* instance = new Recorder; // used by calls up to the process's end
    return *instance;
}

// Depth of our functions on this thread: only the outermost call is the
// program's own.
thread_local int depth = 0;

// Raises the depth for as long as it lives, so it has to stand before the call to the library.
// sqlite3_exec, for one, prepares and steps statements itself; where those calls land here they
// find depth 2, are passed on and leave no entry. A copy would lower the depth once too often, so
// copying is off.
struct Call
{
    Call() { ++depth; }
    ~Call() { --depth; }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    bool recorded() const { return depth == 1 && recording.load(std::memory_order_relaxed); }
};

// RTLD_NEXT searches the objects after this one; a lookup that found the function defined here
// would make it call itself without end. Without the symbol the call cannot be passed on, so the
// process stops.
template <class F> F library(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol)
    {
        std::fprintf(stderr, "sqlite trace: no %s in the library\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}
// Static, so each function looks its symbol up once, on its first call, and the language makes
// that step thread-safe. The pointer type comes from the declaration in sqlite3.h.
#define LIBRARY(name) static const auto real = library<decltype(&name)>(#name)

std::uint8_t lifetime(sqlite3_destructor_type destructor)
{
    return destructor == SQLITE_TRANSIENT ? 1 : 0;
}

void recordStatement(TraceOp op, sqlite3_stmt* stmt)
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::uint32_t id = 0;
    if (!r.statement(stmt, id))
        return;
    r.put(op);
    r.put(id);
}

// No size is written, as the op implies it. A BindInt entry takes 13 bytes (op 1, statement 4,
// index 4, value 4), a BindDouble 17, and a BindNull, passed as null with size 0, ends after 9.
void recordBindValue(TraceOp op, sqlite3_stmt* stmt, int index, const void* value, std::size_t size)
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::uint32_t id = 0;
    if (!r.statement(stmt, id))
        return;
    r.put(op);
    r.put(id);
    r.put(static_cast<std::int32_t>(index));
    const char* raw = static_cast<const char*>(value);
    r.bytes.insert(r.bytes.end(), raw, raw + size);
}

void recordColumn(sqlite3_stmt* stmt, int column, ColumnRead read)
{
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::uint32_t id = 0;
    if (!r.statement(stmt, id))
        return;
    r.put(TraceOp::Column);
    r.put(id);
    r.put(static_cast<std::int32_t>(column));
    r.put(static_cast<std::uint8_t>(read));
}

// The handle is looked up after the call, which works because reset and clear_bindings leave it
// valid. sqlite3_finalize frees it and so cannot go this way.
int statementCall(int (*real)(sqlite3_stmt*), TraceOp op, sqlite3_stmt* stmt)
{
    Call call;
    const int code = real(stmt);
    if (call.recorded())
        recordStatement(op, stmt);
    return code;
}

template <class Read> auto readColumn(Read real, sqlite3_stmt* stmt, int column, ColumnRead read)
{
    Call call;
    // The value may be a pointer into SQLite's memory. It stays good for the caller because the
    // recording makes no SQLite call.
    const auto value = real(stmt, column);
    if (call.recorded())
        recordColumn(stmt, column, read);
    return value;
}

// T's size is the value's width in the record, so op and type have to agree: BindInt with int,
// BindInt64 with sqlite3_int64. A mismatch would shift every entry after it for the reader.
template <class Bind, class T> int bindValue(Bind real, TraceOp op, sqlite3_stmt* stmt, int index, T value)
{
    Call call;
    const int code = real(stmt, index, value);
    if (call.recorded())
        recordBindValue(op, stmt, index, &value, sizeof value);
    return code;
}

struct ExecCounter
{
    int (*callback)(void*, int, char**, char**);
    void* context;
    std::uint64_t rows;
};

// Takes the place of the program's callback while an exec is recorded. Its result is passed on
// because a nonzero one makes SQLite stop the run; the row that stopped it is counted too.
int countRow(void* context, int columns, char** values, char** names)
{
    auto* counter = static_cast<ExecCounter*>(context);
    ++counter->rows;
    return counter->callback(counter->context, columns, values, names);
}

} // namespace

namespace bench
{

// Call it before the databases are opened: the maps start empty, and a connection opened earlier
// has no number. The flag is set last, after the clearing, so that the clearing cannot wipe the
// first entries of the new recording.
void startSqliteTrace()
{
    Recorder& r = recorder();
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        r.bytes.clear();
        r.connections.clear();
        r.statements.clear();
    }
    recording = true;
}

bool stopSqliteTrace(const std::string& path)
{
    // The flag falls before the lock is taken. A call already past its test may still get the lock
    // first and be in the file; one that gets it later is not.
    recording = false;
    Recorder& r = recorder();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    const bool written = std::fwrite(r.bytes.data(), 1, r.bytes.size(), out) == r.bytes.size();
    // fclose stands first so that the file is closed after a short write too. Its own failure
    // counts, because buffered bytes may reach the file only then.
    return std::fclose(out) == 0 && written;
}

} // namespace bench

extern "C"
{

    int sqlite3_open_v2(const char* path, sqlite3** db, int flags, const char* vfs)
    {
        LIBRARY(sqlite3_open_v2);
        Call call;
        const int code = real(path, db, flags, vfs);
        // A failed open usually still yields a handle, which the program has to close, so it is
        // recorded with its result code. When SQLite has no memory for the handle, *db is null and
        // there is no entry.
        if (call.recorded() && db && *db)
        {
            Recorder& r = recorder();
            std::lock_guard<std::mutex> lock(r.mutex);
            const std::uint32_t id = r.nextConnection++;
            r.connections[*db] = id;
            r.put(TraceOp::Open);
            r.put(id);
            r.put(static_cast<std::int32_t>(flags));
            r.put(static_cast<std::int32_t>(code));
            r.putBytes(path, std::strlen(path));
        }
        return code;
    }

    static int closeRecorded(int (*real)(sqlite3*), sqlite3* db, bool recorded)
    {
        if (!recorded)
            return real(db);
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Say another thread's open is given the address freed here. It cannot store its new
        // number until this thread has erased the old one; without the lock, the erase could
        // remove the new number instead. SQLite's own calls inside this one have depth 2 and do
        // not ask for the mutex, so it cannot block itself.
        const int code = real(db);
        const auto found = r.connections.find(db);
        if (found != r.connections.end())
        {
            r.put(TraceOp::Close);
            r.put(found->second);
            r.connections.erase(found);
        }
        return code;
    }

    int sqlite3_close(sqlite3* db)
    {
        LIBRARY(sqlite3_close);
        Call call;
        return closeRecorded(real, db, call.recorded());
    }

    int sqlite3_close_v2(sqlite3* db)
    {
        LIBRARY(sqlite3_close_v2);
        Call call;
        return closeRecorded(real, db, call.recorded());
    }

    int sqlite3_prepare_v2(sqlite3* db, const char* sql, int length, sqlite3_stmt** stmt, const char** tail)
    {
        LIBRARY(sqlite3_prepare_v2);
        Call call;
        const int code = real(db, sql, length, stmt, tail);
        if (call.recorded() && stmt && *stmt)
        {
            Recorder& r = recorder();
            std::lock_guard<std::mutex> lock(r.mutex);
            // A connection without a number gives its statement none either, and the binds, steps
            // and reads on that statement are then dropped by the same kind of lookup.
            const auto connection = r.connections.find(db);
            if (connection != r.connections.end())
            {
                const std::uint32_t id = r.nextStatement++;
                r.statements[*stmt] = id;
                r.put(TraceOp::Prepare);
                r.put(id);
                r.put(connection->second);
                r.put(static_cast<std::int32_t>(length));
                r.putBytes(sql, length < 0 ? std::strlen(sql) : static_cast<std::size_t>(length));
            }
        }
        return code;
    }

    int sqlite3_exec(sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**), void* context,
                     char** error)
    {
        LIBRARY(sqlite3_exec);
        Call call;
        // Asked before the call, because the callback has to be wrapped beforehand. When nothing
        // is recorded, the program's own callback goes straight to the library.
        if (!call.recorded())
            return real(db, sql, callback, context, error);
        ExecCounter counter{callback, context, 0};
        const int code =
            callback ? real(db, sql, countRow, &counter, error) : real(db, sql, nullptr, nullptr, error);
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto connection = r.connections.find(db);
        if (connection != r.connections.end())
        {
            r.put(TraceOp::Exec);
            r.put(connection->second);
            r.put(static_cast<std::uint8_t>(callback ? 1 : 0));
            r.put(static_cast<std::int32_t>(code));
            r.put(counter.rows);
            r.putBytes(sql, std::strlen(sql));
        }
        return code;
    }

    int sqlite3_step(sqlite3_stmt* stmt)
    {
        LIBRARY(sqlite3_step);
        Call call;
        const int code = real(stmt);
        if (call.recorded())
        {
            Recorder& r = recorder();
            std::lock_guard<std::mutex> lock(r.mutex);
            std::uint32_t id = 0;
            if (r.statement(stmt, id))
            {
                r.put(TraceOp::Step);
                r.put(id);
                // The result tells a step that gave a row (SQLITE_ROW, 100) from the one that
                // ended the run (SQLITE_DONE, 101).
                r.put(static_cast<std::int32_t>(code));
            }
        }
        return code;
    }

    int sqlite3_reset(sqlite3_stmt* stmt)
    {
        LIBRARY(sqlite3_reset);
        return statementCall(real, TraceOp::Reset, stmt);
    }

    int sqlite3_clear_bindings(sqlite3_stmt* stmt)
    {
        LIBRARY(sqlite3_clear_bindings);
        return statementCall(real, TraceOp::ClearBindings, stmt);
    }

    int sqlite3_finalize(sqlite3_stmt* stmt)
    {
        LIBRARY(sqlite3_finalize);
        Call call;
        if (!call.recorded())
            return real(stmt);
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        const int code = real(stmt);
        const auto found = r.statements.find(stmt);
        if (found != r.statements.end())
        {
            r.put(TraceOp::Finalize);
            r.put(found->second);
            r.statements.erase(found);
        }
        return code;
    }

    static void recordBlob(sqlite3_stmt* stmt, int index, const void* data, std::uint64_t size, bool wide,
                           sqlite3_destructor_type destructor)
    {
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::uint32_t id = 0;
        if (!r.statement(stmt, id))
            return;
        r.put(TraceOp::BindBlob);
        r.put(id);
        r.put(static_cast<std::int32_t>(index));
        r.put(static_cast<std::uint8_t>(wide ? 1 : 0));
        r.put(lifetime(destructor));
        // A null pointer is written with size 0, whatever size came with it, since there is
        // nothing to read.
        r.putBytes(data, data ? size : 0);
    }

    int sqlite3_bind_blob(sqlite3_stmt* stmt, int index, const void* data, int size,
                          void (*destructor)(void*))
    {
        LIBRARY(sqlite3_bind_blob);
        Call call;
        const int code = real(stmt, index, data, size, destructor);
        // A negative size becomes 0; cast as it is, -1 would ask for 18446744073709551615 bytes.
        if (call.recorded())
            recordBlob(stmt, index, data, static_cast<std::uint64_t>(size < 0 ? 0 : size), false, destructor);
        return code;
    }

    int sqlite3_bind_blob64(sqlite3_stmt* stmt, int index, const void* data, sqlite3_uint64 size,
                            void (*destructor)(void*))
    {
        LIBRARY(sqlite3_bind_blob64);
        Call call;
        const int code = real(stmt, index, data, size, destructor);
        if (call.recorded())
            recordBlob(stmt, index, data, size, true, destructor);
        return code;
    }

    static void recordText(sqlite3_stmt* stmt, int index, const char* text, std::int64_t length, bool wide,
                           unsigned char encoding, sqlite3_destructor_type destructor)
    {
        Recorder& r = recorder();
        std::lock_guard<std::mutex> lock(r.mutex);
        std::uint32_t id = 0;
        if (!r.statement(stmt, id))
            return;
        r.put(TraceOp::BindText);
        r.put(id);
        r.put(static_cast<std::int32_t>(index));
        r.put(static_cast<std::uint8_t>(wide ? 1 : 0));
        r.put(lifetime(destructor));
        r.put(static_cast<std::uint8_t>(encoding));
        r.put(length);
        // length is kept as given, while size is what gets copied. "abc" with -1 writes -1, then 3
        // and the three bytes; with 2 it writes 2, then 2 and "ab". A null text copies nothing.
        const std::uint64_t size = !text        ? 0
                                   : length < 0 ? std::strlen(text)
                                                : static_cast<std::uint64_t>(length);
        r.putBytes(text, size);
    }

    int sqlite3_bind_text(sqlite3_stmt* stmt, int index, const char* text, int length,
                          void (*destructor)(void*))
    {
        LIBRARY(sqlite3_bind_text);
        Call call;
        const int code = real(stmt, index, text, length, destructor);
        // This function takes no encoding and reads UTF-8, so the entry names that and has the
        // same fields as one from sqlite3_bind_text64.
        if (call.recorded())
            recordText(stmt, index, text, length, false, SQLITE_UTF8, destructor);
        return code;
    }

    int sqlite3_bind_text64(sqlite3_stmt* stmt, int index, const char* text, sqlite3_uint64 length,
                            void (*destructor)(void*), unsigned char encoding)
    {
        LIBRARY(sqlite3_bind_text64);
        Call call;
        const int code = real(stmt, index, text, length, destructor, encoding);
        if (call.recorded())
            recordText(stmt, index, text, static_cast<std::int64_t>(length), true, encoding, destructor);
        return code;
    }

    int sqlite3_bind_double(sqlite3_stmt* stmt, int index, double value)
    {
        LIBRARY(sqlite3_bind_double);
        return bindValue(real, TraceOp::BindDouble, stmt, index, value);
    }

    int sqlite3_bind_int(sqlite3_stmt* stmt, int index, int value)
    {
        LIBRARY(sqlite3_bind_int);
        return bindValue(real, TraceOp::BindInt, stmt, index, value);
    }

    int sqlite3_bind_int64(sqlite3_stmt* stmt, int index, sqlite3_int64 value)
    {
        LIBRARY(sqlite3_bind_int64);
        return bindValue(real, TraceOp::BindInt64, stmt, index, value);
    }

    int sqlite3_bind_null(sqlite3_stmt* stmt, int index)
    {
        LIBRARY(sqlite3_bind_null);
        Call call;
        const int code = real(stmt, index);
        if (call.recorded())
            recordBindValue(TraceOp::BindNull, stmt, index, nullptr, 0);
        return code;
    }

    const void* sqlite3_column_blob(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_blob);
        return readColumn(real, stmt, column, ColumnRead::Blob);
    }

    // SQLite may turn a number into text here to measure it, so this read can cost work of its own
    // and is recorded apart from the blob and text reads.
    int sqlite3_column_bytes(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_bytes);
        return readColumn(real, stmt, column, ColumnRead::Bytes);
    }

    double sqlite3_column_double(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_double);
        return readColumn(real, stmt, column, ColumnRead::Double);
    }

    int sqlite3_column_int(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_int);
        return readColumn(real, stmt, column, ColumnRead::Int);
    }

    sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_int64);
        return readColumn(real, stmt, column, ColumnRead::Int64);
    }

    const unsigned char* sqlite3_column_text(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_text);
        return readColumn(real, stmt, column, ColumnRead::Text);
    }

    // SQLite defines the answer only as long as no other read has converted the value, so the
    // place of this read among the others matters, and the record keeps it.
    int sqlite3_column_type(sqlite3_stmt* stmt, int column)
    {
        LIBRARY(sqlite3_column_type);
        return readColumn(real, stmt, column, ColumnRead::Type);
    }

} // extern "C"
