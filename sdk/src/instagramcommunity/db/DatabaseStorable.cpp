/*
 * Holds the optional database id of an object; empty means no id has been set. The public
 * accessors all go through the two databaseIdImpl overloads, while the constructors set the member
 * directly.
 */
#include <velquor/instagramcommunity/db/DatabaseStorable.h>

namespace velquor
{
namespace instagramcommunity
{

DatabaseStorable::DatabaseStorable(const boost::uuids::uuid& id) : databaseId_(id) {}

DatabaseStorable::DatabaseStorable(const boost::optional<boost::uuids::uuid>& id) : databaseId_(id) {}

DatabaseStorable::~DatabaseStorable() = default;

const boost::optional<boost::uuids::uuid>& DatabaseStorable::databaseId() const
{
    return databaseIdImpl();
}

bool DatabaseStorable::hasDatabaseId() const
{
    return static_cast<bool>(databaseIdImpl());
}

void DatabaseStorable::databaseId(const boost::uuids::uuid& id)
{
    databaseIdImpl(boost::optional<boost::uuids::uuid>(id));
}

void DatabaseStorable::databaseId(const boost::optional<boost::uuids::uuid>& id)
{
    databaseIdImpl(id);
}

void DatabaseStorable::resetDatabaseId()
{
    databaseIdImpl(boost::none);
}

// Returns a reference to the member itself, so a caller who keeps it sees later changes and must
// not outlive the object.
const boost::optional<boost::uuids::uuid>& DatabaseStorable::databaseIdImpl() const
{
    return databaseId_;
}

void DatabaseStorable::databaseIdImpl(const boost::optional<boost::uuids::uuid>& id)
{
    databaseId_ = id;
}

} // namespace instagramcommunity
} // namespace velquor
