#pragma once

// What the sources that page through the site's replies share: a run that
// resumes where it left off (a stackless coroutine), one step per request
// on the engine main thread, one report per step, one request to the site
// at a time, and the end of the run (its last report, after which the
// source refuses further requests until restarted). A source whose account
// is being removed ends with general error 4; a step that throws ends the
// run with general error 1.

#include <string>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>

namespace boost
{
namespace asio
{
class coroutine;
} // namespace asio
} // namespace boost

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;

class SearchPagedAsync : public boost::enable_shared_from_this<SearchPagedAsync>, public SearchAsyncBase
{
public:
    ~SearchPagedAsync() override;

protected:
    SearchPagedAsync(const boost::shared_ptr<WorkerServices>& core,
                     const boost::shared_ptr<Account>& account);

    // A fresh run; subclasses forget their cursors too.
    void restartImpl() override;
    // Posts the next step to the engine main thread; false once the run
    // ended or the engine is gone.
    bool continueProcessImpl(const Callback& callback) override;

    // One step of the run, on the engine main thread: it reports through
    // the callback, ends the run with finish, or sends the request and
    // continues when the reply is in.
    virtual void run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback) = 0;
    // Logs a step that threw, with the exception's diagnostic text.
    virtual void stepFailed(const WorkerServices& core, const std::string& diagnostic) = 0;

    // Releases the run, then gives the last report.
    void finish(const Callback& callback, const boost::system::error_code& error);
    // Sends request_ with the account's session; the reply lands in
    // response_ and the run goes on.
    void send(const boost::shared_ptr<WorkerServices>& core, const Callback& callback);
    // Runs the next step now, on this thread.
    void process(const Callback& callback);
    bool running() const { return coroutine_ != nullptr; }

    template <class Source> boost::shared_ptr<Source> self()
    {
        return boost::static_pointer_cast<Source>(shared_from_this());
    }

    const boost::weak_ptr<WorkerServices> core_;
    const boost::shared_ptr<Account> account_;
    boost::shared_ptr<boost::asio::coroutine> coroutine_;
    http::HttpSimpleRequest request_;
    http::HttpSimpleResponse response_;
};

} // namespace instagramcommunity
} // namespace velquor
