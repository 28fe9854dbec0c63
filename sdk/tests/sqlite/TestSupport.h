#pragma once

// A fresh folder under the system temp dir per test, removed afterwards,
// plus small helpers for reading what a failed SQLite call carried.

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>

#include <velquor/sqlite/SQLiteAPI.h>

namespace velquor
{
namespace sqlite
{
namespace test
{

class TempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velquor-sqlite-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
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
