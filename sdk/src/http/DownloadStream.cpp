/*
 * Opens a file, http or https address as one readable stream and follows redirects on the way. An
 * open splits the URL into the options tree, builds the stream that fits the scheme and starts it;
 * when the reply header is in, it either closes that stream and goes round again with the new
 * address, or hands the caller the HTTP status as an error code. The options tree carries the
 * current address between these steps, so their order matters. The interrupted_ flag lets a
 * close() stop an open that is between two hops. Reads then go to whichever stream the last round
 * built.
 */
#include "velquor/http/DownloadStream.h"

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>

#include <uriparser/Uri.h>

#include <velquor/ZqLog.h>
#include <velquor/http/HttpErrors.h>

#include "details/FileStream.h"
#include "details/HttpSStream.h"
#include "details/HttpStream.h"

namespace velquor
{
namespace http
{

namespace
{

// The port is empty when the URL names none; target is the path with its query, and a fragment is
// left out.
struct UrlParts
{
    std::string scheme;
    std::string host;
    std::string port;
    std::string target;
};

std::string text(const UriTextRangeA& range)
{
    // A part missing from the URL has null pointers in its range and comes out as an empty string.
    if (!range.first || !range.afterLast)
        return std::string();
    return std::string(range.first, range.afterLast);
}

// Returns false and leaves parts untouched when the URL does not parse; with null parts it only
// checks the syntax.
bool parseUrl(const std::string& url, UrlParts* parts)
{
    UriUriA uri;
    const char* errorPos = nullptr;
    if (uriParseSingleUriExA(&uri, url.data(), url.data() + url.size(), &errorPos) != URI_SUCCESS)
        return false;
    if (parts)
    {
        parts->scheme = text(uri.scheme);
        parts->host = text(uri.hostText);
        parts->port = text(uri.portText);
        std::string path;
        if (uri.pathHead)
        {
            // Segments joined again; an authority or an absolute path puts a
            // "/" in front.
            if (uri.hostText.first || uri.absolutePath)
                path = "/";
            for (const UriPathSegmentA* segment = uri.pathHead; segment; segment = segment->next)
            {
                if (segment != uri.pathHead)
                    path += '/';
                path += text(segment->text);
            }
        }
        else if (uri.absolutePath)
        {
            path = "/";
        }
        const std::string query = text(uri.query);
        if (!query.empty())
            path += "?" + query;
        parts->target = path.empty() ? "/" : path;
    }
    // text() made copies, so parts no longer depends on uri once its members are freed.
    uriFreeUriMembersA(&uri);
    return true;
}

// The result refers to storage, so it lasts only as long as the caller's string.
const std::string& originalUrl(const OptionsTree& options, std::string& storage)
{
    storage = options.get<std::string>("original_url", "(undefined)");
    return storage;
}

bool isNetworkScheme(const std::string& scheme)
{
    return boost::algorithm::iequals(scheme, "http") || boost::algorithm::iequals(scheme, "https");
}

// Names the headers that must not follow a redirect to another origin; a name merely containing
// "csrf", such as X-CSRF-Token, counts too.
bool isOriginSecret(const std::string& header)
{
    return boost::algorithm::iequals(header, "cookie") ||
           boost::algorithm::iequals(header, "authorization") ||
           boost::algorithm::iequals(header, "proxy-authorization") ||
           boost::algorithm::icontains(header, "csrf");
}

} // namespace

DownloadStream::DownloadStream(boost::asio::io_context& io) : io_(io) {}

DownloadStream::DownloadStream(boost::asio::io_context& io, const OptionsTree& options)
    : RequestOptions(options), io_(io)
{
}

DownloadStream::~DownloadStream() = default;

bool DownloadStream::isValidUrl(const std::string& url)
{
    return parseUrl(url, nullptr);
}

void DownloadStream::splitUrl(const std::string& url)
{
    OptionsTree& tree = options();
    UrlParts parts;
    // An address that does not parse leaves an empty scheme, so the open fails instead of going on
    // with the scheme of the former URL.
    if (!parseUrl(url, &parts))
        parts = UrlParts{std::string(), std::string(), std::string(), "/"};
    tree.put("scheme", parts.scheme);
    if (!parts.host.empty())
        tree.put("host", parts.host);
    tree.put("service", parts.port.empty() ? parts.scheme : parts.port);
    tree.put("target", parts.target);
    tree.put("original_url", url);
}

std::string DownloadStream::origin() const
{
    const OptionsTree& tree = options();
    const std::string scheme = boost::algorithm::to_lower_copy(tree.get<std::string>("scheme", ""));
    std::string port = boost::algorithm::to_lower_copy(tree.get<std::string>("service", ""));
    if (port == "http")
        port = "80";
    else if (port == "https")
        port = "443";
    else if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos)
    {
        // "080" and "80" name the same port.
        const std::size_t digit = port.find_first_not_of('0');
        // A port of zeros only has no other digit to start from and becomes "0".
        port = digit == std::string::npos ? "0" : port.substr(digit);
    }
    return scheme + "://" + boost::algorithm::to_lower_copy(tree.get<std::string>("host", "")) + ":" + port;
}

// Reads the scheme option, so splitUrl() has to run first. False means an unsupported scheme, and
// stream_ then still holds the previous stream.
bool DownloadStream::reset(const std::string& url)
{
    if (isOpen())
    {
        std::string original;
        zq_log_warning.print_record_header(*zq_log_warning.stream)
            << "[http] expected closed stream, original = " << originalUrl(options(), original)
            << ", new = " << url << std::endl;
        boost::system::error_code error;
        close(error);
        if (error)
            zq_log_warning.print_record_header(*zq_log_warning.stream)
                << "[http] close error = " << error.category().name() << ":" << error.value() << std::endl;
    }

    const std::string scheme = options().get<std::string>("scheme", "");
    if (boost::algorithm::iequals(scheme, "file"))
        stream_ = boost::make_shared<detail::FileStream>(io_);
    else if (boost::algorithm::iequals(scheme, "http"))
        stream_ = boost::make_shared<detail::HttpStream>(io_, *this);
    else if (boost::algorithm::iequals(scheme, "https"))
        stream_ = boost::make_shared<detail::HttpSStream>(io_, *this);
    else
        return false;
    // Each hop builds a new stream, so the callbacks kept in this object are handed over again; a
    // file stream takes none.
    if (detail::HttpBase* stream = network())
    {
        stream->onReadProgress(progress_);
        stream->onRequestSent(requestSent_);
    }
    return true;
}

void DownloadStream::onRedirect(RedirectCallback callback)
{
    redirect_ = std::move(callback);
}

const DownloadStream::RedirectCallback& DownloadStream::onRedirect() const
{
    return redirect_;
}

void DownloadStream::onReadProgress(boost::function<void()> progress)
{
    // Kept as well as forwarded: the callback may be set before a stream exists, and reset()
    // passes it on to later ones.
    progress_ = std::move(progress);
    if (detail::HttpBase* stream = network())
        stream->onReadProgress(progress_);
}

void DownloadStream::onRequestSent(boost::function<void()> sent)
{
    requestSent_ = std::move(sent);
    if (detail::HttpBase* stream = network())
        stream->onRequestSent(requestSent_);
}

// Gives a borrowed pointer, null for a file stream. Do not keep it across reset(), which replaces
// the stream.
detail::HttpBase* DownloadStream::network() const
{
    switch (stream_.index())
    {
    case Http:
        return std::get<Http>(stream_).get();
    case Https:
        return std::get<Https>(stream_).get();
    default:
        return nullptr;
    }
}

// On entry url is the address just opened; on a redirect with a Location it is overwritten with
// the new one, even if the callback then refuses it.
bool DownloadStream::needRedirect(std::string& url)
{
    detail::HttpBase* stream = network();
    if (!stream || !stream->headerDone())
        return false;

    namespace beast_http = boost::beast::http;
    // A number Beast does not list becomes unknown and is not followed. 304 does belong to the
    // redirection class, but without a Location it ends in the false return below.
    const beast_http::status status = beast_http::int_to_status(stream->status());
    if (status == beast_http::status::unknown ||
        beast_http::to_status_class(status) != beast_http::status_class::redirection)
        return false;

    const HttpHeaders& fields = stream->responseHeaders();
    const HttpHeaders::const_iterator location = fields.Find("Location");
    if (location == fields.items.end())
    {
        std::string original;
        zq_log_warning.print_record_header(*zq_log_warning.stream)
            << "[http] redirect to nowhere from " << originalUrl(options(), original) << std::endl;
        return false;
    }

    // Copied before url is overwritten, because the callback is given both the old and the new
    // address.
    const std::string from = url;
    url = location->value;
    return redirect_ ? redirect_(from, url) : true;
}

// For network streams only; opened() finishes a file before it gets here. Only 200 counts as
// success, so 204 or 206 also comes back as an error with its number.
boost::system::error_code DownloadStream::statusAsErrorCode() const
{
    if (stream_.index() == File)
        throw std::logic_error("unexpected type boost::shared_ptr<velquor::http::detail::FileStream>");
    const detail::HttpBase* stream = network();
    // With no complete header there is no status to report, so 501 stands in for it.
    if (!stream->headerDone())
        return boost::system::error_code(501, get_http_error_category());
    const unsigned status = stream->status();
    if (status == 200)
        return boost::system::error_code();
    // Every other status, listed or not, is an error carrying it; only a
    // status of 0 cannot be carried (it would read as success).
    if (status == 0)
        return boost::beast::http::error::bad_status;
    return boost::system::error_code(static_cast<int>(status), get_http_error_category());
}

// Before the header is complete the result is a shared empty list. Otherwise it belongs to the
// current stream, so copy what is needed beyond the next reset().
const HttpHeaders& DownloadStream::headers() const
{
    static const HttpHeaders none;
    const detail::HttpBase* stream = network();
    return stream && stream->headerDone() ? stream->responseHeaders() : none;
}

bool DownloadStream::isOpen() const
{
    if (stream_.index() == File)
    {
        const auto& file = std::get<File>(stream_);
        return file && file->isOpen();
    }
    return network()->isOpen();
}

bool DownloadStream::failedAtProxy() const
{
    const detail::HttpBase* stream = network();
    return stream && stream->failedAtProxy();
}

void DownloadStream::close(boost::system::error_code& error)
{
    // Set first and whatever the stream's state: during a redirect the old stream may already be
    // closed, and this flag is then what stops the next connection.
    interrupted_ = true;
    error.clear();
    if (stream_.index() == File)
    {
        if (const auto& file = std::get<File>(stream_))
        {
            file->close();
            file->clear();
        }
        return;
    }
    // Nothing to close before a URL was opened.
    if (detail::HttpBase* const stream = network())
        stream->close(error);
}

void DownloadStream::asyncReadSome(void* data, std::size_t size, ReadHandler handler)
{
    if (stream_.index() == File)
    {
        if (const auto& file = std::get<File>(stream_))
        {
            // The stream stays alive until its completion has run.
            file->asyncReadSome(data, size,
                                [file, handler](const boost::system::error_code& error, std::size_t n)
                                { handler(error, n); });
            return;
        }
        // Posted rather than called, so the handler does not run inside asyncReadSome().
        boost::asio::post(io_, [handler] { handler(boost::asio::error::not_connected, 0); });
        return;
    }
    network()->asyncReadSome(data, size, std::move(handler));
}

void DownloadStream::forgetOriginSecrets()
{
    OptionsTree& tree = options();
    tree.erase("content");
    tree.erase("content_file");
    tree.erase("content_type");
    boost::optional<OptionsTree&> headers = tree.get_child_optional("additional");
    if (!headers)
        return;
    // Walks the whole list, since a property tree may hold the same key more than once. erase()
    // returns the next entry, so only a kept entry advances the iterator.
    for (OptionsTree::iterator it = headers->begin(); it != headers->end();)
    {
        if (isOriginSecret(it->first))
            it = headers->erase(it);
        else
            ++it;
    }
}

// --- open ---------------------------------------------------------------------

DownloadStream::OpenCoro::OpenCoro(DownloadStream& holder, std::string url, CompletionHandler handler)
    : holder_(holder), url_(std::move(url)), handler_(std::move(handler))
{
}

// Calls the handler on the current stack. Where the open may still be inside its caller, post() is
// used to defer this.
void DownloadStream::OpenCoro::finish(const boost::system::error_code& error)
{
    handler_(error);
}

void DownloadStream::OpenCoro::post(const boost::system::error_code& error)
{
    // The captured self keeps this object alive until the handler has run; holder_ is only a
    // reference, so the stream itself must outlive the open.
    boost::asio::post(holder_.io_, [self = shared_from_this(), error] { self->finish(error); });
}

// Entered once at the start and again as the completion of each redirect's close, so an error here
// may come from closing the previous stream.
void DownloadStream::OpenCoro::sequence(const boost::system::error_code& error)
{
    if (error)
        return finish(error);

    // Only the first round clears the flag. Clearing it on a redirect would lose a close() made
    // between two hops.
    if (!redirecting_)
    {
        holder_.interrupted_ = false;
    }
    else if (holder_.interrupted_)
    {
        // Closed by a cancel or time-out while the previous stream was
        // being closed: no new connection.
        return post(boost::asio::error::operation_aborted);
    }

    // Overwrites the previous address in the options, which is why opened() saves the old origin
    // beforehand.
    holder_.splitUrl(url_);
    OptionsTree& options = holder_.options();
    if (redirecting_)
    {
        // A network reply may send us only to another network address,
        // never to a local file.
        const std::string scheme = options.get<std::string>("scheme", "");
        if (!isNetworkScheme(scheme))
            return post(boost::asio::error::operation_not_supported);
        // The plain prefix test is enough because origin() has put the scheme in lower case.
        if (redirectedFrom_.compare(0, 8, "https://") == 0 && !boost::algorithm::iequals(scheme, "https") &&
            holder_.getOption("https_only", false))
            return post(error::insecure_redirect);
        // Another scheme (https to http would send them in clear), host or
        // port is another party.
        if (holder_.origin() != redirectedFrom_)
            holder_.forgetOriginSecrets();
    }
    // Comes after the secrets are dropped, because a network stream is built from this object and
    // its options.
    if (!holder_.reset(url_))
        return post(boost::asio::error::operation_not_supported);

    // target and service are read without a default, which would throw if they were missing;
    // splitUrl() has just set both. A file URL may leave host unset.
    const std::string target = options.get<std::string>("target");
    const std::string service = options.get<std::string>("service");
    const std::string host = options.get<std::string>("host", "");
    auto self = shared_from_this();

    if (holder_.stream_.index() == File)
    {
        const auto& file = std::get<File>(holder_.stream_);
        file->clear();
        std::string path = target;
        // "/C:/dir/a.bin" names the drive path "C:/dir/a.bin".
        if (path.size() > 2 && path[0] == '/' && std::isalpha(static_cast<unsigned char>(path[1])) &&
            path[2] == ':')
            path.erase(0, 1);
        // The file is opened at once, and a failure of whatever kind is reported as no such file.
        const boost::system::error_code result =
            file->open(path)
                ? boost::system::error_code()
                : boost::system::errc::make_error_code(boost::system::errc::no_such_file_or_directory);
        // The result is posted, so a file open completes later, as a network open does.
        boost::asio::post(holder_.io_, [self, result] { self->opened(result); });
        return;
    }

    holder_.network()->asyncOpen(host, service, target,
                                 [self](const boost::system::error_code& e) { self->opened(e); });
}

void DownloadStream::OpenCoro::opened(const boost::system::error_code& error)
{
    // A file has no status or header, so it is done here, before the redirect and status checks.
    if (error || holder_.stream_.index() == File)
        return finish(error);

    if (holder_.needRedirect(url_))
    {
        const unsigned redirect = redirects_++;
        // With max_redirects at 2, hops 0 and 1 are followed and the third finds 2 < 2 false, so
        // the caller gets its 3xx status as the error. The default of 0 follows none.
        if (redirect < holder_.getOption("max_redirects", 0u))
        {
            // Without a limit of the caller's a loop would only end at the
            // open time-out, reported as if the user had cancelled.
            if (redirect >= kMaxRedirectHops)
                return finish(error::too_many_redirects);
            // Taken while the options still describe the hop that sent the redirect; sequence()
            // compares the new address with it.
            redirectedFrom_ = holder_.origin();
            redirecting_ = true;
            auto self = shared_from_this();
            // The next round starts only when the old stream has closed, because reset() expects a
            // closed one.
            holder_.network()->asyncClose([self](const boost::system::error_code& e) { self->sequence(e); });
            return;
        }
    }
    // Reached for an ordinary reply and for a redirect that was refused, had no Location or went
    // over the caller's limit.
    finish(holder_.statusAsErrorCode());
}

} // namespace http
} // namespace velquor
