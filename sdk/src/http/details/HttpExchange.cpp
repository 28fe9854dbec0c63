/*
 * Does the work of an HTTP exchange that is the same with and without TLS: picks where the socket
 * connects, builds the request, switches parsers for the reply and judges whether a connection can
 * serve again. asyncConnect settles originForm, which requestTarget and buildRequest read later,
 * so a path must be chosen before the request is built; on a reused connection OpenCoro sets the
 * flag through viaPlainProxy instead. For the reply, newHeaderParser comes first, then
 * interimReply, then takeHeader, which fills parser for the body reads. replyComplete and
 * staleConnection draw their answers from those parsers and the buffer.
 */
#include "HttpExchange.h"

#include <charconv>
#include <limits>
#include <memory>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/optional/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/system/system_error.hpp>

#include <velquor/http/HttpUtils.h>
#include <velquor/http/RequestOptions.h>

#include "ProxyConnect.h"

namespace velquor
{
namespace http
{
namespace detail
{

namespace
{
namespace asio = boost::asio;
namespace beast_http = boost::beast::http;
typedef boost::system::error_code error_code;

// Accepts the text only when all of it is a number in range: "80" passes, while "", " 80" and
// "80x" fail. After "80x" the value already holds 80, so callers must not use it when this returns
// false.
template <class Number> bool parseNumber(const std::string& text, Number& value)
{
    const char* const end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc() && result.ptr == end;
}

// Where the socket goes for the URL's (host, port): the connect-to entry
// when there is one, else the URL's own.
void connectTarget(const RequestOptions& options, const std::string& urlHost, const std::string& urlPort,
                   std::string& host, std::string& port)
{
    host = urlHost;
    port = urlPort;
    // The host is lowered before the lookup, so an entry is found only under its lower-case name.
    const std::string connectTo =
        options.getOption("connect_to." + boost::algorithm::to_lower_copy(urlHost), "");
    const std::string::size_type colon = connectTo.rfind(':');
    if (colon != std::string::npos && colon > 0 && colon + 1 < connectTo.size())
    {
        host = connectTo.substr(0, colon);
        port = connectTo.substr(colon + 1);
    }
}

// The proxy type as a number; -1 for text that is none, Direct when unset.
int proxyType(const RequestOptions& options)
{
    const std::string typeText = options.getOption("proxy.type", "");
    int type = static_cast<int>(ProxyType::Direct);
    // Text such as "5x" leaves 5 in type before the parse fails, so -1 has to overwrite it.
    if (!typeText.empty() && !parseNumber(typeText, type))
        type = -1;
    return type;
}
} // namespace

// The options and the io_context are held by reference and must outlive the exchange.
HttpExchange::HttpExchange(asio::io_context& io, const RequestOptions& options, unsigned defaultPort)
    : io(io), options(options), defaultPort(defaultPort), buffer(kBufferLimit)
{
}

void HttpExchange::asyncConnect(asio::ip::tcp::socket& socket, const std::string& urlHost,
                                const std::string& urlPort, bool tls, CompletionHandler handler)
{
    using namespace connect;
    // A connect-to entry only changes where the socket goes (directly or
    // through the proxy); the exchange keeps the URL's host for Host and TLS.
    std::string host, port;
    connectTarget(options, urlHost, urlPort, host, port);
    if (!options.getOption("proxy", false))
    {
        // Set before the operation starts, because OpenCoro asks requestTarget for the target as
        // soon as the connection is ready.
        originForm = true;
        boost::make_shared<DirectConnectCoro>(socket, host, port, std::move(handler))->start();
        return;
    }
    const std::string address = options.getOption("proxy.address", "localhost");
    const std::string proxyPort = options.getOption("proxy.port", "http");
    const std::string user = options.getOption("proxy.user", "");
    const std::string password = options.getOption("proxy.password", "");

    // No type at all behaves as Direct.
    switch (proxyType(options))
    {
    // With "proxy" on, Direct means an HTTP proxy, not a bypass. viaPlainProxy must name the same
    // two types.
    case static_cast<int>(ProxyType::Direct):
    case static_cast<int>(ProxyType::Http):
        if (tls)
        {
            // TLS never goes to an HTTP proxy in clear: it runs inside a
            // tunnel to the origin.
            originForm = true;
            boost::make_shared<TunnelConnectCoro>(socket, address, proxyPort, user, password, host, port,
                                                  std::move(handler))
                ->start();
        }
        else
        {
            // The socket goes to the proxy itself, which learns the origin from the absolute URL
            // that requestTarget supplies.
            originForm = false;
            boost::make_shared<DirectConnectCoro>(socket, address, proxyPort, std::move(handler))->start();
        }
        break;
    // SOCKS carries the bytes unread to the origin, so the request keeps its origin form. This
    // version takes a user but no password.
    case static_cast<int>(ProxyType::Socks4):
        originForm = true;
        boost::make_shared<Socks4ConnectCoro>(socket, address, proxyPort, user, host, port,
                                              std::move(handler))
            ->start();
        break;
    case static_cast<int>(ProxyType::Socks5):
        originForm = true;
        boost::make_shared<Socks5ConnectCoro>(socket, address, proxyPort, user, password, host, port,
                                              std::move(handler))
            ->start();
        break;
    default:
        // Reached for -1 and for numbers without a case. The handler has not been moved on this
        // path, so it can still be posted.
        post(handler, asio::error::operation_not_supported);
        break;
    }
}

std::string HttpExchange::connectionKey(const std::string& urlHost, const std::string& urlPort,
                                        bool tls) const
{
    std::string host, port;
    connectTarget(options, urlHost, urlPort, host, port);
    std::string key = tls ? "https" : "http";
    // A NUL cannot occur in any of the parts.
    const auto add = [&key](const std::string& part)
    {
        // Keeps the parts apart: without it host "a1" with port "80" and host "a" with port "180"
        // would both add "a180".
        key += '\0';
        key += part;
    };
    add(boost::algorithm::to_lower_copy(urlHost));
    add(urlPort);
    add(boost::algorithm::to_lower_copy(host));
    add(port);
    // The defaults must match those in asyncConnect, or one path would get two keys. The
    // credentials are included so that requests with different proxy users do not share a
    // connection.
    if (options.getOption("proxy", false))
    {
        add(std::to_string(proxyType(options)));
        add(options.getOption("proxy.address", "localhost"));
        add(options.getOption("proxy.port", "http"));
        add(options.getOption("proxy.user", ""));
        add(options.getOption("proxy.password", ""));
    }
    else
    {
        // Stands where a proxied key has its type number, so the two kinds cannot be equal.
        add("direct");
    }
    add(options.getOption("ca_file", ""));
    return key;
}

bool HttpExchange::viaProxy() const
{
    return options.getOption("proxy", false);
}

bool HttpExchange::viaPlainProxy(bool tls) const
{
    // Must agree with the switch in asyncConnect: a reused connection skips that switch and takes
    // its request form from here.
    if (tls || !viaProxy())
        return false;
    const int type = proxyType(options);
    return type == static_cast<int>(ProxyType::Direct) || type == static_cast<int>(ProxyType::Http);
}

bool HttpExchange::reuseAllowed() const
{
    return options.getOption("reuse_connection", false);
}

bool HttpExchange::mayTakeIdle() const
{
    const OptionsTree& tree = options.options();
    const beast_http::verb method = options.getOption("method", beast_http::verb::get);
    // The body is judged by the option's presence, so even an empty "content" rules out an idle
    // connection.
    return reuseAllowed() && (method == beast_http::verb::get || method == beast_http::verb::head) &&
           !tree.get_child_optional("content") && !tree.get_child_optional("content_file");
}

bool HttpExchange::replyComplete() const
{
    // Bytes left in the buffer would be taken for the start of the next reply, so they rule out
    // reuse even after a complete one.
    return parser && parser->is_done() && parser->keep_alive() && buffer.size() == 0;
}

bool HttpExchange::staleConnection(const error_code& error) const
{
    // Any of these means that part of a reply came in, so the server was answering and the error
    // is a real one.
    if (parser || buffer.size() > 0 || (headerParser && headerParser->got_some()))
        return false;
    return error == beast_http::error::end_of_stream || error == asio::error::eof ||
           error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           isSslShortRead(error);
}

void HttpExchange::restart()
{
    // staleConnection looks at the buffer and both parsers; leftovers would make the next
    // attempt's failure look like a reply cut short.
    buffer.consume(buffer.size());
    headerParser.reset();
    parser.reset();
    headers.items.clear();
}

std::string HttpExchange::requestTarget(const std::string& target) const
{
    return originForm ? target : options.getOption("original_url", "/");
}

void HttpExchange::buildRequest(Request& request, const std::string& target) const
{
    const OptionsTree& tree = options.options();

    // 11 is HTTP/1.1. The version comes before keep_alive, since what the Connection field must
    // say depends on it.
    request.version(options.getOption("version", 11u));
    request.target(target.empty() ? "/" : target);
    const beast_http::verb method = options.getOption("method", beast_http::verb::get);
    // Throws for a number that names no method, before anything is sent.
    beast_http::to_string(method);
    request.method(method);

    if (tree.get_child_optional("keep_alive"))
        request.keep_alive(options.getOption("keep_alive", false));

    if (const boost::optional<std::string> host = tree.get_optional<std::string>("host"))
    {
        // The port goes with the host unless it is the scheme's own.
        std::string value = authorityHost(*host);
        // Compared as a number: with default 443, port "8080" adds ":8080" and "443" adds nothing.
        // A port that is not a number is left out.
        unsigned number = 0;
        if (parseNumber(port, number) && number != defaultPort)
            value += ":" + std::to_string(number);
        request.set(beast_http::field::host, value);
    }

    if (const boost::optional<const OptionsTree&> additional = tree.get_child_optional("additional"))
    {
        // insert keeps repeated names as separate fields. This runs before the Accept defaults
        // below, which are added only when the caller gave none.
        for (const OptionsTree::value_type& header : *additional)
            request.insert(header.first, header.second.data());
    }

    // A plain proxy sees the request itself; a tunnel carries its
    // credentials in the CONNECT request instead.
    if (!originForm && options.getOption("proxy", false) && tree.get_child_optional("proxy.user"))
    {
        // set replaces a field of this name that came from "additional".
        request.set(beast_http::field::proxy_authorization,
                    authorization::createBasicToken(options.getOption("proxy.user", ""),
                                                    options.getOption("proxy.password", "")));
    }

    if (request.find(beast_http::field::accept) == request.end())
        request.set(beast_http::field::accept, "*/*");
    if (request.find(beast_http::field::accept_encoding) == request.end())
        request.set(beast_http::field::accept_encoding, "gzip, deflate");

    const boost::optional<const OptionsTree&> content = tree.get_child_optional("content");
    const boost::optional<std::string> file = tree.get_optional<std::string>("content_file");
    // When both options are present, the file wins over "content".
    if (file)
    {
        // Opened for each attempt: a request sent again reads the file again.
        auto body = std::make_unique<BodyFile>();
        // The throw comes before any byte of the request is written; ReadHeadersCoro::start turns
        // it into a posted error.
        if (const error_code error = body->open(*file))
            throw boost::system::system_error(error, "content_file");
        request.body().assign(std::move(body));
    }
    else if (content)
        request.body().assign(content->data().data(), content->data().size());
    if (content || file)
    {
        if (const boost::optional<std::string> type = tree.get_optional<std::string>("content_type"))
            request.set(beast_http::field::content_type, *type);
    }
    // Derives the length fields from the method, version and body, so it has to come last.
    request.prepare_payload();
}

HeaderParser& HttpExchange::newHeaderParser()
{
    // A parser serves one message only, so each interim reply needs a new one. The returned
    // reference is good until the next call, takeHeader or restart.
    headerParser.reset(new HeaderParser());
    headerParser->header_limit(kHeaderLimit);
    // No limit on the body. Boost 1.74 compares an empty limit as smaller than
    // any length, so the largest one stands for none.
    headerParser->body_limit(std::numeric_limits<std::uint64_t>::max());
    // A reply to HEAD announces a body it does not carry.
    if (options.getOption("method", beast_http::verb::get) == beast_http::verb::head)
        headerParser->skip(true);
    return *headerParser;
}

bool HttpExchange::interimReply() const
{
    // Needs a header read to its end. 100 and 103 count as interim; 101 is final, because the
    // connection changes protocol after it.
    const unsigned status = headerParser->get().result_int();
    return status >= 100 && status < 200 && status != 101;
}

void HttpExchange::takeHeader()
{
    // The new parser takes over the parsed header and goes on from there; body bytes that arrived
    // with the header are still in the buffer. It is shared because a running read in readSome
    // holds its own reference.
    parser = boost::make_shared<BodyParser>(std::move(*headerParser));
    headerParser.reset();
    // The fields are copied to strings, as the parser's views end with it. A repeated field gives
    // one entry for each occurrence.
    headers.items.clear();
    for (const auto& field : parser->get())
        headers.items.push_back(HttpHeader{std::string(field.name_string()), std::string(field.value())});
}

void HttpExchange::closeSocket(asio::ip::tcp::socket& socket, const CompletionHandler& handler)
{
    error_code error;
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, error);
    // Not connected only means the peer went first; the descriptor still has to be closed.
    if (error && error != boost::system::errc::not_connected)
    {
        post(handler, error);
        return;
    }
    // Overwrites the ignored not-connected error, so the handler gets the result of the close
    // alone.
    socket.close(error);
    post(handler, error);
}

void HttpExchange::post(const CompletionHandler& handler, const error_code& error)
{
    // The handler is copied and runs later from the io_context, not inside this call, so a caller
    // may finish its own work first.
    asio::post(io, [handler, error] { handler(error); });
}

void HttpExchange::post(const ReadHandler& handler, const error_code& error, std::size_t bytes)
{
    asio::post(io, [handler, error, bytes] { handler(error, bytes); });
}

} // namespace detail
} // namespace http
} // namespace velquor
