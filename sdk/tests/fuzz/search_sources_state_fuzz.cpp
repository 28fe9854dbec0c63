// The state readers of the search sources from arbitrary bytes: the names
// met by a post traversal, the users of a quick-search source, and the
// stored workers of a merged post search in both layouts. Readers fail only
// with standard exceptions; what they accept writes a state that reads back
// to the same thing.

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync3.h>
#include <velquor/instagramcommunity/services/search/SearchPostsTraversalAsync.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/instagramcommunity/services/search/SearchUsersByBioAsync.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

using namespace velquor::instagramcommunity;

namespace
{

// Lines of the text as alternating keys and values.
velquor::KeyValueMap stateOf(const std::string& text)
{
    velquor::KeyValueMap state;
    std::vector<std::string> lines;
    std::string::size_type begin = 0;
    while (begin <= text.size())
    {
        const std::string::size_type end = std::min(text.find('\n', begin), text.size());
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
        state.set(lines[i], lines[i + 1]);
    return state;
}

bool sameWorkers(const std::vector<SearchPhotosAsync3::WorkerInfo>& a,
                 const std::vector<SearchPhotosAsync3::WorkerInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].hashtag != b[i].hashtag || a[i].placeId != b[i].placeId ||
            a[i].placeName != b[i].placeName || a[i].dynamic != b[i].dynamic)
            return false;
    return true;
}

void mergedState(const std::string& text)
{
    const std::vector<std::string> tags = {"a", "b"};
    const std::vector<LocationStruct> places = {{"1", "One"}};
    boost::shared_ptr<SearchPhotosAsync3> search;
    try
    {
        search = SearchPhotosAsync3::create(nullptr, nullptr, tags, places, GeoBoundary(),
                                            std::chrono::system_clock::time_point(), stateOf(text));
    }
    catch (const std::exception&)
    {
        return;
    }
    catch (...)
    {
        std::abort();
    }
    velquor::KeyValueMap written;
    search->writeState(written);
    boost::shared_ptr<SearchPhotosAsync3> again;
    try
    {
        again = SearchPhotosAsync3::create(nullptr, nullptr, tags, places, GeoBoundary(),
                                           std::chrono::system_clock::time_point(), written);
    }
    catch (...)
    {
        std::abort();
    }
    // A region whose text only this reader took may be written otherwise;
    // the workers themselves must come back.
    if (!sameWorkers(search->workers(), again->workers()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3)
    {
    case 0:
    {
        std::unordered_set<std::string> names;
        try
        {
            names = SearchPostsTraversalAsync::readUsers(text);
        }
        catch (...)
        {
            std::abort();
        }
        if (SearchPostsTraversalAsync::readUsers(SearchPostsTraversalAsync::writeUsers(names)) != names)
            std::abort();
        break;
    }
    case 1:
        try
        {
            SearchUsersByBioAsync::readUsers(text);
        }
        catch (...)
        {
            std::abort();
        }
        break;
    default:
        mergedState(text);
        break;
    }
    return 0;
}
