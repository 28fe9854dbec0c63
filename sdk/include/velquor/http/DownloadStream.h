#pragma once

// The stream holder of one transfer: the request options, the stream opened
// for the current URL (local file, plain HTTP or HTTPS), redirects, and the
// response status as an error code. Used by the transfer driver on its I/O
// thread; it has no lock.

#include <cstddef>
#include <string>
#include <variant>

#include <boost/enable_shared_from_this.hpp>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/http/HttpHeaders.h>
#include <velquor/http/RequestOptions.h>

#include <velquor/AsioFwd.h>

namespace velquor
{
namespace http
{

namespace detail
{
class FileStream;
class HttpStream;
class HttpSStream;
class HttpBase;
} // namespace detail

class DownloadStream : public RequestOptions
{
public:
    // Asked before a redirect is followed, with the current and the new URL;
    // false refuses it.
    typedef boost::function<bool(const std::string& from, const std::string& to)> RedirectCallback;
    typedef boost::function<void(const boost::system::error_code&)> CompletionHandler;
    typedef boost::function<void(const boost::system::error_code&, std::size_t)> ReadHandler;

    explicit DownloadStream(boost::asio::io_context& io);
    DownloadStream(boost::asio::io_context& io, const OptionsTree& options);
    ~DownloadStream();

    DownloadStream(const DownloadStream&) = delete;
    DownloadStream& operator=(const DownloadStream&) = delete;

    boost::asio::io_context& ioContext() { return io_; }

    // True when the text parses as an RFC 3986 URI reference.
    static bool isValidUrl(const std::string& url);

    // Writes "scheme", "host" (only when the URL names one), "service",
    // "target" and "original_url". A URL that does not parse leaves an empty
    // scheme, which no stream kind accepts.
    void splitUrl(const std::string& url);

    // "scheme://host:port" of the options as split last, lower case, with
    // the scheme's default port spelt out: two URLs share an origin exactly
    // when these are equal.
    std::string origin() const;

    // Closes a still-open stream and creates the one for the current
    // "scheme". False, with the stream unchanged, for a scheme other than
    // "file", "http" and "https". url is only quoted in the warning.
    bool reset(const std::string& url);

    void onRedirect(RedirectCallback callback);
    const RedirectCallback& onRedirect() const;

    // Called on the I/O thread at each socket read of a network body that
    // brought bytes; given to every stream created afterwards.
    void onReadProgress(boost::function<void()> progress);
    // Called on the I/O thread when a network request has been written and
    // its response header is awaited; given to every stream created
    // afterwards.
    void onRequestSent(boost::function<void()> sent);

    // True when the received reply is a redirect to follow (a known 3xx
    // status with a "Location" the callback accepts); url then holds the
    // "Location" value exactly as received.
    bool needRedirect(std::string& url);

    // Success for status 200; any other status as a "velquor.http" error
    // carrying it, including codes Beast does not list; 501 while no header
    // has been read. Throws std::logic_error for a file stream.
    boost::system::error_code statusAsErrorCode() const;

    // The response header fields of the current network stream once the
    // header is complete; otherwise an empty list.
    const HttpHeaders& headers() const;

    bool isOpen() const;
    // The last open of a network stream failed at the proxy, before the
    // site was reached (detail::HttpBase::failedAtProxy); false for a file.
    bool failedAtProxy() const;
    // Closes at once: the file, or the socket without a TLS close exchange.
    // Pending operations then end with an error, and an open in progress
    // does not go on to a redirect target.
    void close(boost::system::error_code& error);

    // Reads up to size body bytes of the current stream (see
    // detail::HttpBase::asyncReadSome); not_connected without a stream.
    void asyncReadSome(void* data, std::size_t size, ReadHandler handler);

    // The open of one URL, following redirects within "max_redirects" and
    // never more than kMaxRedirectHops in a row (error::too_many_redirects).
    // Create it shared with the holder (which must outlive it), the URL and
    // the completion, then call start().
    class OpenCoro : public boost::enable_shared_from_this<OpenCoro>
    {
    public:
        static constexpr unsigned kMaxRedirectHops = 20;

        OpenCoro(DownloadStream& holder, std::string url, CompletionHandler handler);

        void start() { sequence(boost::system::error_code()); }

    private:
        void sequence(const boost::system::error_code& error);
        void opened(const boost::system::error_code& error);
        void finish(const boost::system::error_code& error);
        void post(const boost::system::error_code& error);

        DownloadStream& holder_;
        std::string url_;
        CompletionHandler handler_;
        unsigned redirects_ = 0;
        // Origin of the reply that redirected, "" on the first URL.
        std::string redirectedFrom_;
        bool redirecting_ = false;
    };

private:
    enum Kind
    {
        File = 0,
        Http = 1,
        Https = 2
    };
    typedef std::variant<boost::shared_ptr<detail::FileStream>, boost::shared_ptr<detail::HttpStream>,
                         boost::shared_ptr<detail::HttpSStream>>
        Stream;

    // The current network stream, null for a file or no stream.
    detail::HttpBase* network() const;
    // Removes what must not reach another host: credentials, cookies, CSRF
    // tokens and the body.
    void forgetOriginSecrets();

    boost::asio::io_context& io_;
    Stream stream_;
    RedirectCallback redirect_;
    boost::function<void()> progress_;
    boost::function<void()> requestSent_;
    // Set by close(); an open in progress ends instead of following a
    // redirect. Cleared when an open starts.
    bool interrupted_ = false;
};

} // namespace http
} // namespace velquor
