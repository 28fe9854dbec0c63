/*
 * Downloads an XML promotion feed, keeps the places meant for this caller, and answers each
 * request for a place with one promotion drawn by weight. loadProvider downloads and parses, and
 * turns failures into a state; create_provider runs it on the calling thread, get_async on a
 * thread of its own, and both pass the outcome to the callback. Region, locale, application,
 * version and system are filtered once, while the feed is read, so a later request only searches
 * the places kept. Each draw advances the generator of its place without a lock, so calls on one
 * provider must not overlap.
 */
#include "velquor/advertisement/ZqAdvertisement.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <limits>
#include <memory>
#include <numeric>
#include <sstream>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/make_shared.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <boost/thread/thread.hpp>

#include <velquor/NestingDepth.h>
#include <velquor/ZqString.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpDownloaderHelper.h>

#include "details/AdvertisementDetails.h"

namespace velquor
{
namespace advertisement
{

namespace
{

namespace pt = boost::property_tree;

// Property tree's XML reader stores an element's attributes and comments as child nodes under
// these two names, so a plain loop over the children meets them too.
const char* const kAttributes = "<xmlattr>";
const char* const kComment = "<xmlcomment>";

// Attributes are read through their own node; comments carry nothing.
bool isElement(const pt::ptree::value_type& node)
{
    return node.first != kAttributes && node.first != kComment;
}

// A missing attribute reads the same as an empty one, and the filters below take empty as no
// restriction. The name becomes part of a dotted path, so it must not contain a dot.
std::string attribute(const pt::ptree& node, const char* name)
{
    return node.get<std::string>(std::string(kAttributes) + "." + name, std::string());
}

template <class Number> bool readNumber(const std::string& text, Number& out)
{
    try
    {
        // The whole text must be the number: "12 " and "" both fail. A failed cast throws before
        // the assignment, so out keeps its value.
        out = boost::lexical_cast<Number>(text);
        return true;
    }
    catch (const boost::bad_lexical_cast&)
    {
        return false;
    }
}

// Changes ASCII letters only and does not depend on the process locale; the bytes of other UTF-8
// characters stay as they are.
std::string lowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Copies the strings of the chosen promotion, so a result stays valid after its provider is gone.
class instance_impl final : public instance
{
public:
    explicit instance_impl(const details::rotation& chosen)
        : id_(chosen.id), url_(chosen.url), text_(utf8_to_utf16(chosen.text)), text_utf8_(chosen.text),
          banner_url_(chosen.banner_url)
    {
    }

    const std::string& id() const override { return id_; }
    const std::string& url() const override { return url_; }
    const std::wstring& text() const override { return text_; }
    const std::string& text_utf8() const override { return text_utf8_; }
    const std::string& banner_url() const override { return banner_url_; }
    const std::vector<unsigned char>& data() const override { return data_; }

private:
    std::string id_;
    std::string url_;
    std::wstring text_;
    std::string text_utf8_;
    std::string banner_url_;
    std::vector<unsigned char> data_;
};

} // namespace

namespace details
{

bool parseVersion(const std::string& text, std::uint64_t& out)
{
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of(".,"));
    // Adjacent separators are not merged, so "1..2.3" also gives four parts but fails below on the
    // empty one, while "1.2.3" fails here.
    if (parts.size() != 4)
        return false;
    std::uint64_t value = 0;
    for (const std::string& part : parts)
    {
        std::uint16_t number = 0;
        if (!readNumber(part, number))
            return false;
        value = (value << 16) | number;
    }
    out = value;
    return true;
}

bool checkVersion(const std::string& min, const std::string& max, const std::string& version)
{
    std::uint64_t low = 0;
    std::uint64_t high = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t current = 0;
    if (!parseVersion(min, low))
        low = 0;
    if (!parseVersion(max, high))
        high = std::numeric_limits<std::uint64_t>::max();
    if (!parseVersion(version, current))
        return true;
    return low <= current && current <= high;
}

bool checkRegionAndLocale(const std::string& list, const std::string& value)
{
    std::string compact;
    for (const char c : list)
        if (c != ' ')
            compact += c;
    std::vector<std::string> items;
    boost::split(items, compact, boost::is_any_of(","));
    std::vector<std::string> codes;
    for (const std::string& item : items)
    {
        const std::string code = lowered(item);
        // A star anywhere in the list wins, so "us,*" accepts every value.
        if (code == "*")
            return true;
        if (!code.empty())
            codes.push_back(code);
    }
    // A list without codes, such as "" or " , ", restricts nothing, and a caller whose value is
    // unknown passes every list.
    if (codes.empty() || value.empty())
        return true;
    // Codes must match in full, apart from case: "US, ca" accepts "CA", but "en" does not accept
    // "en-US".
    return std::find(codes.begin(), codes.end(), lowered(value)) != codes.end();
}

bool checkApplicationId(const std::string& a, const std::string& b)
{
    return a.empty() || b.empty() || a == b;
}

std::uint32_t parseRate(const std::string& text)
{
    std::uint32_t rate = 0;
    return readNumber(text, rate) ? rate : 0;
}

// Draws x below the total and returns the first index whose running sum is not less than x. For p
// = {0.25, 0.75} the sums are 0.25 and 1; a generator value of 1073741824 gives x = 0.5 and index
// 1, and 536870912 gives x = 0.25 and index 0.
std::size_t generate_prob(boost::random::rand48& generator, const std::vector<double>& p)
{
    if (p.empty())
        return 0;
    std::vector<double> sums(p.size());
    std::partial_sum(p.begin(), p.end(), sums.begin());
    const double total = sums.back();
    double x = 0;
    // rand48 yields 0 to 2^31 - 1, so the quotient is below 1; the loop draws again should
    // rounding bring x up to the total. The total must be above 0, or the loop would not end;
    // advertise returns early when the rates add up to 0.
    do
    {
        x = total * double(generator()) / 2147483648.0;
    } while (!(x < total));
    for (std::size_t i = 0; i < sums.size(); ++i)
        if (!(sums[i] < x))
            return i;
    return sums.size() - 1;
}

} // namespace details

provider::Impl::Impl(const std::string& feed, const std::string& applicationId, const std::string& os,
                     const std::string& version, const std::string& region, const std::string& locale)
{
    std::cout << "ADVERTISEMENT: " << region << ":" << locale << std::endl;

    pt::ptree tree;
    // The reader builds the tree recursively, one call per level.
    const std::string refusal = xmlRefusal(feed);
    // Throws the reader's own exception type, before the reader sees the text, so a refused feed
    // takes the same path as a malformed one.
    if (!refusal.empty())
        throw pt::xml_parser::xml_parser_error(refusal, std::string(), 0);
    std::istringstream in(feed);
    pt::read_xml(in, tree);
    // The places of one feed start from the same seed, and each then advances its own generator.
    const auto seed = static_cast<std::int32_t>(std::time(nullptr));
    // The levels are root, group, entry, place and promotion. A group or entry that fails its
    // filter is skipped with everything below it. A comment beside the root has no children and
    // adds nothing.
    for (const auto& document : tree)
    {
        for (const auto& group : document.second)
        {
            if (!isElement(group))
                continue;
            if (group.second.get_child_optional(kAttributes) &&
                !(details::checkRegionAndLocale(attribute(group.second, "region"), region) &&
                  details::checkRegionAndLocale(attribute(group.second, "locale"), locale)))
                continue;
            for (const auto& entry : group.second)
            {
                if (!isElement(entry))
                    continue;
                // The system name must match exactly, including case, unless the entry or the
                // caller leaves it empty.
                const std::string entryOs = attribute(entry.second, "os");
                if (!details::checkApplicationId(attribute(entry.second, "id"), applicationId) ||
                    !details::checkVersion(attribute(entry.second, "min-version"),
                                           attribute(entry.second, "max-version"), version) ||
                    (!entryOs.empty() && !os.empty() && entryOs != os))
                    continue;
                for (const auto& place : entry.second)
                {
                    // A comment here would make a place that answers every
                    // place and hides the ones after it.
                    if (!isElement(place))
                        continue;
                    auto target = boost::make_shared<details::context>(seed);
                    target->id = attribute(place.second, "id");
                    for (const auto& promotion : place.second)
                    {
                        if (!isElement(promotion))
                            continue;
                        auto item = boost::make_shared<details::rotation>();
                        item->rate = details::parseRate(attribute(promotion.second, "rate"));
                        item->id = attribute(promotion.second, "id");
                        // These three come from child elements, while id and rate are attributes;
                        // a missing one gives an empty string.
                        item->url = promotion.second.get<std::string>("url", std::string());
                        item->text = promotion.second.get<std::string>("text", std::string());
                        item->banner_url = promotion.second.get<std::string>("bannerurl", std::string());
                        target->rotations.push_back(item);
                    }
                    // Kept even without promotions: it then still answers for its id, and
                    // advertise returns null instead of looking further. The feed's order is
                    // preserved because the first match wins.
                    contexts.push_back(target);
                }
            }
        }
    }
}

boost::shared_ptr<instance> provider::Impl::advertise(const std::string& contextId)
{
    const auto found = std::find_if(contexts.begin(), contexts.end(),
                                    [&](const auto& candidate)
                                    { return candidate->id.empty() || candidate->id == contextId; });
    if (found == contexts.end())
        return {};
    details::context& place = **found;
    std::uint32_t sum = 0;
    for (const auto& item : place.rotations)
        sum += item->rate;
    // Also guards the division below and the draw, which both need a sum above 0.
    if (place.rotations.empty() || sum == 0)
        return {};
    std::vector<double> p;
    p.reserve(place.rotations.size());
    // Rates 1 and 3 become 0.25 and 0.75.
    for (const auto& item : place.rotations)
        p.push_back(double(item->rate) / double(sum));
    const std::size_t index = details::generate_prob(place.generator, p);
    return boost::make_shared<instance_impl>(*place.rotations[index]);
}

instance::~instance() = default;

provider::provider(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
provider::~provider() = default;

boost::shared_ptr<instance> provider::advertise(const std::string& context)
{
    return impl_->advertise(context);
}

namespace
{

// ready is set only when state is Ready.
struct Outcome
{
    provider::State state;
    boost::shared_ptr<provider> ready;
};

Outcome loadProvider(const http::HttpApplicationContext& context, const std::string& url,
                     const std::string& applicationId, const std::string& os, const std::string& version,
                     const std::string& region, const std::string& locale)
{
    std::string feed;
    try
    {
        http::HttpDownloaderHelper downloader(context);
        if (!downloader.DownloadPage(url, false))
            return {provider::DownloadFailed, {}};
        feed = downloader.GetResponse().content;
    }
    catch (const std::exception&)
    {
        return {provider::DownloadFailed, {}};
    }
    try
    {
        return {provider::Ready, boost::make_shared<provider>(std::make_unique<provider::Impl>(
                                     feed, applicationId, os, version, region, locale))};
    }
    catch (const std::exception&)
    {
        return {provider::ReadFailed, {}};
    }
}

} // namespace

bool provider::get_async(const http::HttpApplicationContext& context, const std::string& url,
                         const std::string& applicationId, const std::string& os, const std::string& version,
                         const std::string& region, const std::string& locale, Callback callback)
{
    // Everything is captured by value, and the context copied, before get_async returns, so the
    // caller's arguments need not outlive the call. The callback runs on the new thread.
    boost::thread loader(
        [held = std::make_shared<http::HttpApplicationContext>(context), url, applicationId, os, version,
         region, locale, callback]() mutable
        {
            const Outcome outcome = loadProvider(*held, url, applicationId, os, version, region, locale);
            // The loader's thread is detached and may still be ending when the
            // program exits. Were its copy the last one, releasing it would stop
            // the transfer thread from here, after the process's logging is
            // gone; so it lets go before anyone hears the outcome.
            held.reset();
            if (callback)
                callback(outcome.state, outcome.ready);
        });
    loader.detach();
    return true;
}

// Blocks through download and parsing, and calls back on the caller's thread before returning.
void create_provider(const http::HttpApplicationContext& context, const std::string& url,
                     const std::string& applicationId, const std::string& os, const std::string& version,
                     const std::string& region, const std::string& locale, provider::Callback callback)
{
    const Outcome outcome = loadProvider(context, url, applicationId, os, version, region, locale);
    if (callback)
        callback(outcome.state, outcome.ready);
}

} // namespace advertisement
} // namespace velquor
