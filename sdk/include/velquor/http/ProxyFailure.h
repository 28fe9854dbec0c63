#pragma once

// Whether a request's failure was its proxy's. Where in the transfer it
// failed tells: a proxy refuses a tunnel with an HTTP status in
// "velquor.http", as a site answers, but before the site was reached.

#include <boost/system/error_code.hpp>

namespace velquor
{
namespace http
{

// Whether a request that failed at its proxy (failedAtProxy: connecting to
// the proxy or in its handshake, SOCKS or CONNECT, as the transfer reports
// it) failed because of that proxy: nothing listened at its address or its
// name did not resolve, or it refused the handshake, the credentials or the
// tunnel. Not a time-out or a connection lost there, which may be the site's
// behind it, nor any failure past the proxy (the site's status, its TLS).
bool isProxyFailure(const boost::system::error_code& error, bool failedAtProxy);

} // namespace http
} // namespace velquor
