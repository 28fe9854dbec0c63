#pragma once

// A temporary folder with an engine database opened through a Core whose
// log goes to a file, a second connection that looks at the file directly,
// and a text form of every row record so records compare field by field.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <boost/fusion/include/for_each.hpp>
#include <boost/optional/optional_io.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/SQLiteAPI.h>

#include "db/details/DatabaseRecords.h"

namespace velquor
{
namespace instagramcommunity
{
class AccountImpl;
class User;
class UsersListInternal;

namespace test
{

std::string hex(const boost::uuids::uuid& id);

// Every field of a record, in order, as "a|b|…"; absent optionals as "-".
struct FieldPrinter
{
    std::ostream& out;

    void operator()(const std::string& value) const { out << '"' << value << "\"|"; }
    void operator()(const boost::uuids::uuid& value) const { out << hex(value) << '|'; }
    void operator()(DatabaseRelationshipType value) const { out << static_cast<int>(value) << '|'; }
    template <std::size_t N> void operator()(const std::array<unsigned char, N>& value) const
    {
        static const char digits[] = "0123456789ABCDEF";
        for (const unsigned char byte : value)
            out << digits[byte >> 4] << digits[byte & 15];
        out << '|';
    }
    template <class T> void operator()(const boost::optional<T>& value) const
    {
        if (value)
            (*this)(*value);
        else
            out << "-|";
    }
    template <class T> void operator()(const T& value) const { out << value << '|'; }
};

template <class Record> std::string text(const Record& record)
{
    std::ostringstream out;
    out.precision(17);
    boost::fusion::for_each(record, FieldPrinter{out});
    return out.str();
}

template <class Record> std::string text(const std::vector<Record>& records)
{
    std::string all;
    for (const Record& record : records)
        all += text(record) + "\n";
    return all;
}

// What running f fails with: "sqlite_error <code>", another exception's
// message, or "no failure".
std::string failureOf(const std::function<void()>& f);

// Runs `change`, then waits (30 s at most) until the user is a member of the
// stored list, woken by the list's added signal; true when it is. Additions
// end after a refresh of the user, on the engine main thread.
bool waitForMember(UsersListInternal& list, const boost::shared_ptr<User>& user,
                   const std::function<void()>& change);
// Adds the user to the stored list and waits for it.
bool addToList(UsersListInternal& list, const boost::shared_ptr<User>& user);

// The options with the IP-geolocation services moved to a closed loopback
// port where they are the real ones: loading stored accounts asks for the
// current position, never of the real services in a test.
CoreOptions withoutRealServices(CoreOptions options);

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    const std::string& file() const { return file_; }

    // Opens file() through a new Core, the engine log going to log.txt;
    // tempPath is the Core's data folder.
    Database& open(const std::string& tempPath = std::string(), const CoreOptions& options = CoreOptions());
    Database& database() { return core_->database(); }
    void closeCore() { core_.reset(); }
    // Runs f on the engine main thread and waits for it; its exception is
    // thrown here, and so is std::future_error when the engine drops the task.
    template <class F> void onMainThread(F f)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        core_->runAsync(
            [f, done]() mutable
            {
                try
                {
                    f();
                    done->set_value();
                }
                catch (...)
                {
                    done->set_exception(std::current_exception());
                }
            });
        finished.get();
    }
    std::vector<std::string> logLines() const;
    // The lines of the engine log with that level and category.
    std::vector<std::string> logLines(int level, const std::string& category) const;

    // A second connection to file(), foreign keys off, made on first use.
    sqlite::Connection& observer();
    void exec(const std::string& sql);
    // Rows of a query, columns joined by "|", NULL as "NULL", BLOBs as hex.
    std::vector<std::string> rows(const std::string& sql);
    std::string value(const std::string& sql);
    long long count(const std::string& table);
    // Every row of every table of the current schema, for before/after checks.
    std::string dump();

    // Rows every test needs, written through the database.
    boost::uuids::uuid addAccount(const std::string& name = "account");
    boost::uuids::uuid addUser(const std::string& name, const OptionalUuid& thumbnail = boost::none);
    boost::uuids::uuid addPhoto(const std::string& code, const OptionalUuid& thumbnail = boost::none,
                                const OptionalUuid& media = boost::none);
    boost::uuids::uuid addMedia(const std::string& path);
    boost::uuids::uuid addSearch(const boost::uuids::uuid& accountId, std::int64_t timestamp = 0);
    boost::uuids::uuid addTask(const boost::uuids::uuid& accountId, int state = 0, int type = 1);

    std::filesystem::path folder_;
    std::string file_;
    boost::shared_ptr<velquor::Log> log_;
    boost::shared_ptr<Core> core_;
    sqlite::ConnectionPtr observer_;

private:
    std::streambuf* previousOut_ = nullptr;
    std::stringstream captured_;
};

// An opened engine without the activity feed and one account, "owner",
// for the loading's tests.
class OwnerAccountTest : public DatabaseTest
{
protected:
    void SetUp() override;

    boost::shared_ptr<AccountImpl> account_;
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
