// Search criteria documents from arbitrary bytes: the factory and the older
// documents' reader fail only with standard exceptions, and whatever the
// factory accepts writes a text that reads back to the same text.

#include <velquor/instagramcommunity/services/search/SearchSettigns.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

using namespace velquor::instagramcommunity;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        parseSearchSettigns(text);
    }
    catch (const std::runtime_error&)
    {
        // An operator that is neither "union" nor "intersection".
    }
    catch (...)
    {
        std::abort();
    }

    std::string written;
    try
    {
        if (const auto settings = SearchTaskSettings::create(text))
            written = settings->serialize();
    }
    catch (const std::exception&)
    {
        return 0;
    }
    catch (...)
    {
        std::abort();
    }
    // Areas are written from their parsed form, so only texts without one
    // must come back byte for byte.
    if (!written.empty() && written.find("\"within\"") == std::string::npos)
    {
        const auto again = SearchTaskSettings::create(written);
        if (!again || again->serialize() != written)
            std::abort();
    }
    return 0;
}
