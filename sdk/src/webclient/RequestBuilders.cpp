#include <velquor/instagram/RequestBuilders.h>

#include <cstdio>
#include <stdexcept>

#include <boost/regex.hpp>
#include <boost/system/error_code.hpp>
#include <nlohmann/json.hpp>

#include <velquor/NestingDepth.h>
#include <velquor/ZqRegex.h>
#include <velquor/ZqString.h>
#include <velquor/ZqStringUtils.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/md5.h>

namespace velquor
{
namespace instagram
{

namespace
{

const char* const kAcceptLanguage = "en-US";
const char* const kAcceptPage = "text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8";
const char* const kAcceptXhr = "application/json, text/javascript, */*; q=0.01";
const char* const kFormType = "application/x-www-form-urlencoded; charset=UTF-8";

void add(http::HttpHeaders& headers, const char* name, const std::string& value)
{
    headers.FindOrAdd(name).value = value;
}

bool isHttpStatus(const boost::system::error_code& error, int status)
{
    return error.category() == http::get_http_error_category() && error.value() == status;
}

// A token with a control character counts as absent; a pattern too complex
// for the page counts as no match.
std::string findToken(const std::string& page, const std::string& pattern)
{
    try
    {
        std::string value = SearchRegex(page, pattern, 1);
        return details::hasControlChar(value) ? std::string() : value;
    }
    catch (const std::runtime_error&)
    {
        return std::string();
    }
}

std::vector<std::wstring> extractNames(const std::string& text, wchar_t sign)
{
    // Space, the C0 separators, quotes, the numero sign and the punctuation
    // that ends a name on the site.
    std::wstring pattern;
    pattern += sign;
    pattern += L"([^ \\f\\n\\r\\t\\v\"`'\\x{2116}#@.~!;$%:^&?*()\\-=+{}\\[\\]|/<>,]+)";
    std::vector<std::wstring> names;
    try
    {
        const boost::wregex expression(pattern);
        const std::wstring wide = utf8_to_wstring(text);
        for (boost::wsregex_iterator it(wide.begin(), wide.end(), expression), end; it != end; ++it)
            names.push_back((*it)[1].str());
    }
    catch (const std::runtime_error&)
    {
        names.clear();
    }
    return names;
}

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::string::size_type i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

namespace details
{
bool hasControlChar(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}
} // namespace details

http::HttpSimpleRequest prepareSimpleGetPageRequest(const std::string& url, const http::HttpCookies& cookies,
                                                    const std::string& referer)
{
    http::HttpSimpleRequest request;
    request.url = url;
    add(request.headers, "Accept-Language", kAcceptLanguage);
    add(request.headers, "Accept", kAcceptPage);
    add(request.headers, "Pragma", "no-cache");
    add(request.headers, "Cache-Control", "no-cache");
    if (!referer.empty())
        add(request.headers, "Referer", referer);
    request.method = boost::beast::http::verb::get;
    request.cookies = cookies;
    return request;
}

http::HttpSimpleRequest prepareSimpleGetPageRequest(const std::string& url, const http::HttpCookies& cookies)
{
    return prepareSimpleGetPageRequest(url, cookies, std::string());
}

http::HttpSimpleRequest prepareAjaxGetRequest(const std::string& url, const http::HttpCookies& cookies,
                                              const std::string& referer)
{
    http::HttpSimpleRequest request;
    request.url = url;
    add(request.headers, "Accept-Language", kAcceptLanguage);
    add(request.headers, "Pragma", "no-cache");
    add(request.headers, "Cache-Control", "no-cache");
    if (!referer.empty())
        add(request.headers, "Referer", referer);
    add(request.headers, "X-Requested-With", "XMLHttpRequest");
    request.method = boost::beast::http::verb::get;
    request.cookies = cookies;
    request.jsonReply = true;
    return request;
}

http::HttpSimpleRequest prepareAjaxPostRequest(const std::string& url, const http::HttpCookies& cookies,
                                               const std::string& referer, const std::string& content)
{
    http::HttpSimpleRequest request;
    request.url = url;
    const std::string csrf = cookies.GetValue("csrftoken");
    if (!csrf.empty() && !details::hasControlChar(csrf))
        add(request.headers, "X-CSRFtoken", csrf);
    add(request.headers, "Accept-Language", kAcceptLanguage);
    add(request.headers, "X-Instagram-Ajax", "1");
    add(request.headers, "X-Requested-With", "XMLHttpRequest");
    add(request.headers, "Accept", kAcceptXhr);
    add(request.headers, "Content-Type", kFormType);
    add(request.headers, "Pragma", "no-cache");
    add(request.headers, "Cache-Control", "no-cache");
    if (!referer.empty())
        add(request.headers, "Referer", referer);
    request.method = boost::beast::http::verb::post;
    request.cookies = cookies;
    request.content = content;
    request.jsonReply = true;
    return request;
}

bool isTooManyRequestsError(const boost::system::error_code& error)
{
    return isHttpStatus(error, 429);
}

bool isBadRequestError(const boost::system::error_code& error)
{
    return isHttpStatus(error, 400) || isHttpStatus(error, 403);
}

bool isInstagramError(const boost::system::error_code& error)
{
    return isTooManyRequestsError(error) || isBadRequestError(error);
}

bool isHttpNotFound(const boost::system::error_code& error)
{
    return isHttpStatus(error, 404);
}

std::string extractJsonAfterRegex(const std::string& page, const std::string& regex)
{
    try
    {
        return velquor::extractJsonAfterRegex(page, regex);
    }
    catch (const std::runtime_error&)
    {
        return std::string();
    }
}

std::string extractNestedJsonAfterRegex(const std::string& page, const std::vector<std::string>& regexes)
{
    try
    {
        return velquor::extractNestedJsonAfterRegex(page, regexes);
    }
    catch (const std::runtime_error&)
    {
        return std::string();
    }
}

std::vector<std::wstring> extractTags(const std::string& text)
{
    return extractNames(text, L'#');
}

std::vector<std::wstring> extractUsers(const std::string& text)
{
    return extractNames(text, L'@');
}

std::string getIGGis(const std::string& page)
{
    return findToken(page, "\\s*\"rhx_gis\"\\s*:\\s*\"([^\"]+)\"");
}

std::string getIGRolloutHash(const std::string& page)
{
    return findToken(page, "\"rollout_hash\"\\s*:\\s*\"([^\"]+)\"");
}

std::string getIGCsrf(const std::string& page)
{
    return findToken(page, "\"csrf_token\"\\s*:\\s*\"([^\"]+)\"");
}

std::string makeIGGis(const std::string& first, const std::string&, const std::string&,
                      const std::string& fourth)
{
    const std::string text = first + ":" + fourth;
    md5_context state;
    md5_init(&state);
    md5_append(&state, text.data(), static_cast<int>(text.size()));
    std::uint8_t digest[16];
    md5_finish(&state, digest);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : digest)
    {
        out += hex[byte >> 4];
        out += hex[byte & 0x0f];
    }
    return out;
}

bool isLogoutJson(const std::string& text)
{
    if (velquor::jsonTooDeep(text))
        return false;
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return false;
    // Members in ascending key order, as the object stores them.
    for (auto it = document.begin(); it != document.end(); ++it)
    {
        if (it.key() == "logout_reason")
            return true;
        if (it.key() == "message")
        {
            if (!it.value().is_string())
                return false;
            if (equalsIgnoringAsciiCase(it.value().get_ref<const std::string&>(), "LOGIN_REQUIRED"))
                return true;
        }
    }
    return false;
}

void setIgViewProperties(http::HttpCookies&, int, int) {}

void setIgViewProperties(http::HttpCookies&) {}

} // namespace instagram
} // namespace velquor
