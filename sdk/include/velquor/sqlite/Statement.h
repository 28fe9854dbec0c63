#pragma once

// One prepared statement of a Connection. Bound values keep their meaning
// until rebound; strings, plain objects and records given by constant
// reference are bound in place and must outlive the statement's run.

#include <cstdint>
#include <string>
#include <type_traits>

#include <boost/enable_shared_from_this.hpp>
#include <boost/optional/optional.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Record.h>
#include <velquor/sqlite/SQLiteAPI.h>

namespace velquor
{
namespace sqlite
{

class Statement : public boost::enable_shared_from_this<Statement>
{
public:
    typedef Connection::LockType LockType;

    virtual ~Statement();

    // The SQL as prepared; no lock needed.
    std::string text() const;
    // Number of parameters; no lock needed.
    int count() const;

    ConnectionPtr owner() const;
    void checkLock(const LockType& lock) const;
    static void checkLock(const LockType& lock, const ConnectionPtr& owner);

    // Text bound in place: the string must stay unchanged until the
    // statement has run or been rebound.
    void bind(const LockType& lock, int index, const std::string& value);
    // Text copied by SQLite.
    void bind(const LockType& lock, int index, std::string&& value);
    // Text up to the terminating NUL, bound in place.
    void bind(const LockType& lock, int index, const char* value);
    // NULL.
    void bind(const LockType& lock, int index);

    // Integers (up to 32 bits and enumerations as int, 64-bit ones keeping
    // their bit pattern), floating point, and plain objects such as UUIDs as
    // BLOBs of their bytes, bound in place.
    template <class T> void bind(const LockType& lock, int index, const T& value)
    {
        checkLock(lock);
        bindValue(index, value);
    }

    void bind(const LockType& lock, int index, boost::none_t) { bind(lock, index); }

    // An empty optional is NULL.
    template <class T> void bind(const LockType& lock, int index, const boost::optional<T>& value)
    {
        if (value)
            bind(lock, index, *value);
        else
            bind(lock, index);
    }

    // Element k of the record goes to parameter k.
    template <class Record, class = typename std::enable_if<details::is_record<Record>::value>::type>
    void bind(const LockType& lock, const Record& record)
    {
        constexpr int size = details::record_size<Record>();
        checkParameters(size);
        bindRecord(lock, 0, record, std::make_integer_sequence<int, size>());
    }

    // The listed fields, in the listed order, go to parameter first and the
    // ones after it.
    template <class Record, int... Numbers>
    void bind(const LockType& lock, int first, const Record& record, fields<Numbers...>)
    {
        checkParameters(first + fields<Numbers...>::count);
        bindRecord(lock, first, record, std::integer_sequence<int, Numbers...>());
    }

    // Bound values stay.
    void reset(const LockType& lock);
    // The SQL with the bound values filled in.
    std::string expanded_text(const LockType& lock);
    // Runs a statement that gives no rows; returns the connection's changes.
    int execute(const LockType& lock);
    // Runs a query; the first row, if any, is current. The reader keeps the
    // statement alive.
    DataReaderPtr reader(const LockType& lock);

protected:
    Statement(const ConnectionPtr& owner, sqlite3* db, const std::string& sql);

private:
    void checkParameters(int needed) const;

    template <class Record, int... Numbers>
    void bindRecord(const LockType& lock, int first, const Record& record,
                    std::integer_sequence<int, Numbers...>)
    {
        int index = first;
        (bind(lock, index++, boost::fusion::at_c<Numbers>(record)), ...);
    }

    template <class T> void bindValue(int index, const T& value)
    {
        if constexpr (std::is_enum<T>::value || (std::is_integral<T>::value && sizeof(T) <= 4))
        {
            api_.bind(stmt_, index, static_cast<int>(value));
        }
        else if constexpr (std::is_integral<T>::value)
        {
            static_assert(sizeof(T) == 8, "unsupported integer width");
            api_.bind(stmt_, index, static_cast<std::int64_t>(value));
        }
        else if constexpr (std::is_floating_point<T>::value)
        {
            api_.bind(stmt_, index, static_cast<double>(value));
        }
        else if constexpr (std::is_convertible<T, const char*>::value)
        {
            api_.bind(stmt_, index, static_cast<const char*>(value), -1, false);
        }
        else
        {
            static_assert(std::is_trivially_copyable<T>::value && !std::is_scalar<T>::value,
                          "bind takes integers, floating point, text, optionals and plain objects");
            api_.bind(stmt_, index, static_cast<const void*>(&value), static_cast<int>(sizeof(T)), false);
        }
    }

    SQLiteAPI& api_;
    boost::weak_ptr<Connection> owner_;
    sqlite3_stmt* stmt_;
    // The owner's identity, for lock checks; never used to reach a dead one.
    Connection* connection_;
};

} // namespace sqlite
} // namespace velquor
