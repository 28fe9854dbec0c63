#pragma once

// Walks the rows of a query:
//   for (auto r = st->reader(lock); !r->eof(); r->next(lock)) r->get(lock, 0, value);
// Scalar reads follow SQLite's conversions (NULL reads as 0 or empty text).
// The lock argument is checked once, by Statement::reader.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <boost/optional/optional.hpp>
#include <boost/throw_exception.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/Record.h>
#include <velquor/sqlite/SQLiteAPI.h>

namespace velquor
{
namespace sqlite
{

class DataReader
{
public:
    typedef Connection::LockType LockType;

    virtual ~DataReader();

    // True when no row is current.
    bool eof() const { return eof_; }
    // Number of result columns.
    int count() const;
    void next(const LockType& lock);

    // The text with its exact byte count, NUL bytes included; NULL gives "".
    void get(const LockType& lock, int column, std::string& value);

    // Integers, floating point, and plain objects such as UUIDs, which need a
    // BLOB of exactly their size.
    template <class T> void get(const LockType& lock, int column, T& value)
    {
        if constexpr (std::is_enum<T>::value || (std::is_integral<T>::value && sizeof(T) <= 4))
        {
            int v = 0;
            api_.get(stmt_, column, v);
            value = static_cast<T>(v);
        }
        else if constexpr (std::is_integral<T>::value)
        {
            static_assert(sizeof(T) == 8, "unsupported integer width");
            std::int64_t v = 0;
            api_.get(stmt_, column, v);
            value = static_cast<T>(v);
        }
        else if constexpr (std::is_floating_point<T>::value)
        {
            double v = 0;
            api_.get(stmt_, column, v);
            value = static_cast<T>(v);
        }
        else
        {
            static_assert(std::is_trivially_copyable<T>::value && !std::is_scalar<T>::value,
                          "get reads integers, floating point, text, optionals and plain objects");
            const void* data = nullptr;
            int size = 0;
            api_.get(stmt_, column, data, &size);
            if (data == nullptr || size != static_cast<int>(sizeof(T)))
                failObjectSize();
            std::memcpy(static_cast<void*>(&value), data, sizeof(T));
        }
    }

    // NULL empties the optional.
    template <class T> void get(const LockType& lock, int column, boost::optional<T>& value)
    {
        if (api_.is_null(stmt_, column))
        {
            value = boost::none;
            return;
        }
        T v{};
        get(lock, column, v);
        value = std::move(v);
    }

    // Column k goes to element k: a fusion vector of references (such as
    // boost::fusion::vector_tie), a std::tuple (std::tie) or an adapted
    // structure.
    template <class Record, class = typename std::enable_if<details::is_record<Record>::value>::type>
    void get(const LockType& lock, Record&& record)
    {
        constexpr int size = details::record_size<Record>();
        checkColumns(size);
        getRecord(lock, 0, record, std::make_integer_sequence<int, size>());
    }

    // Column first and the ones after it go to the listed fields, in order.
    template <class Record, int... Numbers>
    void get(const LockType& lock, int first, Record& record, fields<Numbers...>)
    {
        checkColumns(first + fields<Numbers...>::count);
        getRecord(lock, first, record, std::integer_sequence<int, Numbers...>());
    }

protected:
    DataReader(const StatementPtr& statement, sqlite3_stmt* stmt, const ConnectionPtr& owner);

private:
    void checkColumns(int needed) const;
    [[noreturn]] static void failObjectSize();

    template <class Record, int... Numbers>
    void getRecord(const LockType& lock, int first, Record& record, std::integer_sequence<int, Numbers...>)
    {
        int column = first;
        (get(lock, column++, boost::fusion::at_c<Numbers>(record)), ...);
    }

    SQLiteAPI& api_;
    // Keeps the handle below alive for as long as the reader exists.
    StatementPtr statement_;
    sqlite3_stmt* stmt_;
    boost::weak_ptr<Connection> owner_;
    bool eof_;
};

} // namespace sqlite
} // namespace velquor
