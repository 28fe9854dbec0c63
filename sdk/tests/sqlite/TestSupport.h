#pragma once

// A fresh folder per test plus small helpers for reading what a failed
// SQLite call carried.

#include <exception>
#include <string>

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <velquor/sqlite/SQLiteAPI.h>
#include <velquor/testkit/TempDir.h>

namespace velquor
{
namespace sqlite
{
namespace test
{

// How the system opens both of its databases.
constexpr int kReadWriteCreate = open_read_write | open_create;

// Each test gets a fresh folder for its databases.
class TempDirTest : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return dir_.file(name); }

    testkit::TempDir dir_{"velquor-sqlite"};
};

inline int codeOf(const boost::exception& e)
{
    const int* code = boost::get_error_info<errinfo_sqlite_code>(e);
    return code ? *code : -1;
}

inline std::string sqlOf(const boost::exception& e)
{
    const std::string* sql = boost::get_error_info<errinfo_sql_statement>(e);
    return sql ? *sql : std::string("<none>");
}

// What running f fails with: "sqlite_error <code>", a usage error's message,
// or "no failure".
template <class F> std::string messageOf(F&& f)
{
    try
    {
        f();
    }
    catch (const sqlite_error& e)
    {
        return "sqlite_error " + std::to_string(codeOf(e));
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no failure";
}

} // namespace test
} // namespace sqlite
} // namespace velquor
