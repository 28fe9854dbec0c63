/*
 * Builds search hits that hold a photo, user, comment or place together with a bag of named
 * attributes. Every create() overload goes through make(), which also picks the weak services
 * handle the hit will use for storage. Setting an attribute changes memory first and then the
 * stored row, which needs a non-negative id from setDatabaseId() and services that are still
 * alive. id() and empty() keep no state of their own: they are worked out on each call from the
 * record getters that SearchResultImpl supplies.
 */
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/RecordServices.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The services come from the photo if there is one, otherwise from the user. With only a comment
// or a place, or with nothing, the handle stays empty, its lock() yields null, and attribute()
// then works in memory alone.
boost::shared_ptr<SearchResultImpl> make(const boost::shared_ptr<Photo>& photo,
                                         const boost::shared_ptr<User>& user,
                                         const boost::shared_ptr<Comment>& comment,
                                         const boost::shared_ptr<Place>& place)
{
    boost::weak_ptr<RecordServices> core;
    if (photo)
        core = photo->services();
    else if (user)
        core = user->services();
    return boost::make_shared<SearchResultImpl>(photo, user, comment, place, core);
}

} // namespace

SearchAsyncBase::~SearchAsyncBase() = default;

// --- SearchResult ------------------------------------------------------------------

boost::shared_ptr<SearchResult> SearchResult::create()
{
    return make(nullptr, nullptr, nullptr, nullptr);
}

boost::shared_ptr<SearchResult> SearchResult::create(const boost::shared_ptr<Photo>& photo)
{
    return make(photo, nullptr, nullptr, nullptr);
}

boost::shared_ptr<SearchResult> SearchResult::create(const boost::shared_ptr<Photo>& photo,
                                                     const std::string& attributes)
{
    const auto result = make(photo, nullptr, nullptr, nullptr);
    // Fills the bag directly instead of going through attribute(), so restoring saved text causes
    // no database update. It happens before the caller sees the result.
    result->deserialize(attributes);
    return result;
}

boost::shared_ptr<SearchResult> SearchResult::create(const boost::shared_ptr<User>& user)
{
    return make(nullptr, user, nullptr, nullptr);
}

boost::shared_ptr<SearchResult> SearchResult::create(const boost::shared_ptr<User>& user,
                                                     const std::string& attributes)
{
    const auto result = make(nullptr, user, nullptr, nullptr);
    result->deserialize(attributes);
    return result;
}

boost::shared_ptr<SearchResult> SearchResult::create(const boost::shared_ptr<Comment>& comment)
{
    return make(nullptr, nullptr, comment, nullptr);
}

boost::shared_ptr<SearchResult> SearchResult::create(const boost::shared_ptr<Place>& place)
{
    return make(nullptr, nullptr, nullptr, place);
}

SearchResult::~SearchResult() = default;

// Joins one part per held record, each closed by a dot, in the fixed order photo, user, comment,
// place. A photo with code "abc" and a user named "bob" give "abc.bob."; a result without records
// gives an empty string.
std::string SearchResult::id() const
{
    std::string id;
    if (const auto p = photo())
        id += p->code() + ".";
    if (const auto u = user())
    {
        // A user known only by number would otherwise be "." like every
        // other such user, and dropped as a repeat.
        const std::string name = u->userName();
        // With an empty name and the user id "42" the part is "id:42."; with the name "bob" it is
        // "bob." whatever the id.
        id += name.empty() && !u->userId().empty() ? "id:" + u->userId() + "." : name + ".";
    }
    if (const auto c = comment())
        id += c->id() + ".";
    if (const auto p = place())
        id += p->id() + ".";
    return id;
}

bool SearchResult::empty() const
{
    return !photo() && !user() && !comment() && !place();
}

// --- SearchResultImpl --------------------------------------------------------------

SearchResultImpl::SearchResultImpl(const boost::shared_ptr<Photo>& photo, const boost::shared_ptr<User>& user,
                                   const boost::shared_ptr<Comment>& comment,
                                   const boost::shared_ptr<Place>& place,
                                   const boost::weak_ptr<RecordServices>& core)
    : photo_(photo), core_(core), user_(user), comment_(comment), place_(place)
{
}

SearchResultImpl::~SearchResultImpl() = default;

void SearchResultImpl::attribute(const std::string& name, const std::string& value)
{
    // An unchanged value ends here, which saves a database write.
    if (getAttribute(name) == value)
        return;
    setAttribute(name, value);
    // A negative id means there is no row to update yet. The value stays in the bag, and
    // setDatabaseId() does not write it later by itself.
    if (databaseId_ < 0)
        return;
    // The locked pointer keeps the services alive for both the update and the error log below.
    const boost::shared_ptr<RecordServices> core = core_.lock();
    if (!core)
        return;
    try
    {
        // The whole bag is written, not just the changed pair, because the row stores it as one
        // serialized text.
        core->database().updateSearchResult(databaseId_, serializeAttributes());
    }
    catch (...)
    {
        // The value stays in memory; the row keeps its previous bag.
        core->log()->write(LogLevel::Error, "SearchResult",
                           boost::current_exception_diagnostic_information());
    }
}

std::string SearchResultImpl::attribute(const std::string& name) const
{
    return getAttribute(name);
}

boost::shared_ptr<Photo> SearchResultImpl::photo() const
{
    return photo_;
}

boost::shared_ptr<User> SearchResultImpl::user() const
{
    return user_;
}

boost::shared_ptr<Comment> SearchResultImpl::comment() const
{
    return comment_;
}

boost::shared_ptr<Place> SearchResultImpl::place() const
{
    return place_;
}

boost::shared_ptr<SimpleLocation> SearchResultImpl::simpleLocation() const
{
    return simpleLocation_;
}

void SearchResultImpl::setDatabaseId(long long id)
{
    databaseId_ = id;
}

long long SearchResultImpl::databaseId() const
{
    return databaseId_;
}

void SearchResultImpl::deserialize(const std::string& attributes)
{
    deserializeAttributes(attributes);
}

} // namespace instagramcommunity
} // namespace velquor
