// The yardstick of engine_load_vs_sqlite3.sh: a plain SQLite program that
// makes the SQLite calls a traced program made (support/SqliteTrace.h), in
// their order, on a copy of the file it ran on: the same texts prepared and
// run, the same values bound, every step and column read, each statement
// reset and finalized where the program did.
//
//   sqlite_replay <trace> <traced file> <file>
//       Opens <file> wherever the program opened <traced file>. Every step
//       and every whole-text run must end as it ended in the program (a row,
//       done, the same error), or the replay stops: one that reads other
//       rows than the program read did other work. Then prints
//       "statements: prepared N, run N (N writing), rows N, bound N,
//        columns read N, texts run N, connections N".

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "support/SqliteTrace.h"

namespace
{

using bench::ColumnRead;
using bench::TraceOp;

// A store to a volatile has to be carried out, so the sum of the column reads cannot be dropped as
// unused.
volatile std::uint64_t kept = 0;

// The totals main prints. A run is the first step after a prepare or reset, however many steps
// follow; texts counts whole-text runs through sqlite3_exec, which are not part of runs.
struct Counts
{
    std::uint64_t prepared = 0, runs = 0, writing = 0, rows = 0, bound = 0, columns = 0, texts = 0,
                  connections = 0;
};

// Walks the trace from front to back. It does not own the bytes, so the string it was built on has
// to outlive it and stay unchanged.
class Reader
{
public:
    Reader(const char* begin, const char* end) : at_(begin), end_(end) {}
    bool done() const { return at_ == end_; }
    template <class T> T get()
    {
        T value;
        need(sizeof value);
        // Entries are packed without padding, so a value may start at an unaligned address, where
        // memcpy is allowed and a cast pointer is not. The width of T decides how far the reader
        // moves and has to match what was recorded.
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // Points into the record, NUL-terminated; stays valid for the whole run,
    // so values bound as static may point here.
    const char* bytes(std::uint64_t& size)
    {
        // A 64-bit length, the bytes, then a NUL the length does not count: "hello" takes 8 + 5 +
        // 1 = 14 bytes.
        size = get<std::uint64_t>();
        need(size + 1);
        const char* data = at_;
        at_ += size + 1;
        return data;
    }

private:
    void need(std::uint64_t size) const
    {
        // Compares with the bytes left before at_ moves, so a trace cut short ends in an error and
        // not in a read past the end.
        if (static_cast<std::uint64_t>(end_ - at_) < size)
            throw std::string("the trace ends inside an entry");
    }
    const char* at_;
    const char* end_;
};

std::string load(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0 || ::fstat(fd, &info) != 0)
        throw std::string("cannot open the trace ") + path;
    std::string data(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    // read may return fewer bytes than asked, so it is repeated until the size from fstat is
    // reached. End of file and errors both leave the loop, and the comparison after it reports the
    // shortfall.
    while (done < data.size())
    {
        const ssize_t n = ::read(fd, &data[done], data.size() - done);
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (done != data.size())
        throw std::string("cannot read the trace ") + path;
    return data;
}

// Repeats the program's choice, because it changes the work: a transient value is copied by SQLite
// at the bind, a static one is used where it lies, here inside the loaded trace.
sqlite3_destructor_type lifetime(std::uint8_t transient)
{
    return transient ? SQLITE_TRANSIENT : SQLITE_STATIC;
}

// Context for onRow during one sqlite3_exec. stopAfter counts only when stops is set.
struct ExecRows
{
    std::uint64_t seen = 0;
    std::uint64_t stopAfter = 0; // the program's callback stopped the run after this many rows
    bool stops = false;
};

int onRow(void* context, int, char**, char**)
{
    auto* rows = static_cast<ExecRows*>(context);
    ++rows->seen;
    // A nonzero return makes sqlite3_exec stop with SQLITE_ABORT. With stopAfter = 3 the first two
    // rows return 0 and the third returns 1, so the run ends on the same row as in the program.
    return rows->stops && rows->seen >= rows->stopAfter ? 1 : 0;
}

// Throws a std::string, the type main catches and prints before it exits with 1.
void check(bool same, const std::string& what)
{
    if (!same)
        throw what;
}

// Reads one entry at a time and makes its call at once. Connections and statements are known by
// the numbers the trace gives them, which index the two vectors; a null slot means not open, or
// finalized. The trace has to stay alive and in place during the call, since static bindings point
// into it.
Counts replay(const std::string& trace, const std::string& tracedFile, const std::string& file)
{
    Counts counts;
    Reader in(trace.data(), trace.data() + trace.size());
    std::vector<sqlite3*> connections;
    std::vector<sqlite3_stmt*> statements;
    // For each statement, whether it has been stepped since its last prepare or reset. It serves
    // the run counts and does not steer the replay.
    std::vector<bool> started;
    std::uint64_t sink = 0;
    // Turns a number from the trace into a statement. A number never prepared, or already
    // finalized, stops the replay before SQLite sees a null or dangling pointer.
    auto statement = [&](std::uint32_t id) -> sqlite3_stmt*
    {
        check(id < statements.size() && statements[id], "a statement that was not prepared");
        return statements[id];
    };
    while (!in.done())
    {
        const auto op = static_cast<TraceOp>(in.get<std::uint8_t>());
        switch (op)
        {
        case TraceOp::Open:
        {
            // Fields are read into locals one by one, in the order they were recorded. Several
            // reads inside one argument list could run in any order and mix up the fields; the
            // cases below follow the same rule.
            const auto id = in.get<std::uint32_t>();
            const auto flags = in.get<std::int32_t>();
            const auto code = in.get<std::int32_t>();
            std::uint64_t size = 0;
            const std::string path = in.bytes(size);
            // An empty path and ":memory:" name private databases that start out empty, so they
            // need no copy. Another file would have contents the replay does not have.
            check(path == tracedFile || path.empty() || path == ":memory:",
                  "the program opened " + path + ", of which there is no copy here");
            // New slots are null: number 2 on an empty vector makes three slots, the first two not
            // open.
            if (connections.size() <= id)
                connections.resize(id + 1);
            // The flags are the program's, and the result has to be the same code, so an open that
            // failed there has to fail here too.
            check(sqlite3_open_v2(path == tracedFile ? file.c_str() : path.c_str(), &connections[id], flags,
                                  nullptr) == code,
                  "opening " + path + " ended otherwise than in the program");
            ++counts.connections;
            break;
        }
        case TraceOp::Close:
        {
            const auto id = in.get<std::uint32_t>();
            check(id < connections.size(), "closing a connection never opened");
            // The v2 form accepts a connection that still has statements and lets it go when the
            // last one is finalized, so the program's order of closing can be kept. Clearing the
            // slot keeps the loop at the end from closing it twice.
            sqlite3_close_v2(connections[id]);
            connections[id] = nullptr;
            break;
        }
        case TraceOp::Prepare:
        {
            const auto id = in.get<std::uint32_t>();
            const auto connection = in.get<std::uint32_t>();
            const auto length = in.get<std::int32_t>();
            std::uint64_t size = 0;
            const char* sql = in.bytes(size);
            check(connection < connections.size(), "a statement on a connection never opened");
            if (statements.size() <= id)
            {
                statements.resize(id + 1);
                started.resize(id + 1);
            }
            // The length is the one the program passed. A negative one makes SQLite read up to the
            // NUL, which bytes() guarantees. Success is the one accepted result here.
            check(sqlite3_prepare_v2(connections[connection], sql, length, &statements[id], nullptr) ==
                      SQLITE_OK,
                  std::string("cannot prepare ") + sql);
            // A number can come back for a new statement, whose first step has to count as a new
            // run.
            started[id] = false;
            ++counts.prepared;
            break;
        }
        case TraceOp::Exec:
        {
            const auto connection = in.get<std::uint32_t>();
            const bool callback = in.get<std::uint8_t>() != 0;
            const auto code = in.get<std::int32_t>();
            const auto rows = in.get<std::uint64_t>();
            std::uint64_t size = 0;
            const char* sql = in.bytes(size);
            check(connection < connections.size(), "a text run on a connection never opened");
            ExecRows seen;
            // An aborted run is replayed by making onRow stop it at the recorded row.
            seen.stops = code == SQLITE_ABORT;
            seen.stopAfter = rows;
            const int got = sqlite3_exec(connections[connection], sql, callback ? onRow : nullptr,
                                         callback ? &seen : nullptr, nullptr);
            // Without a callback nothing counts the rows, so then the result code alone is
            // compared.
            check(got == code && (!callback || seen.seen == rows),
                  std::string("running ") + sql + " ended otherwise than in the program");
            ++counts.texts;
            break;
        }
        case TraceOp::BindBlob:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            const auto index = in.get<std::int32_t>();
            const bool wide = in.get<std::uint8_t>() != 0;
            const auto transient = in.get<std::uint8_t>();
            std::uint64_t size = 0;
            const char* data = in.bytes(size);
            // Calls the same one of the two bind functions as the program did, so the work inside
            // SQLite is the same.
            if (wide)
                sqlite3_bind_blob64(stmt, index, data, size, lifetime(transient));
            else
                sqlite3_bind_blob(stmt, index, data, static_cast<int>(size), lifetime(transient));
            ++counts.bound;
            break;
        }
        case TraceOp::BindText:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            const auto index = in.get<std::int32_t>();
            const bool wide = in.get<std::uint8_t>() != 0;
            const auto transient = in.get<std::uint8_t>();
            const auto encoding = in.get<std::uint8_t>();
            // The length argument of the call, kept apart from the number of bytes stored: for
            // sqlite3_bind_text it may be negative, meaning up to the NUL. The encoding is read in
            // both cases to stay in step with the trace, though only the 64-bit form takes it.
            const auto length = in.get<std::int64_t>();
            std::uint64_t size = 0;
            const char* text = in.bytes(size);
            if (wide)
                sqlite3_bind_text64(stmt, index, text, static_cast<sqlite3_uint64>(length),
                                    lifetime(transient), encoding);
            else
                sqlite3_bind_text(stmt, index, text, static_cast<int>(length), lifetime(transient));
            ++counts.bound;
            break;
        }
        case TraceOp::BindDouble:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            const auto index = in.get<std::int32_t>();
            sqlite3_bind_double(stmt, index, in.get<double>());
            ++counts.bound;
            break;
        }
        case TraceOp::BindInt:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            const auto index = in.get<std::int32_t>();
            sqlite3_bind_int(stmt, index, in.get<int>());
            ++counts.bound;
            break;
        }
        case TraceOp::BindInt64:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            const auto index = in.get<std::int32_t>();
            sqlite3_bind_int64(stmt, index, in.get<sqlite3_int64>());
            ++counts.bound;
            break;
        }
        case TraceOp::BindNull:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            sqlite3_bind_null(stmt, in.get<std::int32_t>());
            ++counts.bound;
            break;
        }
        case TraceOp::Step:
        {
            const auto id = in.get<std::uint32_t>();
            sqlite3_stmt* stmt = statement(id);
            const auto code = in.get<std::int32_t>();
            // A query that gives three rows takes four steps, three with a row and one that is
            // done, but counts as one run.
            if (!started[id])
            {
                started[id] = true;
                ++counts.runs;
                if (!sqlite3_stmt_readonly(stmt))
                    ++counts.writing;
            }
            const int got = sqlite3_step(stmt);
            // A different result means the file or the earlier calls differ from the program's, so
            // the replay stops here instead of measuring other work.
            check(got == code, std::string("a step of ") + sqlite3_sql(stmt) + " gave " +
                                   std::to_string(got) + ", in the program " + std::to_string(code));
            if (got == SQLITE_ROW)
                ++counts.rows;
            break;
        }
        case TraceOp::Reset:
        {
            const auto id = in.get<std::uint32_t>();
            // sqlite3_reset returns the error of the last step again, and the Step entry has
            // already compared that one.
            sqlite3_reset(statement(id));
            started[id] = false;
            break;
        }
        case TraceOp::ClearBindings:
            // A reset keeps the bound values, so clearing them is an entry of its own. It does not
            // start a new run.
            sqlite3_clear_bindings(statement(in.get<std::uint32_t>()));
            break;
        case TraceOp::Finalize:
        {
            const auto id = in.get<std::uint32_t>();
            sqlite3_finalize(statement(id));
            // A later entry with this number is now refused by statement(), and the cleanup at the
            // end passes a null, which sqlite3_finalize ignores.
            statements[id] = nullptr;
            break;
        }
        case TraceOp::Column:
        {
            sqlite3_stmt* stmt = statement(in.get<std::uint32_t>());
            const auto column = in.get<std::int32_t>();
            // What each read returns is folded into a sum, so none is left out.
            switch (static_cast<ColumnRead>(in.get<std::uint8_t>()))
            {
            case ColumnRead::Blob:
                // Adds the address and not the bytes behind it: the cost to repeat is that of the
                // call, with whatever conversion it does. Text below is treated alike.
                sink += reinterpret_cast<std::uintptr_t>(sqlite3_column_blob(stmt, column));
                break;
            case ColumnRead::Bytes:
                sink += static_cast<std::uint64_t>(sqlite3_column_bytes(stmt, column));
                break;
            case ColumnRead::Double:
                sink += static_cast<std::uint64_t>(sqlite3_column_double(stmt, column));
                break;
            case ColumnRead::Int:
                sink += static_cast<std::uint64_t>(sqlite3_column_int(stmt, column));
                break;
            case ColumnRead::Int64:
                sink += static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column));
                break;
            case ColumnRead::Text:
                sink += reinterpret_cast<std::uintptr_t>(sqlite3_column_text(stmt, column));
                break;
            case ColumnRead::Type:
                sink += static_cast<std::uint64_t>(sqlite3_column_type(stmt, column));
                break;
            }
            ++counts.columns;
            break;
        }
        // How long an entry is depends on its kind, so an unknown one cannot be skipped to reach
        // the next.
        default:
            throw std::string("an entry of an unknown kind in the trace");
        }
    }
    // What the program left to its end, the process's end closes.
    for (sqlite3_stmt* stmt : statements)
        sqlite3_finalize(stmt);
    // Comes after the statements, so each connection can be freed at once. Slots already closed
    // are null, which SQLite accepts.
    for (sqlite3* db : connections)
        sqlite3_close_v2(db);
    kept = sink;
    return counts;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes: 2 for a wrong call, 1 for a replay that stopped, 0 when the whole trace ran as
    // recorded.
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: sqlite_replay <trace> <traced file> <file>\n");
        return 2;
    }
    try
    {
        // Kept in a local for the whole replay, because statements may hold pointers into it until
        // they are finalized.
        const std::string trace = load(argv[1]);
        const Counts c = replay(trace, argv[2], argv[3]);
        std::printf(
            "statements: prepared %llu, run %llu (%llu writing), rows %llu, bound %llu, columns read %llu, "
            "texts run %llu, connections %llu\n",
            static_cast<unsigned long long>(c.prepared), static_cast<unsigned long long>(c.runs),
            static_cast<unsigned long long>(c.writing), static_cast<unsigned long long>(c.rows),
            static_cast<unsigned long long>(c.bound), static_cast<unsigned long long>(c.columns),
            static_cast<unsigned long long>(c.texts), static_cast<unsigned long long>(c.connections));
    }
    catch (const std::string& error)
    {
        std::fprintf(stderr, "sqlite_replay: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
