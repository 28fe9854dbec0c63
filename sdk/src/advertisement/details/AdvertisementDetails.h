#pragma once

// The promotion feed as read, and the filters and the weighted draw of the
// provider; private to the provider and its tests.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/random/linear_congruential.hpp>
#include <boost/shared_ptr.hpp>

#include "velquor/advertisement/ZqAdvertisement.h"

namespace velquor
{
namespace advertisement
{
namespace details
{

struct rotation
{
    std::string id;
    std::string url;
    std::string text;
    std::string banner_url;
    std::uint32_t rate = 0;
};

// A place in the program where promotions are shown; an empty id answers
// every place.
struct context
{
    explicit context(std::int32_t seed) : generator(seed) {}

    std::string id;
    std::vector<boost::shared_ptr<rotation>> rotations;
    boost::random::rand48 generator;
};

// Four unsigned 16-bit numbers split by "." or ",", the first in the top
// bits; out is untouched when the text does not read.
bool parseVersion(const std::string& text, std::uint64_t& out);
// A missing bound is open; a version that does not read passes.
bool checkVersion(const std::string& min, const std::string& max, const std::string& version);
// list: comma-separated codes, "*" for all; blanks are ignored.
bool checkRegionAndLocale(const std::string& list, const std::string& value);
bool checkApplicationId(const std::string& a, const std::string& b);
// An unsigned decimal; "-n" wraps modulo 2^32; anything else is 0.
std::uint32_t parseRate(const std::string& text);
// The index of the first running sum of p that reaches a uniform draw from
// [0, sum of p).
std::size_t generate_prob(boost::random::rand48& generator, const std::vector<double>& p);

} // namespace details

class provider::Impl
{
public:
    // Throws when the text is no XML document.
    Impl(const std::string& feed, const std::string& applicationId, const std::string& os,
         const std::string& version, const std::string& region, const std::string& locale);

    boost::shared_ptr<instance> advertise(const std::string& contextId);

    std::vector<boost::shared_ptr<details::context>> contexts;
};

} // namespace advertisement
} // namespace velquor
