#pragma once

// Free helpers the engine's components share: the retry rule after a failed
// request, error predicates, HTTP failure logging, the request shapes sent to
// the site, JSON look-ups, classifier names, the random
// in-action pause and small data tests. Stateless apart from the pause's
// random source; no locks.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/TargetVariable.h>

namespace velquor
{
namespace instagramcommunity
{

class EngineBasics;

// The two genders the classifier reports.
enum class Gender : int
{
    first = 1,
    second = 2,
};

// --- error codes and retries ---------------------------------------------------
bool isHttpNotFound(const boost::system::error_code& ec);
// HTTP 400 or 403.
bool isBadRequestError(const boost::system::error_code& ec);
// HTTP 429, or the peer reset the connection.
bool isTooManyRequestsError(const boost::system::error_code& ec);
bool isInstagramError(const boost::system::error_code& ec);
// Sets how often and how far apart a failed request is tried again; a row
// that names no delay leaves the caller's value.
void retryMaxCount(const boost::system::error_code& ec, int& count, std::chrono::nanoseconds& delay);
// "<category>: <value> (<message>)".
std::string formatErrorCode(const boost::system::error_code& ec);

// --- logging of HTTP failures (level 2; nothing for a zero code) ----------------
void logHttpError(const boost::shared_ptr<EngineBasics>& services, const boost::system::error_code& ec);
void logHttpError(const boost::shared_ptr<EngineBasics>& services, const std::string& url,
                  const boost::system::error_code& ec);
void logHttpError(const boost::shared_ptr<EngineBasics>& services, const http::HttpSimpleRequest& request,
                  const boost::system::error_code& ec);

// --- request shapes -----------------------------------------------------------
http::HttpSimpleRequest prepareSimpleGetPageRequest(const std::string& url, const http::HttpCookies& cookies);
http::HttpSimpleRequest prepareAjaxGetRequest(const std::string& url, const http::HttpCookies& cookies,
                                              const std::string& referer);
http::HttpSimpleRequest prepareAjaxPostRequest(const std::string& url, const http::HttpCookies& cookies,
                                               const std::string& referer, const std::string& content);

// --- JSON look-ups (keys are dotted paths below the root, any letter case) -------
boost::optional<std::string> getJsonValue(const std::string& json, const std::string& key);
std::string getJsonValueOr(const std::string& json, const std::string& key, const std::string& fallback);
std::vector<std::string> getJsonObjects(const std::string& json, const std::string& key);
boost::optional<std::string> getJsonObject(const std::string& json, const std::string& key);
using velquor::jsonToKeyValue;
using velquor::keyValueToJson;
// A request as JSON, for diagnostics.
std::string dump(const http::HttpSimpleRequest& request);

// --- names ---------------------------------------------------------------------
std::string getTargetVariableName(TargetVariable target);
std::string getClassificationAttributeName(TargetVariable target);
// Exact comparison of the target name.
std::string getClassificationAttributeName(const std::string& targetName);
boost::optional<Gender> getGenderFromClassificationResult(const KeyValueMap& result);

// User names and short codes that may stand in an address path; anything
// else is refused before a request is built.
bool isValidUserName(const std::string& userName);
bool isValidShortCode(const std::string& code);
// The post's public page; empty for a code that is not a short code.
std::string photoUrl(const instagram::SiteAddress& site, const std::string& shortCode);
// The engine's site; Instagram's own once the engine is gone.
instagram::SiteAddress siteOf(const boost::shared_ptr<EngineBasics>& services);

// --- time, randomness, data ----------------------------------------------------
std::chrono::nanoseconds defaultInActionDuration();
std::chrono::nanoseconds defaultInActionDelta();
// In [3 s, 13 s).
std::chrono::nanoseconds generateRandomInActionDuration();
// In [base - spread, base + spread).
std::chrono::nanoseconds generateRandomInActionDuration(std::chrono::nanoseconds base,
                                                        std::chrono::nanoseconds spread);
// Whole seconds since the epoch, truncated toward zero.
std::int64_t unixTimestamp(std::chrono::system_clock::time_point time);
// Longer than 4 bytes and starting FF D8 FF.
bool isJpeg(const std::string& data);
bool isJpeg(const std::vector<unsigned char>& data);

} // namespace instagramcommunity
} // namespace velquor
