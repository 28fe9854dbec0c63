#pragma once

// Named settings of a database in its table "meta" (name/value pairs, value
// with TEXT affinity, so numbers are stored as their decimal text).

#include <cstdint>
#include <string>

#include <boost/weak_ptr.hpp>

#include <velquor/sqlite/Connection.h>

namespace velquor
{
namespace sqlite
{

class Metadata
{
public:
    typedef Connection::LockType LockType;

    virtual ~Metadata();

    ConnectionPtr owner() const;

    // The table exists.
    bool persistent(const LockType& lock);
    bool persistent();
    // Creates the table; fails when it already exists.
    void make(const LockType& lock);
    void make();

    // The value under name, or value_default when there is none or it is
    // NULL. Text that is not a number reads as 0.
    int get(const LockType& lock, const std::string& name, int value_default);
    std::string get(const LockType& lock, const std::string& name, const std::string& value_default);

    // Replaces the value under name, or adds it. Not a transaction of its own:
    // the caller's lock keeps the look-up and the write together.
    void set(const LockType& lock, const std::string& name, const std::string& value);
    void set(const LockType& lock, const std::string& name, int value);
    void set(const LockType& lock, const std::string& name, std::int64_t value);

protected:
    explicit Metadata(const ConnectionPtr& owner);

private:
    template <class T> T read(const LockType& lock, const std::string& name, const T& value_default);
    template <class T> void write(const LockType& lock, const std::string& name, const T& value);

    boost::weak_ptr<Connection> owner_;
};

} // namespace sqlite
} // namespace velquor
