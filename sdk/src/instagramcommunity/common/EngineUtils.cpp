/*
 * Gathers free helpers for the engine: sorting error codes and setting retry limits, logging HTTP
 * errors, building requests, looking up JSON values by path, checking names and codes, and drawing
 * random pauses. Most are stateless; the exception that changes between calls is the random
 * generator, which is shared and guarded by a mutex. The JSON helpers share one path rule, in
 * which a key is the whole path below the root and letter case is ignored. Bad input tends to give
 * an empty string or boost::none instead of an exception.
 */
#include <velquor/instagramcommunity/common/EngineUtils.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <sstream>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/format.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <boost/regex.hpp>

#include <velquor/Log.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/EngineBasics.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/json/JsmpParseJsonResponse.h>

namespace velquor
{
namespace instagramcommunity
{

// --- error codes and retries ---------------------------------------------------------

bool isHttpNotFound(const boost::system::error_code& ec)
{
    return instagram::isHttpNotFound(ec);
}

bool isBadRequestError(const boost::system::error_code& ec)
{
    return instagram::isBadRequestError(ec);
}

bool isTooManyRequestsError(const boost::system::error_code& ec)
{
    // A reset by the peer is how the site often answers a burst.
    return instagram::isTooManyRequestsError(ec) || ec == boost::system::errc::connection_reset;
}

// Through isTooManyRequestsError this also covers a connection reset by the peer, not just answers
// from the site.
bool isInstagramError(const boost::system::error_code& ec)
{
    return isTooManyRequestsError(ec) || isBadRequestError(ec);
}

// Sets the retry limit for an error. The delay is an in-out value: the first two branches
// overwrite it, the others leave what the caller put in, so it must be initialised before the
// call.
void retryMaxCount(const boost::system::error_code& ec, int& count, std::chrono::nanoseconds& delay)
{
    // Not found is final: a count of 0 means no retry at all.
    if (isHttpNotFound(ec))
    {
        count = 0;
        delay = std::chrono::nanoseconds(0);
    }
    else if (ec == make_error_code(error::general::unexpected))
    {
        count = 3;
        delay = std::chrono::seconds(20);
    }
    else if (isTooManyRequestsError(ec))
        count = 1024;
    else
        count = 24;
}

// Gives, for example, "velquor.ic.general: 2 (Unexpected)" for value 2 of the general category.
std::string formatErrorCode(const boost::system::error_code& ec)
{
    return (boost::format("%1%: %2% (%3%)") % ec.category().name() % ec.value() % ec.message()).str();
}

// --- logging -----------------------------------------------------------------------------

void logHttpError(const boost::shared_ptr<EngineBasics>& services, const boost::system::error_code& ec)
{
    // A missing services pointer or a zero value means nothing to log, so callers can pass each
    // result through without checking it first.
    if (services && ec.value() != 0)
        services->log()->write(LogLevel::Error, boost::format("Http error: %1%") % formatErrorCode(ec));
}

void logHttpError(const boost::shared_ptr<EngineBasics>& services, const std::string& url,
                  const boost::system::error_code& ec)
{
    // The URL is passed as an argument and not joined into the format text, so percent signs in it
    // are not taken for placeholders.
    if (services && ec.value() != 0)
        services->log()->write(LogLevel::Error,
                               boost::format("Http error ('%1%'): %2%") % url % formatErrorCode(ec));
}

void logHttpError(const boost::shared_ptr<EngineBasics>& services, const http::HttpSimpleRequest& request,
                  const boost::system::error_code& ec)
{
    logHttpError(services, request.url, ec);
}

// --- request shapes ----------------------------------------------------------------------

http::HttpSimpleRequest prepareSimpleGetPageRequest(const std::string& url, const http::HttpCookies& cookies)
{
    // This and the two AJAX variants below forward their arguments unchanged; the shape of the
    // request is decided in the instagram namespace.
    return instagram::prepareSimpleGetPageRequest(url, cookies);
}

http::HttpSimpleRequest prepareAjaxGetRequest(const std::string& url, const http::HttpCookies& cookies,
                                              const std::string& referer)
{
    return instagram::prepareAjaxGetRequest(url, cookies, referer);
}

http::HttpSimpleRequest prepareAjaxPostRequest(const std::string& url, const http::HttpCookies& cookies,
                                               const std::string& referer, const std::string& content)
{
    return instagram::prepareAjaxPostRequest(url, cookies, referer, content);
}

// --- JSON look-ups -------------------------------------------------------------------------

namespace
{

const std::size_t kRootPrefix = 5; // "root."

// Compares the full path after the five-character prefix, so the key "user.id" matches
// "root.user.id" but not "root.id". The prefix is cut by length alone, and the caller must pass
// the key already in upper case.
bool pathMatches(const std::string& path, const std::string& upperKey)
{
    if (path.size() < kRootPrefix)
        return false;
    return boost::algorithm::to_upper_copy(path.substr(kRootPrefix)) == upperKey;
}

} // namespace

boost::optional<std::string> getJsonValue(const std::string& json, const std::string& key)
{
    const std::string upperKey = boost::algorithm::to_upper_copy(key);
    boost::optional<std::string> result;
    jsmn::ParseJsonResponse parser(
        [&](const std::string& path, const jsmn::JsonValue& value)
        {
            // The first match wins; the parser still walks the rest of the text, and later matches
            // are ignored.
            if (!result && pathMatches(path, upperKey))
                result = value.text;
        },
        jsmn::ObjectHandler());
    parser.parse(json);
    return result;
}

std::string getJsonValueOr(const std::string& json, const std::string& key, const std::string& fallback)
{
    return getJsonValue(json, key).value_or(fallback);
}

std::vector<std::string> getJsonObjects(const std::string& json, const std::string& key)
{
    const std::string upperKey = boost::algorithm::to_upper_copy(key);
    std::vector<std::string> result;
    jsmn::ParseJsonResponse parser(jsmn::ParserSaxCallback::ElementHandler(),
                                   [&](const std::string& path, int start, int end)
                                   {
                                       // The offsets arrive as signed ints, so they are checked
                                       // before the cast and before substr. The end is exclusive:
                                       // in {"a":{"b":1}} the inner object spans 5 to 12, seven
                                       // characters, and is copied out verbatim.
                                       if (pathMatches(path, upperKey) && start >= 0 && end >= start &&
                                           static_cast<std::size_t>(end) <= json.size())
                                           result.push_back(json.substr(start, end - start));
                                   });
    parser.parse(json);
    return result;
}

boost::optional<std::string> getJsonObject(const std::string& json, const std::string& key)
{
    // Collects all matches and keeps the first, so for several objects under one key
    // getJsonObjects costs the same parse.
    std::vector<std::string> objects = getJsonObjects(json, key);
    if (objects.empty())
        return boost::none;
    return objects.front();
}

// --- names -------------------------------------------------------------------------------------

std::string getTargetVariableName(TargetVariable target)
{
    // With no default, a compiler can warn when an enumerator is added without a name; values
    // outside the enum give an empty string.
    switch (target)
    {
    case TargetVariable::gender:
        return "whatGender";
    case TargetVariable::interesting:
        return "isInteresting";
    case TargetVariable::language:
        return "whatLanguage";
    }
    return std::string();
}

std::string getClassificationAttributeName(TargetVariable target)
{
    switch (target)
    {
    case TargetVariable::gender:
        return "classification.gender";
    case TargetVariable::interesting:
        return "classification.interesting";
    case TargetVariable::language:
        return "classification.language";
    }
    return std::string();
}

std::string getClassificationAttributeName(const std::string& targetName)
{
    // Inverts getTargetVariableName by trying each target, so "whatGender" leads to
    // "classification.gender". A new target has to be added to this list as well as to both
    // switches, or its name will not be found here.
    for (TargetVariable target :
         {TargetVariable::gender, TargetVariable::interesting, TargetVariable::language})
    {
        if (getTargetVariableName(target) == targetName)
            return getClassificationAttributeName(target);
    }
    return std::string();
}

boost::optional<Gender> getGenderFromClassificationResult(const KeyValueMap& result)
{
    const std::string text = result.get("whatGender");
    try
    {
        // stoi reads a leading number and ignores what follows, so "2.0" counts as 2, while "12"
        // is neither 1 nor 2 and gives none.
        switch (std::stoi(text))
        {
        case 1:
            return Gender::first;
        case 2:
            return Gender::second;
        default:
            return boost::none;
        }
    }
    catch (const std::exception&)
    {
        // No leading number, or one out of range.
        return boost::none;
    }
}

bool isValidUserName(const std::string& userName)
{
    // regex_match has to cover the whole string, so an empty name, a 31st character or a space is
    // enough to refuse it. The pattern is compiled once, on first use.
    static const boost::regex pattern("[A-Za-z0-9._]{1,30}");
    return boost::regex_match(userName, pattern);
}

bool isValidShortCode(const std::string& code)
{
    static const boost::regex pattern("[A-Za-z0-9_-]{1,64}");
    return boost::regex_match(code, pattern);
}

std::string photoUrl(const instagram::SiteAddress& site, const std::string& shortCode)
{
    // The code goes into the address unescaped, so the check keeps out characters such as "/" and
    // "?" that would change the path. The origin should have no trailing slash, since "/p/" brings
    // its own.
    if (!isValidShortCode(shortCode))
        return std::string();
    return site.origin + "/p/" + shortCode + "/";
}

instagram::SiteAddress siteOf(const boost::shared_ptr<EngineBasics>& services)
{
    // Lets helpers ask for the site before any services exist.
    return services ? services->site() : instagram::SiteAddress::defaults();
}

// --- time, randomness, data -------------------------------------------------------------------

std::chrono::nanoseconds defaultInActionDuration()
{
    return std::chrono::seconds(8);
}

std::chrono::nanoseconds defaultInActionDelta()
{
    return std::chrono::seconds(5);
}

namespace
{

// Returns base plus delta times a random factor from -1 up to 1. With 8 and 5 seconds the result
// lies between 3 and 13; a factor of -0.5 gives 5.5. Keep delta no larger than base, or the result
// can fall below zero.
std::chrono::nanoseconds correct(std::chrono::nanoseconds base, std::chrono::nanoseconds delta)
{
    static boost::random::mt19937 generator(static_cast<std::uint32_t>(std::time(nullptr)));
    static std::mutex lock;
    double u = 0;
    {
        // Guarded: nothing keeps every caller on one thread.
        std::lock_guard<std::mutex> guard(lock);
        u = boost::random::uniform_real_distribution<double>(-1.0, 1.0)(generator);
    }
    const double value = static_cast<double>(base.count()) + static_cast<double>(delta.count()) * u;
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(value));
}

} // namespace

std::chrono::nanoseconds generateRandomInActionDuration()
{
    return correct(defaultInActionDuration(), defaultInActionDelta());
}

std::chrono::nanoseconds generateRandomInActionDuration(std::chrono::nanoseconds base,
                                                        std::chrono::nanoseconds spread)
{
    return correct(base, spread);
}

// Whole seconds, cut toward zero: 1.9 seconds after the epoch gives 1, and 1.5 seconds before it
// gives -1.
std::int64_t unixTimestamp(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

namespace
{
// Looks at the first three bytes and needs at least five, so a match says how the data begins, not
// that it is a complete image. The casts matter for std::string, where a signed char 0xFF would
// compare as -1.
template <class Bytes> bool startsLikeJpeg(const Bytes& data)
{
    return data.size() > 4 && static_cast<unsigned char>(data[0]) == 0xFF &&
           static_cast<unsigned char>(data[1]) == 0xD8 && static_cast<unsigned char>(data[2]) == 0xFF;
}
} // namespace

bool isJpeg(const std::string& data)
{
    return startsLikeJpeg(data);
}

bool isJpeg(const std::vector<unsigned char>& data)
{
    return startsLikeJpeg(data);
}

} // namespace instagramcommunity
} // namespace velquor
