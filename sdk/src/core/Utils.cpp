#include "velquor/Utils.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/regex.hpp>

#include "velquor/Redaction.h"
#include "velquor/ZqRegex.h"

namespace velquor
{
namespace
{

const char* const defaultDateFormat = "%Y%m%d_%H%M%S";

bool isSpace(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

std::string trim(std::string text, std::size_t n)
{
    const std::size_t look = text.size() / 2 < n ? text.size() : 2 * n;
    std::string out;
    out.reserve(look);
    for (std::size_t i = 0; i < look; ++i)
    {
        if (isSpace(text[i]) && i > 0 && isSpace(text[i - 1]))
            continue;
        out.push_back(text[i]);
    }
    if (out.size() <= n)
        return out;
    out.resize(n);
    out += " ... ";
    return out;
}

std::string quoteForLog(const std::string& text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    // Back to the first byte of the character that crosses the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + " ... (" + std::to_string(text.size()) + " bytes)";
}

namespace
{

// The names of secrets, in any letter case: these whole, any name ending in
// one of the endings, and any name beginning with "session". A name that
// merely holds "code" or "id" (status_code, shortcode, media_id) is no secret.
const char* const kSecretNames[] = {"csrf",
                                    "nonce",
                                    "identifier",
                                    "two_factor_identifier",
                                    "auth_code",
                                    "two_factor_code",
                                    "security_code",
                                    "verification_code",
                                    "verificationcode"};
const char* const kSecretEndings[] = {"token", "password", "secret"};
const char kSecretBeginning[] = "session";

} // namespace

bool isSecretName(const std::string& name)
{
    for (const char* secret : kSecretNames)
        if (boost::algorithm::iequals(name, secret))
            return true;
    for (const char* ending : kSecretEndings)
        if (boost::algorithm::iends_with(name, ending))
            return true;
    return boost::algorithm::istarts_with(name, kSecretBeginning);
}

std::string redactTokens(const std::string& text)
{
    // A name (quoted or not), then ":" or "=". The value of a secret one, up
    // to a quote, separator or blank, is masked; any other value is read on,
    // for the secrets a link inside it may carry ("next": "…?access_token=…").
    static const boost::regex pair(R"re("?([A-Za-z0-9_.\-]+)"?\s*[:=]\s*"?)re");
    try
    {
        std::string out;
        out.reserve(text.size());
        auto at = text.begin();
        boost::smatch found;
        while (boost::regex_search(at, text.end(), found, pair))
        {
            out.append(at, found[0].second);
            at = found[0].second;
            if (!isSecretName(found.str(1)))
                continue;
            while (at != text.end() && !std::strchr("\"&,;}", *at) && !isSpace(*at))
                ++at;
            out += "***";
        }
        out.append(at, text.end());
        return out;
    }
    catch (const std::exception&)
    {
        return "(reply not shown)";
    }
}

std::string formatDateTime(std::int64_t seconds, const std::string& format)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::string();
    std::ostringstream out;
    // Log lines and file names must not change with the user's locale.
    out.imbue(std::locale::classic());
    out << std::put_time(&local, format.c_str());
    return out.str();
}

std::string formatDateTime(std::chrono::system_clock::time_point timePoint, const std::string& format)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timePoint.time_since_epoch());
    return formatDateTime(static_cast<std::int64_t>(seconds.count()), format);
}

std::string formatDateTime(std::chrono::system_clock::time_point timePoint)
{
    return formatDateTime(timePoint, defaultDateFormat);
}

std::string formatDateTime(const boost::posix_time::ptime& time, const std::string& format)
{
    if (time.is_special())
        return std::string();
    const boost::posix_time::time_duration since =
        time - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1));
    // total_seconds() is 32-bit; ticks keep the full range.
    const std::int64_t seconds = since.ticks() / boost::posix_time::time_duration::ticks_per_second();
    return formatDateTime(seconds, format);
}

std::string formatDateTime(const boost::posix_time::ptime& time)
{
    return formatDateTime(time, defaultDateFormat);
}

std::string formatDateTime()
{
    // time() reads the kernel's coarse clock, which can be a tick ahead of or behind
    // system_clock at a second's edge; "now" must agree with the clock stamping the rest.
    return formatDateTime(std::chrono::system_clock::now());
}

std::string formatDuration(std::chrono::nanoseconds duration)
{
    using namespace std::chrono;
    const auto hours = duration / 1h;
    const auto rest = duration % 1h;
    const auto minutes = rest / 1min;
    const auto secs = (rest % 1min) / 1s;
    std::string out;
    if (hours > 0)
        out += std::to_string(hours) + "h";
    if (minutes > 0)
        out += std::to_string(minutes) + "m";
    if (secs > 0)
        out += std::to_string(secs) + "s";
    return out;
}

} // namespace velquor
