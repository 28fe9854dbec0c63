#pragma once

// Base of the engine objects kept as rows of the uuid-keyed tables of the
// engine database. The id is absent until the first write, which returns the
// id the object keeps from then on.

#include <boost/optional/optional.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagramcommunity
{

class DatabaseStorable
{
public:
    explicit DatabaseStorable(const boost::uuids::uuid& id);
    explicit DatabaseStorable(const boost::optional<boost::uuids::uuid>& id = boost::none);
    virtual ~DatabaseStorable();

    // Every public operation goes through the two virtual ones, so a wrapper
    // that forwards them shares its wrapped object's id. Not locked: the owner
    // keeps reads and writes on one thread at a time.
    const boost::optional<boost::uuids::uuid>& databaseId() const;
    bool hasDatabaseId() const;
    void databaseId(const boost::uuids::uuid& id);
    void databaseId(const boost::optional<boost::uuids::uuid>& id);
    // The next write then inserts a new row.
    void resetDatabaseId();

protected:
    virtual const boost::optional<boost::uuids::uuid>& databaseIdImpl() const;
    virtual void databaseIdImpl(const boost::optional<boost::uuids::uuid>& id);

private:
    boost::optional<boost::uuids::uuid> databaseId_;
};

} // namespace instagramcommunity
} // namespace velquor
