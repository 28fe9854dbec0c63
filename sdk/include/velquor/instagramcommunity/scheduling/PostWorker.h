#pragma once

// Publishes one publication of a scheduled post. The scheduler makes a fresh
// worker for every try and calls MakePublication once; the worker only reads
// the records.

#include <string>

#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/PublishingSettings.h>
#include <velquor/instagramcommunity/scheduling/PreparedCopy.h>

namespace velquor
{
class AsyncContext;
class Log;

namespace http
{
class HttpRequestPerform;
} // namespace http

namespace instagramcommunity
{

class Account;
class WorkerServices;
class PostImpl;
class PublicationImpl;

// What one try came to; zero codes mean success. The worker stores none of
// it: the scheduler writes the post's state.
struct PublicationOutcome
{
    boost::system::error_code internal;
    boost::system::error_code instagram;
    // The feed post's address once published; empty otherwise.
    std::string link;
    // The stored copy's facts when this try had to check a copy whose record
    // knew none (stored by an older build), so later tries need not.
    boost::optional<PreparedCopy> checkedCopy = boost::none;
};

// All a worker gets of the engine: its main thread, its log and request
// performers. No database: only the scheduler stores what a try came to.
struct PostWorkerServices
{
    typedef boost::function<boost::shared_ptr<http::HttpRequestPerform>(const boost::shared_ptr<Account>&)>
        PerformerFactory;

    // Where the conversation's steps run; once it is gone or disposing, the
    // steps are dropped and nobody is told.
    boost::weak_ptr<AsyncContext> executor;
    boost::shared_ptr<velquor::Log> log;
    // The account's own performer, else a plain one; null once the engine is gone.
    PerformerFactory performer;
    // What the requests send that Instagram's web application fixes.
    PublishingSettings publishing;
    // Where the requests go.
    instagram::SiteAddress site = instagram::SiteAddress::defaults();

    // The engine's own, its main thread held weakly.
    static PostWorkerServices of(const boost::shared_ptr<WorkerServices>& core);
};

class PostWorker
{
public:
    typedef boost::function<void(const boost::shared_ptr<PublicationImpl>&, const PublicationOutcome&)>
        Callback;

    // The worker holds the account weakly.
    static boost::shared_ptr<PostWorker> Create(const PostWorkerServices& services,
                                                const boost::shared_ptr<Account>& account);

    // Returns at once; the callback runs once, later, on the engine main
    // thread, or at once when the photo fails its checks.
    virtual void MakePublication(const boost::shared_ptr<PublicationImpl>& publication,
                                 const boost::shared_ptr<PostImpl>& post, const Callback& callback) = 0;
    virtual ~PostWorker() = default;
};

} // namespace instagramcommunity
} // namespace velquor
