#pragma once

// The record that travels up a chain of search stages: a post, a user, a
// comment or a place (at most one of them), named text attributes and the
// row id under which a task stored it. Immutable apart from the attributes
// and the row id; shared by every stage and consumer that holds it.

#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/EnableAttribute.h>
#include <velquor/instagramcommunity/common/Attribute.h>

namespace velquor
{
namespace instagramcommunity
{

class Comment;
class RecordServices;
class Photo;
class Place;
class User;

// Nothing makes or reads one yet; results carry an empty pointer.
struct SimpleLocation
{
};

class SearchResult : public Attribute
{
public:
    static boost::shared_ptr<SearchResult> create();
    static boost::shared_ptr<SearchResult> create(const boost::shared_ptr<Photo>& photo);
    // attributes: the serialised attribute bag of a stored result.
    static boost::shared_ptr<SearchResult> create(const boost::shared_ptr<Photo>& photo,
                                                  const std::string& attributes);
    static boost::shared_ptr<SearchResult> create(const boost::shared_ptr<User>& user);
    static boost::shared_ptr<SearchResult> create(const boost::shared_ptr<User>& user,
                                                  const std::string& attributes);
    static boost::shared_ptr<SearchResult> create(const boost::shared_ptr<Comment>& comment);
    static boost::shared_ptr<SearchResult> create(const boost::shared_ptr<Place>& place);

    ~SearchResult() override;

    virtual boost::shared_ptr<Photo> photo() const = 0;
    virtual boost::shared_ptr<User> user() const = 0;
    virtual boost::shared_ptr<Comment> comment() const = 0;
    virtual boost::shared_ptr<Place> place() const = 0;
    virtual boost::shared_ptr<SimpleLocation> simpleLocation() const = 0;
    // The row id in table SearchResult; negative: not stored.
    virtual void setDatabaseId(long long id) = 0;

    // What recognises a repeated result: "<code>." for a post, "<user name>."
    // for a user ("id:<id>." for one known only by number), "<id>." for a
    // comment or a place; "" when empty.
    std::string id() const;
    // Carries no post, user, comment or place.
    bool empty() const;
};

class SearchResultImpl : public SearchResult, private EnableAttribute
{
public:
    SearchResultImpl(const boost::shared_ptr<Photo>& photo, const boost::shared_ptr<User>& user,
                     const boost::shared_ptr<Comment>& comment, const boost::shared_ptr<Place>& place,
                     const boost::weak_ptr<RecordServices>& core);
    ~SearchResultImpl() override;

    // A changed value of a stored result is written to its row at once;
    // failures are logged, never thrown.
    void attribute(const std::string& name, const std::string& value) override;
    std::string attribute(const std::string& name) const override;

    boost::shared_ptr<Photo> photo() const override;
    boost::shared_ptr<User> user() const override;
    boost::shared_ptr<Comment> comment() const override;
    boost::shared_ptr<Place> place() const override;
    boost::shared_ptr<SimpleLocation> simpleLocation() const override;
    void setDatabaseId(long long id) override;
    long long databaseId() const;

    void deserialize(const std::string& attributes);

private:
    const boost::shared_ptr<Photo> photo_;
    const boost::weak_ptr<RecordServices> core_;
    const boost::shared_ptr<User> user_;
    const boost::shared_ptr<Comment> comment_;
    const boost::shared_ptr<Place> place_;
    const boost::shared_ptr<SimpleLocation> simpleLocation_;
    long long databaseId_ = -1;
};

} // namespace instagramcommunity
} // namespace velquor
