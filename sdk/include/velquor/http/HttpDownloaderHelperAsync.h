#pragma once

// One request on the I/O thread of an HTTP application context, reported to
// a completion callback; the caller then reads the response from the object.
// Also the output stream that collects a response body in memory.

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include <boost/beast/http/verb.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpHeaders.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/http/OutputStream.h>

namespace velquor
{

// Collects a response body in memory: appends what is written to a shared
// string stream (without one it takes every byte and keeps nothing), or to a
// string of its own that take() moves out. A body may not grow past the
// limit: a page, unlike a file, has to fit in memory.
class StringOutputStream : public OutputStream
{
public:
    static constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

    explicit StringOutputStream(boost::shared_ptr<std::stringstream> buffer, std::uint64_t limit = kNoLimit);
    // Collects into its own string.
    explicit StringOutputStream(std::uint64_t limit = kNoLimit);

    // Returns size. Throws boost::system::system_error with
    // http::error::body_too_large, keeping nothing of this piece, when the
    // bytes written since the last clear() would pass the limit.
    unsigned int write(unsigned int size, const char* data) override;
    // Nothing to release: the buffer belongs to whoever shares it.
    void close() override;
    void flush() override;

    // Applies to what is written from now on, together with what was kept.
    void limit(std::uint64_t bytes) { limit_ = bytes; }
    // Room in the own string for this many bytes in all, never past the
    // limit nor kMostReserved: a body announced with its length is then
    // written without a copy on the way.
    void reserve(std::uint64_t bytes);

    static constexpr std::uint64_t kMostReserved = 8 * 1024 * 1024;
    // Forgets what was collected: the own string is emptied, a shared
    // stream is left as it is.
    void clear();
    // The own string, moved out; the stream is empty afterwards.
    std::string take();

private:
    boost::shared_ptr<std::stringstream> buffer_;
    bool own_ = false;
    std::string text_;
    std::uint64_t limit_;
    std::uint64_t written_ = 0;
};

namespace http
{

class HttpApplicationContext;

// The transfer's event binding holds the object until the transfer has
// finished, so a caller may drop it right after DownloadPage. The context
// must outlive it. One request per object: DownloadPage is called once.
//
// DownloadPage runs on the caller's thread; the callback runs on the
// context's I/O thread, and the getters are valid from the callback on.
//
// success is true when the whole body arrived, whatever the status: the
// status is in GetHttpError() (success for 200) and must be inspected.
class HttpDownloaderHelperAsync : public boost::enable_shared_from_this<HttpDownloaderHelperAsync>
{
public:
    typedef boost::function<void(boost::shared_ptr<HttpDownloaderHelperAsync> helper, bool success)> Callback;

    static boost::shared_ptr<HttpDownloaderHelperAsync> create(HttpApplicationContext& context);
    virtual ~HttpDownloaderHelperAsync();

    HttpDownloaderHelperAsync(const HttpDownloaderHelperAsync&) = delete;
    HttpDownloaderHelperAsync& operator=(const HttpDownloaderHelperAsync&) = delete;

    // Headers: the context's common headers, a "Cookie" header for cookies
    // with the session's cookies for the URL's host joined in, then the
    // call's headers on top. Throws boost::bad_weak_ptr when the object is
    // not owned by a shared pointer, std::logic_error for a reserved header.
    void DownloadPage(Callback callback, const std::string& url, const HttpCookies& cookies,
                      const HttpHeaders& headers, boost::beast::http::verb verb, const std::string& body);
    // HEAD when head is true, else GET; no body.
    void DownloadPage(Callback callback, const std::string& url, const HttpCookies& cookies,
                      const HttpHeaders& headers, bool head);
    void DownloadPage(Callback callback, const std::string& url, const HttpCookies& cookies, bool head);
    void DownloadPage(Callback callback, const std::string& url, bool head);
    void DownloadPage(Callback callback, const HttpSimpleRequest& request);
    void DownloadPage(const HttpSimpleRequest& request, Callback callback);

    const HttpHeaders& GetHeaders() const;
    const std::string& GetContent() const;
    const HttpCookies& GetCookies() const;
    // The URL given to DownloadPage; redirects do not change it.
    const std::string& GetUrl() const;
    // How the transfer ended: success when the whole body arrived.
    boost::system::error_code GetLastError() const;
    // The status of the response as a "velquor.http" error (success for
    // 200), or the failure of the open.
    boost::system::error_code GetHttpError() const;
    // error is GetLastError(), httpError is GetHttpError().
    HttpSimpleResponse GetResponse() const;

protected:
    explicit HttpDownloaderHelperAsync(HttpApplicationContext& context);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace http
} // namespace velquor
