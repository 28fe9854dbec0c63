#pragma once

// The base of an application's own SQLite database ("app.db"): one
// connection opened with the family's pragmas. The derived database creates
// the storages on it and keeps the file's schema version.

#include <chrono>
#include <initializer_list>
#include <string>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace sqlite
{
class Connection;
}
} // namespace velquor

namespace TandrelBase
{
namespace Model
{

class EmojiStorage;
class LocationStorage;

class ApplicationDatabase
{
public:
    // Opens or creates the file; throws the SQLite layer's error. A lock
    // another process holds is waited for up to busyWait (5 s unless given).
    explicit ApplicationDatabase(const std::string& path);
    ApplicationDatabase(const std::string& path, std::chrono::milliseconds busyWait);
    virtual ~ApplicationDatabase();

    virtual boost::shared_ptr<EmojiStorage> emojiStorage() const = 0;
    virtual boost::shared_ptr<LocationStorage> locationStorage() const = 0;

    // Whether a person's data is stored here: a row in a storage's table.
    virtual bool holdsRows() const;

protected:
    // Whether any of these tables (names fixed in the code) holds a row.
    bool anyRowIn(std::initializer_list<const char*> tables) const;

    boost::shared_ptr<velquor::sqlite::Connection> connection;
};

} // namespace Model
} // namespace TandrelBase
