// Action-task settings from arbitrary bytes: the dispatch lets only the JSON
// library's own errors out (its parse errors, a number overflow, type errors
// 302 and 306), the event-driven readers never throw, and
// whatever is accepted writes a text that reads back to the same text.

#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace velquor::instagramcommunity;

namespace
{

template <class Settings> void mustRoundTrip(const boost::shared_ptr<Settings>& settings)
{
    if (!settings)
        return;
    const std::string written = settings->serialize();
    const auto again = ActionTaskSettings::create(written);
    if (!again || again->serialize() != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        mustRoundTrip(ActionTaskCommentSettings::create(text));
        mustRoundTrip(ActionTaskInteractUserSettings::create(text));
    }
    catch (...)
    {
        std::abort();
    }
    try
    {
        mustRoundTrip(ActionTaskSettings::create(text));
    }
    catch (const nlohmann::json::parse_error&)
    {
    }
    catch (const nlohmann::json::out_of_range& e)
    {
        // The parser's own refusal of a number too large for any type.
        if (e.id != 406)
            std::abort();
    }
    catch (const nlohmann::json::type_error& e)
    {
        if (e.id != 302 && e.id != 306)
            std::abort();
    }
    catch (...)
    {
        std::abort();
    }
    return 0;
}
