#pragma once

// One reading of an account's activity feed: the site's start page, then the
// feed in its JSON form, handed out one entry per request of the consumer.

#include <cstdint>
#include <string>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class Comment;
class WorkerServices;
class Photo;
class User;

// One entry of an account's activity feed. Its user, comment and post are
// made as engine objects on every call.
class ActivityElement
{
public:
    virtual ~ActivityElement();

    virtual std::string id() const = 0;
    // Instagram's number for the kind: 1 a like, 2 a comment, 3 a follow.
    virtual std::uint32_t type() const = 0;
    virtual boost::shared_ptr<User> user() const = 0;
    virtual boost::shared_ptr<Comment> comment() const = 0;
    virtual boost::shared_ptr<Photo> photo() const = 0;
    // Whole seconds, rounded to the nearest.
    virtual std::int64_t timestamp() const = 0;
};

class ReceiveActivityFeed
{
public:
    // (entry, error, last): an entry comes alone, without error and with last
    // false; the end comes with an empty entry and last true, with an error
    // when the reading failed.
    typedef boost::function<void(const boost::shared_ptr<ActivityElement>&, const boost::system::error_code&,
                                 bool)>
        Callback;

    // Either argument may be empty; the reader keeps the account alive.
    static boost::shared_ptr<ReceiveActivityFeed> create(const boost::shared_ptr<WorkerServices>& core,
                                                         const boost::shared_ptr<Account>& account);

    virtual ~ReceiveActivityFeed();

    // Asks for the next report: posted to the engine main thread, at most
    // one report per call. False when the engine is gone.
    bool continueProcess(const Callback& callback);

protected:
    virtual bool continueProcessImpl(const Callback& callback) = 0;
};

} // namespace instagramcommunity
} // namespace velquor
