#pragma once

// Proxy and connection settings shared by an HTTP application context and
// the transfers it creates. Transfers copy the values when they are created
// (on whichever thread creates them), so a change reaches transfers created
// afterwards and never one that is running.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include <velquor/http/HttpProxySettings.h>

namespace velquor
{
namespace http
{

class HttpConnectionSettings
{
public:
    typedef boost::signals2::signal<void(const HttpProxySettings&)> ProxyChangedSignal;

    HttpConnectionSettings();
    // Copies the proxy and the numbers; the copy has its own signal with no
    // listeners.
    HttpConnectionSettings(const HttpConnectionSettings& other);
    HttpConnectionSettings& operator=(const HttpConnectionSettings&) = delete;
    virtual ~HttpConnectionSettings();

    // The proxy may be replaced from the user interface while transports read
    // it from their own threads, so it is kept under a lock and handed out as
    // a copy.
    HttpProxySettings proxy() const;
    // Replaces the proxy, then emits proxyChanged with the new record on the
    // calling thread.
    void setProxy(const HttpProxySettings& proxy);

    // Milliseconds allowed to open a transfer (connect, handshakes, request,
    // response header).
    std::int32_t openTimeout = 30000;
    // Longest silence, in milliseconds, while the body is read.
    std::int32_t readTimeout = 30000;
    // Pause, in milliseconds, when the bandwidth meter reports its limit.
    std::int32_t limiterTimeout = 100;
    // Redirects one transfer may follow; read as unsigned, so -1 follows
    // every redirect and 0 none (a chain longer than 20 fails anyway).
    std::int32_t maxRedirects = -1;
    // Largest response body, counted after decoding, that a request
    // collects in memory; a larger one ends the request with
    // error::body_too_large. Downloads into files have no limit.
    std::uint64_t maxBodySize = 64 * 1024 * 1024;
    // A PEM file of certificate authorities trusted for TLS in addition to
    // the system store; empty for the system store alone.
    std::string caFile;
    // Host name (lower case) to "address:port" to connect to instead, as
    // curl's --connect-to; also the target handed to a proxy. The URL's host
    // still goes into the Host header, SNI and the certificate check. Empty:
    // every host is connected as named.
    std::map<std::string, std::string> connectTo;

    ProxyChangedSignal proxyChanged;

private:
    mutable std::mutex mutex_;
    HttpProxySettings proxy_;
};

} // namespace http
} // namespace velquor
