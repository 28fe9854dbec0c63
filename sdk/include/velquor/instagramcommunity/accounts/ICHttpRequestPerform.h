#pragma once

// Where engine components get their request performers, and the debug
// performer that fakes the write requests of the actions while the engine's
// debug mode is on.

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/http/HttpRequestPerform.h>

namespace velquor
{
class AsyncContext;

namespace instagramcommunity
{

class Account;
class EngineBasics;

class ICHttpRequestPerform
{
public:
    // The account's own performer; the engine's plain one for a null
    // account, or for an account that has none of its own. Nothing is
    // cached: every call makes a new performer.
    static http::HttpRequestPerformPtr create(const boost::shared_ptr<EngineBasics>& core,
                                              const boost::shared_ptr<Account>& account);
    // The same with the engine's threads only.
    static http::HttpRequestPerformPtr createOn(const boost::shared_ptr<AsyncContext>& context,
                                                const boost::shared_ptr<Account>& account);
};

// Answers add-comment, delete-comment, friendship and like requests with
// canned successful replies on the engine main thread, logging each one;
// every other request goes to the inner performer unchanged.
class ICHttpRequestPerformActionDebug : public http::HttpRequestPerform
{
public:
    // `inner` is referred to, not owned: the caller keeps that handle alive
    // while it performs through this one.
    static http::HttpRequestPerformPtr create(const boost::shared_ptr<EngineBasics>& core,
                                              const http::HttpRequestPerformPtr& inner);

    // A faked request never answers once the Core is gone or disposing.
    void perform(const http::HttpSimpleRequest& request, Callback callback) override;
    using http::HttpRequestPerform::perform;

    // The canned reply's content for a request URL and body; empty when the
    // request is not one that is faked.
    static std::string cannedContent(const std::string& url, const std::string& content);

private:
    ICHttpRequestPerformActionDebug(const boost::shared_ptr<EngineBasics>& core,
                                    const http::HttpRequestPerformPtr& inner);

    boost::weak_ptr<EngineBasics> core_;
    const http::HttpRequestPerformPtr& inner_;
};

} // namespace instagramcommunity
} // namespace velquor
