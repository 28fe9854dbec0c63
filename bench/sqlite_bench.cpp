// 100,000 inserts in one transaction and a full read-back, through the
// SQLite wrapper and written directly on the C API, on the same rows.

#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>
#include <velquor/sqlite/Uuid.h>

#include <benchmark/benchmark.h>
#include <boost/fusion/include/adapt_struct.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/BenchMain.h"

namespace bench
{
// One table row, shared by both cases: the wrapper binds and reads it whole, the C API case member
// by member.
struct Row
{
    std::int64_t id = 0;
    std::string name;
    boost::uuids::uuid key{};
    double score = 0;
};
} // namespace bench

// Lists the members in the column order of insert_sql and select_sql; keep the three in step. The
// macro specializes Boost.Fusion templates, so it has to stand at global scope, outside both
// namespaces.
BOOST_FUSION_ADAPT_STRUCT(bench::Row, id, name, key, score)

namespace
{

using bench::Row;

constexpr int row_count = 100000;
const char* const create_sql = "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, key BLOB, score REAL)";
const char* const insert_sql = "INSERT INTO t(id, name, key, score) VALUES(?, ?, ?, ?)";
const char* const select_sql = "SELECT id, name, key, score FROM t";

// Built on the first call and kept for the life of the process, so both cases insert the very same
// rows, generated keys included. Each case calls it before its timing loop, which keeps the
// building out of the figures.
const std::vector<Row>& rows()
{
    static const std::vector<Row> data = []
    {
        std::vector<Row> out(row_count);
        for (int i = 0; i < row_count; ++i)
        {
            out[i].id = i + 1;
            // Names differ because 100003 is prime and larger than row_count: i = 13 gives 102947
            // % 100003, so "account-2944". The product is computed in int and stays in range up to
            // i = 271181, which bounds how far row_count can grow.
            out[i].name = "account-" + std::to_string(i * 7919 % 100003);
            out[i].key = velquor::generateUuid();
            // Quarters are exact in binary floating point, so a score survives the trip through a
            // REAL column unchanged.
            out[i].score = i * 0.25;
        }
        return out;
    }();
    return data;
}

// A fresh database file per iteration, in a folder of its own.
class Scratch
{
public:
    Scratch()
    {
        // mkdtemp writes the final name over the six X characters, so the pattern has to be a
        // writable string, and the folder is taken from it afterwards.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velquor-sqlite-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
    }
    ~Scratch()
    {
        // The error_code overload reports a failed removal instead of throwing, which must not
        // happen in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string file(int n) const { return (folder_ / ("b" + std::to_string(n) + ".db")).string(); }

private:
    std::filesystem::path folder_;
};

void check(int code, int expected, const char* what)
{
    if (code != expected)
        throw std::runtime_error(what);
}

void Wrapper(benchmark::State& state)
{
    using namespace velquor::sqlite;
    const std::vector<Row>& data = rows();
    Scratch scratch;
    int n = 0;
    for (auto _ : state)
    {
        // Opening the file and creating the table are left out of the time; inserts, commit and
        // read-back are in it.
        state.PauseTiming();
        ConnectionPtr connection = Connection::open(scratch.file(n++), open_read_write | open_create);
        connection->execute(create_sql);
        state.ResumeTiming();

        {
            // Held from the first insert to the last row read and passed to each call in between.
            // The block ends before connection.reset() below, so the lock and the statements are
            // gone by then.
            Connection::LockType lock(*connection);
            {
                const TransactionPtr transaction = connection->transaction(lock);
                const StatementPtr insert = connection->statement(lock, insert_sql);
                for (const Row& row : data)
                {
                    // The same reset, bind and execute order as the C loop in CApi, so the two
                    // cases differ by the wrapper and not by the work asked for.
                    insert->reset(lock);
                    insert->bind(lock, row);
                    insert->execute(lock);
                }
                transaction->commit(lock);
            }

            Row row;
            double sum = 0;
            std::size_t bytes = 0;
            const StatementPtr select = connection->statement(lock, select_sql);
            for (DataReaderPtr reader = select->reader(lock); !reader->eof(); reader->next(lock))
            {
                reader->get(lock, row);
                // Uses each numeric member and the key, and the next line the name, so the values
                // read are needed. CApi computes the same sum.
                sum += row.score + double(row.id) + row.key.data[0];
                bytes += row.name.size();
            }
            benchmark::DoNotOptimize(sum);
            benchmark::DoNotOptimize(bytes);
        }

        state.PauseTiming();
        connection.reset();
        state.ResumeTiming();
    }
}

void CApi(benchmark::State& state)
{
    const std::vector<Row>& data = rows();
    Scratch scratch;
    int n = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        sqlite3* db = nullptr;
        check(sqlite3_open_v2(scratch.file(n++).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                              nullptr),
              SQLITE_OK, "open");
        check(sqlite3_exec(db, create_sql, nullptr, nullptr, nullptr), SQLITE_OK, "create");
        state.ResumeTiming();

        check(sqlite3_exec(db, "BEGIN TRANSACTION", nullptr, nullptr, nullptr), SQLITE_OK, "begin");
        sqlite3_stmt* insert = nullptr;
        check(sqlite3_prepare_v2(db, insert_sql, -1, &insert, nullptr), SQLITE_OK, "prepare");
        for (const Row& row : data)
        {
            // SQLite refuses to bind to a statement that has been stepped and not reset. On the
            // first row the call has nothing to do.
            check(sqlite3_reset(insert), SQLITE_OK, "reset");
            check(sqlite3_bind_int64(insert, 1, row.id), SQLITE_OK, "bind");
            // SQLITE_STATIC makes SQLite keep the pointer instead of copying. That holds here
            // because the rows live in a static vector that nobody changes.
            check(sqlite3_bind_text(insert, 2, row.name.data(), int(row.name.size()), SQLITE_STATIC),
                  SQLITE_OK, "bind");
            check(sqlite3_bind_blob(insert, 3, row.key.data, 16, SQLITE_STATIC), SQLITE_OK, "bind");
            check(sqlite3_bind_double(insert, 4, row.score), SQLITE_OK, "bind");
            check(sqlite3_step(insert), SQLITE_DONE, "step");
        }
        // Ends the last insert, which was not reset after its step. Both statements have to be
        // finalized before sqlite3_close, which refuses to close a connection that still has some.
        sqlite3_finalize(insert);
        check(sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr), SQLITE_OK, "commit");

        Row row;
        double sum = 0;
        std::size_t bytes = 0;
        sqlite3_stmt* select = nullptr;
        check(sqlite3_prepare_v2(db, select_sql, -1, &select, nullptr), SQLITE_OK, "prepare");
        int code;
        while ((code = sqlite3_step(select)) == SQLITE_ROW)
        {
            row.id = sqlite3_column_int64(select, 0);
            const char* name = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
            // The length is asked for after the text, so it is the length of the UTF-8 form just
            // returned. The copy is needed because the pointer is valid only until the next step.
            row.name.assign(name, std::size_t(sqlite3_column_bytes(select, 1)));
            const void* key = sqlite3_column_blob(select, 2);
            if (sqlite3_column_bytes(select, 2) != 16)
                throw std::runtime_error("key size");
            std::memcpy(row.key.data, key, 16);
            row.score = sqlite3_column_double(select, 3);
            sum += row.score + double(row.id) + row.key.data[0];
            bytes += row.name.size();
        }
        // The loop stops on whatever is not a row, so this tells a finished read from one that
        // broke off with an error.
        check(code, SQLITE_DONE, "step");
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(bytes);

        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

BENCHMARK(Wrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(CApi)->Unit(benchmark::kMillisecond);

} // namespace

VELQUOR_BENCHMARK_MAIN()
