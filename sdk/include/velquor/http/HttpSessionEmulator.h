#pragma once

// Session emulators make independent requests behave like one browser
// session: before a request goes out the session adds what it knows (cookies,
// for richer sessions headers too), and after a response arrives it records
// what the response set.
//
// The standard emulator (create()) is a lock decorator around a cookie
// emulator with one jar per host; it may be shared by every request of a
// context and called from any thread.

#include <map>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include <boost/shared_ptr.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpSimpleRequest.h>

namespace velquor
{
namespace http
{

class HttpSessionEmulator
{
public:
    virtual ~HttpSessionEmulator() = 0;

    // A lock decorator around a cookie emulator seeded with a copy of jars
    // (host to cookies).
    static boost::shared_ptr<HttpSessionEmulator> create();
    static boost::shared_ptr<HttpSessionEmulator> create(const std::map<std::string, HttpCookies>& jars);

    // Records what the response sets.
    void processResponse(const HttpSimpleResponse& response);
    // The same for the response to `sent`, the request as updateRequest
    // left it (its body need not be there).
    void processResponseTo(const HttpSimpleRequest& sent, const HttpSimpleResponse& response);
    // Adds what the session knows to an outgoing request.
    void updateRequest(HttpSimpleRequest& request);
    // Forgets everything.
    void reset();
    // True: follow the redirect whose response headers these are.
    bool processRedirect(const HttpHeaders& headers);
    // processResponse for a response known only by its URL and headers.
    void processHeaders(const std::string& url, const HttpHeaders& headers);
    // Joins the session's cookies for the URL into the header list.
    void updateHeaders(const std::string& url, HttpHeaders& headers);

    // An independent copy: later changes to one are not seen by the other.
    virtual boost::shared_ptr<HttpSessionEmulator> clone() const = 0;

protected:
    virtual void processResponseImpl(const HttpSimpleResponse& response) = 0;
    // processResponseImpl unless the emulator judges a response by its request.
    virtual void processResponseToImpl(const HttpSimpleRequest& sent, const HttpSimpleResponse& response);
    // Inside a lock decorator this runs under a shared lock, so it must only
    // read the session.
    virtual void updateRequestImpl(HttpSimpleRequest& request) = 0;
    virtual void resetImpl() = 0;
    virtual bool processRedirectImpl(const HttpHeaders& headers);
    // Passes a response record holding only the URL and the headers (no
    // cookies) to processResponseImpl.
    virtual void processHeadersImpl(const std::string& url, const HttpHeaders& headers);
    // Runs updateRequestImpl on a bare GET record for the URL and keeps only
    // the cookies it gained, joined into the "Cookie" header.
    virtual void updateHeadersImpl(const std::string& url, HttpHeaders& headers);
};

typedef boost::shared_ptr<HttpSessionEmulator> HttpSessionEmulatorPtr;

// One cookie jar per host. No lock of its own.
//
// The key is the URL's host as written: plain and TLS URLs of a host, and
// its ports, share a jar; "a.example" and "www.a.example" do not. Cookie
// attributes play no part: a cookie stays until a response replaces or
// deletes it, or reset() clears everything.
class HttpSessionEmulatorCookies : public HttpSessionEmulator
{
public:
    typedef std::unordered_map<std::string, HttpCookies> Jars;

    HttpSessionEmulatorCookies() = default;
    explicit HttpSessionEmulatorCookies(const std::map<std::string, HttpCookies>& jars);

    // The host part of the URL exactly as written (no port, no user
    // information, case kept); "" when the URL does not parse or has no host.
    static std::string getHost(const std::string& url);

    boost::shared_ptr<HttpSessionEmulator> clone() const override;

protected:
    // The response's cookies replace same-named cookies of the host's jar
    // (created when missing). A "Set-Cookie" header with an empty value
    // removes that cookie from the jar unless the response's cookies set it.
    void processResponseImpl(const HttpSimpleResponse& response) override;
    // The host's jar wins over the request's own cookies of the same name; a
    // host without a jar leaves the request as it is.
    void updateRequestImpl(HttpSimpleRequest& request) override;
    void resetImpl() override;

private:
    Jars jars_;
};

// Serialises access to another emulator: changes (processResponse, reset)
// hold the lock exclusively, reads (updateRequest, clone) share it.
// processRedirect answers true without asking the wrapped emulator.
class HttpSessionEmulatorLock : public HttpSessionEmulator
{
public:
    explicit HttpSessionEmulatorLock(boost::shared_ptr<HttpSessionEmulator> emulator);

    // A new decorator with its own lock around a clone of the wrapped
    // emulator.
    boost::shared_ptr<HttpSessionEmulator> clone() const override;

protected:
    void processResponseImpl(const HttpSimpleResponse& response) override;
    void processResponseToImpl(const HttpSimpleRequest& sent, const HttpSimpleResponse& response) override;
    void updateRequestImpl(HttpSimpleRequest& request) override;
    void resetImpl() override;

private:
    mutable std::shared_mutex mutex_;
    boost::shared_ptr<HttpSessionEmulator> emulator_;
};

// For callers whose emulator may be empty: the list after the emulator's
// updateHeaders, or unchanged without an emulator.
HttpHeaders HttpSessionUpdateHeaders(const HttpSessionEmulatorPtr& emulator, const std::string& url,
                                     HttpHeaders headers);
// The emulator's processHeaders; nothing without an emulator.
void HttpSessionProcessHeaders(const HttpSessionEmulatorPtr& emulator, const std::string& url,
                               const HttpHeaders& headers);

} // namespace http
} // namespace velquor
