/*
 * Keeps the options and extra headers of an HTTP request as text in one property tree. The typed
 * setters turn their value into text and meet in put(), which checks the name and stores it; the
 * typed getters parse the text again and fall back to the caller's default. Headers sit in a
 * subtree of their own that put() refuses, so addHeader() can apply its own checks to them. Each
 * object owns its tree, and copying copies the whole tree.
 */
#include "velquor/http/RequestOptions.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>
#include <utility>

#include <boost/algorithm/string/compare.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/optional/optional.hpp>
#include <boost/property_tree/ptree.hpp>

#include <velquor/http/HttpHeaders.h>

namespace velquor
{
namespace http
{

namespace
{
// Lookups ignore case, so "Host" is found as "host".
typedef std::set<std::string, CaseInsensitiveLess> NameSet;

const char* const kHeaderSubtree = "additional";

bool inHeaderSubtree(const std::string& name)
{
    // The dot separates levels in a tree path, so both the subtree's own name and any path below
    // it are caught: "Additional.Accept" matches, "additionally" does not.
    return boost::algorithm::iequals(name, kHeaderSubtree) ||
           boost::algorithm::istarts_with(name, std::string(kHeaderSubtree) + ".");
}

// Whole text as a decimal number; false leaves value alone.
template <class Number> bool parseDecimal(const std::string& text, Number& value)
{
    const char* const end = text.data() + text.size();
    Number parsed{};
    const auto result = std::from_chars(text.data(), end, parsed);
    // from_chars stops at the first character it can't use, so "12ab" parses as 12 and is caught
    // only by comparing the end pointer. Leading blanks, a plus sign and numbers out of range are
    // refused too, as is "-1" for an unsigned type.
    if (text.empty() || result.ec != std::errc() || result.ptr != end)
        return false;
    value = parsed;
    return true;
}

bool parseBool(const std::string& text, bool& value)
{
    // The match is exact: "True" or "yes" is unreadable and leaves value as it was.
    if (text == "true" || text == "1")
        value = true;
    else if (text == "false" || text == "0")
        value = false;
    else
        return false;
    return true;
}

// The option's text read by parse, or the default when absent or
// unreadable.
template <class Value, class Parse>
Value readOption(const OptionsTree& tree, const std::string& name, Value value, Parse parse)
{
    const boost::optional<std::string> text = tree.get_optional<std::string>(name);
    // The parser's result can be ignored: it writes to value only on success, so otherwise value
    // still holds the default.
    if (text)
        parse(*text, value);
    return value;
}
} // namespace

// Orders names as if in upper case, as a set or map needs: "Host" and "host" are equivalent
// because neither is less than the other. When one name is the start of the other, the shorter
// comes first.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const
{
    // ASCII only: option and header names are tokens, and a locale's
    // facet looked up per character cost more than the transfer's own work.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i)
    {
        const char left = upper(a[i]);
        const char right = upper(b[i]);
        if (left != right)
            return left < right;
    }
    return a.size() < b.size();
}

RequestOptions::RequestOptions() : tree_(new OptionsTree()) {}

RequestOptions::RequestOptions(const OptionsTree& tree) : tree_(new OptionsTree(tree)) {}

RequestOptions::RequestOptions(const RequestOptions& other) : tree_(new OptionsTree(*other.tree_)) {}

// Replaces the contents and keeps the tree object, so references obtained from options() stay
// valid and show the new values.
RequestOptions& RequestOptions::operator=(const RequestOptions& other)
{
    *tree_ = *other.tree_;
    return *this;
}

RequestOptions::~RequestOptions() = default;

OptionsTree& RequestOptions::options()
{
    return *tree_;
}

const OptionsTree& RequestOptions::options() const
{
    return *tree_;
}

void RequestOptions::put(const std::string& name, std::string value)
{
    // Both checks come before the tree is touched, so a refused name leaves the options unchanged.
    // An accepted dotted name makes nested nodes: "proxy.port" is stored as port below proxy.
    if (isReservedOption(name) || inHeaderSubtree(name))
        throw std::logic_error("reserved option " + name);
    // It becomes the Content-Type line of the request.
    if (boost::algorithm::iequals(name, "content_type"))
        detail::checkHeaderValue(value);
    // Moved in place: put(name, value) would copy the value twice, and a
    // request body can be megabytes.
    tree_->put(name, std::string()).data() = std::move(value);
}

void RequestOptions::setOption(const std::string& name, std::string value)
{
    put(name, std::move(value));
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and is preferred to building a std::string.
void RequestOptions::setOption(const std::string& name, const char* value)
{
    put(name, std::string(value));
}

void RequestOptions::setOption(const std::string& name, bool value)
{
    put(name, value ? "true" : "false");
}

void RequestOptions::setOption(const std::string& name, unsigned value)
{
    put(name, std::to_string(value));
}

void RequestOptions::setOption(const std::string& name, std::int64_t value)
{
    put(name, std::to_string(value));
}

void RequestOptions::setOption(const std::string& name, ProxyType value)
{
    // Stored as its number, which the matching getter reads back through the unsigned one.
    put(name, std::to_string(static_cast<int>(value)));
}

void RequestOptions::setOption(const std::string& name, boost::beast::http::verb value)
{
    put(name, std::to_string(static_cast<unsigned>(value)));
}

std::string RequestOptions::getOption(const std::string& name) const
{
    // Without a default an absent option is an error: the tree throws ptree_bad_path.
    return tree_->get<std::string>(name);
}

std::string RequestOptions::getOption(const std::string& name, const std::string& defaultValue) const
{
    return tree_->get<std::string>(name, defaultValue);
}

std::string RequestOptions::getOption(const std::string& name, const char* defaultValue) const
{
    return getOption(name, std::string(defaultValue));
}

bool RequestOptions::getOption(const std::string& name, bool defaultValue) const
{
    return readOption(*tree_, name, defaultValue, parseBool);
}

unsigned RequestOptions::getOption(const std::string& name, unsigned defaultValue) const
{
    return readOption(*tree_, name, defaultValue, parseDecimal<unsigned>);
}

std::int64_t RequestOptions::getOption(const std::string& name, std::int64_t defaultValue) const
{
    return readOption(*tree_, name, defaultValue, parseDecimal<std::int64_t>);
}

ProxyType RequestOptions::getOption(const std::string& name, ProxyType defaultValue) const
{
    // Goes through the unsigned getter, so absent or unreadable text gives the default here as
    // well.
    return static_cast<ProxyType>(getOption(name, static_cast<unsigned>(defaultValue)));
}

boost::beast::http::verb RequestOptions::getOption(const std::string& name,
                                                   boost::beast::http::verb defaultValue) const
{
    return static_cast<boost::beast::http::verb>(getOption(name, static_cast<unsigned>(defaultValue)));
}

void RequestOptions::addHeader(const std::string& name, const std::string& value)
{
    // With a dot in it, the path "additional.a.b" would mean b below a, and the header "a.b" could
    // not be looked up by path.
    if (name.find('.') != std::string::npos)
        throw std::logic_error("header name shouldn't contain dots");
    if (isReservedHeader(name))
        throw std::logic_error("unexpected header " + name);
    detail::checkHeaderName(name);
    detail::checkHeaderValue(value);
    boost::optional<OptionsTree&> headers = tree_->get_child_optional(kHeaderSubtree);
    // The subtree is made with the first header, so a request without extra headers has none.
    if (!headers)
        headers = tree_->put_child(kHeaderSubtree, OptionsTree());
    // Appended, not put: adding the same name twice keeps both values, in the order they were
    // added.
    headers->push_back(OptionsTree::value_type(name, OptionsTree(value)));
}

bool RequestOptions::isReservedHeader(const std::string& name)
{
    // These fields govern the connection and where the message body ends, so a caller's value
    // could contradict what is really sent.
    static const NameSet names{"connection", "proxy-connection", "content-length", "transfer-encoding",
                               "upgrade"};
    return names.count(name) != 0;
}

bool RequestOptions::isReservedOption(const std::string& name)
{
    static const NameSet names{"scheme", "host", "service", "target", "original_url"};
    return names.count(name) != 0;
}

} // namespace http
} // namespace velquor
