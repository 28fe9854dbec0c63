#pragma once

// The request shapes the web client sends to the site (a page load, an XHR
// GET, an XHR form POST), the predicates that classify a failed reply, and
// the scrapers of pages and captions. Stateless: any thread may call them.

#include <string>
#include <vector>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpSimpleRequest.h>

namespace boost
{
namespace system
{
class error_code;
} // namespace system
} // namespace boost

namespace velquor
{
namespace instagram
{

http::HttpSimpleRequest prepareSimpleGetPageRequest(const std::string& url, const http::HttpCookies& cookies,
                                                    const std::string& referer);
http::HttpSimpleRequest prepareSimpleGetPageRequest(const std::string& url, const http::HttpCookies& cookies);
http::HttpSimpleRequest prepareAjaxGetRequest(const std::string& url, const http::HttpCookies& cookies,
                                              const std::string& referer);
// The body is sent as given: the caller encodes the form fields.
http::HttpSimpleRequest prepareAjaxPostRequest(const std::string& url, const http::HttpCookies& cookies,
                                               const std::string& referer, const std::string& content);

// Only HTTP status errors ("velquor.http") count.
bool isTooManyRequestsError(const boost::system::error_code& error);
bool isBadRequestError(const boost::system::error_code& error);
bool isInstagramError(const boost::system::error_code& error);
bool isHttpNotFound(const boost::system::error_code& error);

// The JSON object after the first match of regex in the page, or "".
std::string extractJsonAfterRegex(const std::string& page, const std::string& regex);
// The object after the last regex, each searched inside the object the one
// before found, or "".
std::string extractNestedJsonAfterRegex(const std::string& page, const std::vector<std::string>& regexes);
// The hashtags and the mentioned user names of a caption, in text order.
std::vector<std::wstring> extractTags(const std::string& text);
std::vector<std::wstring> extractUsers(const std::string& text);
// Page tokens; "" when absent or when the value holds a control character
// (it would end up in a request header).
std::string getIGGis(const std::string& page);
std::string getIGRolloutHash(const std::string& page);
std::string getIGCsrf(const std::string& page);
// MD5 of "first:fourth" as 32 lower-case hex digits; the middle two do not
// take part.
std::string makeIGGis(const std::string& first, const std::string& second, const std::string& third,
                      const std::string& fourth);
// True for a reply saying the session has ended. Never throws.
bool isLogoutJson(const std::string& text);

// Kept for callers that set view properties; the site no longer needs them.
void setIgViewProperties(http::HttpCookies& cookies, int width, int height);
void setIgViewProperties(http::HttpCookies& cookies);

namespace details
{
// True when the text holds a byte below 0x20 or DEL.
bool hasControlChar(const std::string& text);
} // namespace details

} // namespace instagram
} // namespace velquor
