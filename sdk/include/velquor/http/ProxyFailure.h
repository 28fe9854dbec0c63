#pragma once

// What a request through a proxy failed at. "velquor.http.tunnel" carries
// the status with which an HTTP proxy refused a tunnel (CONNECT): the site
// never saw that request, so it is not the site's status.

#include <boost/system/error_code.hpp>

namespace velquor
{
namespace http
{

namespace error
{
// Values are the proxy's HTTP status; messages its reason phrase.
const boost::system::error_category& get_tunnel_error_category();
} // namespace error

// Whether a request that went through a proxy failed at that proxy: nothing
// listened at its address or its name did not resolve, or it refused the
// handshake or the credentials. Not a failure of the site behind it (its
// status, its TLS), nor a connection lost on the way.
bool isProxyFailure(const boost::system::error_code& error);

} // namespace http
} // namespace velquor
