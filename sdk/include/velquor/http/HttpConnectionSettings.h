#pragma once

// Proxy and connection settings shared by an HTTP application context and
// the transfers it creates. Transfers copy the values when they are created
// (on whichever thread creates them), so a change reaches transfers created
// afterwards and never one that is running. Every field may be written from
// the user interface while transfer threads read it: the numbers are atomic,
// the texts and the map are replaced whole (copy on write).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include <velquor/http/HttpProxySettings.h>

namespace velquor
{
namespace http
{

// A value read whole and replaced whole from any thread. Readers get the
// value as it was at one moment; a write never changes what a reader holds.
template <class T> class CopyOnWrite
{
public:
    CopyOnWrite() : value_(std::make_shared<const T>()) {}
    CopyOnWrite(T value) : value_(std::make_shared<const T>(std::move(value))) {}
    CopyOnWrite(const CopyOnWrite& other) : value_(other.snapshot()) {}
    CopyOnWrite& operator=(const CopyOnWrite& other)
    {
        std::atomic_store(&value_, other.snapshot());
        return *this;
    }
    CopyOnWrite& operator=(T value)
    {
        std::atomic_store(&value_, std::make_shared<const T>(std::move(value)));
        return *this;
    }

    std::shared_ptr<const T> snapshot() const { return std::atomic_load(&value_); }
    T get() const { return *snapshot(); }
    operator T() const { return get(); }
    bool empty() const { return snapshot()->empty(); }
    void clear() { *this = T(); }

    // For a map: writes one entry, as map[key] = value would. Concurrent
    // writers are serialised so that neither loses the other's entry.
    template <class Key> class Entry
    {
    public:
        Entry(CopyOnWrite& owner, Key key) : owner_(owner), key_(std::move(key)) {}
        template <class V> Entry& operator=(V&& value)
        {
            std::lock_guard<std::mutex> lock(owner_.writeMutex_);
            T changed = owner_.get();
            changed[key_] = std::forward<V>(value);
            owner_ = std::move(changed);
            return *this;
        }

    private:
        CopyOnWrite& owner_;
        Key key_;
    };
    template <class Key> Entry<Key> operator[](Key key) { return Entry<Key>(*this, std::move(key)); }

    friend bool operator==(const CopyOnWrite& a, const T& b) { return a.get() == b; }
    friend bool operator==(const T& a, const CopyOnWrite& b) { return a == b.get(); }

private:
    std::shared_ptr<const T> value_;
    std::mutex writeMutex_;
};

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
    std::atomic<std::int32_t> openTimeout{30000};
    // Milliseconds allowed for the whole response header once the request is
    // written, however the bytes trickle in; never more than what is left of
    // the open time-out, which covers the whole open.
    std::atomic<std::int32_t> headerTimeout{30000};
    // Longest silence, in milliseconds, while the body is read.
    std::atomic<std::int32_t> readTimeout{30000};
    // Pause, in milliseconds, when the bandwidth meter reports its limit.
    std::atomic<std::int32_t> limiterTimeout{100};
    // Redirects one transfer may follow; read as unsigned, so -1 follows
    // every redirect and 0 none (a chain longer than 20 fails anyway).
    std::atomic<std::int32_t> maxRedirects{-1};
    // A transfer that began on https refuses a redirect to another scheme
    // with error::insecure_redirect: whoever answers the plain request could
    // choose what arrives.
    std::atomic<bool> httpsOnly{false};
    // Largest response body, counted after decoding, that a request
    // collects in memory; a larger one ends the request with
    // error::body_too_large. Downloads into files have no limit.
    std::atomic<std::uint64_t> maxBodySize{64 * 1024 * 1024};
    // Largest reply of a request that expects the site's JSON
    // (HttpSimpleRequest::jsonReply): those are a few hundred KB, and a
    // larger one ends the request with error::body_too_large at once.
    std::atomic<std::uint64_t> maxJsonBodySize{4 * 1024 * 1024};
    // A PEM file of certificate authorities trusted for TLS in addition to
    // the system store; empty for the system store alone.
    CopyOnWrite<std::string> caFile;
    // Host name (lower case) to "address:port" to connect to instead, as
    // curl's --connect-to; also the target handed to a proxy. The URL's host
    // still goes into the Host header, SNI and the certificate check. Empty:
    // every host is connected as named.
    CopyOnWrite<std::map<std::string, std::string>> connectTo;

    ProxyChangedSignal proxyChanged;

private:
    mutable std::mutex mutex_;
    HttpProxySettings proxy_;
};

} // namespace http
} // namespace velquor
