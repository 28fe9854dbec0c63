// Caption formatting and checks on arbitrary bytes: they never throw, the
// formatted text is valid UTF-8 without trailing white space, and the
// one-pass repeat scan agrees with the pattern it stands in for.

#include "velquor/instagramcommunity/scheduling/CheckComments.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <boost/regex.hpp>

#include "scheduling/details/TextRules.h"
#include "velquor/ZqLog.h"
#include "velquor/ZqString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        velquor::zq_log_warning.stream = &velquor::fake_stream;
        return true;
    }();
    (void)quiet;
    using velquor::instagramcommunity::CheckComments;
    const std::string text(reinterpret_cast<const char*>(data), size);
    try
    {
        const std::string formatted = CheckComments::format(text);
        if (!formatted.empty() && velquor::utf8_to_utf16(formatted).empty())
            std::abort();
        const std::wstring units = velquor::utf8_to_utf16(formatted);
        if (!units.empty() && (units.back() == L' ' || units.back() == L'\t' || units.back() == L'\n'))
            std::abort();
        CheckComments::validate(text);
        CheckComments::validate(formatted);
    }
    catch (...)
    {
        std::abort();
    }

    static const boost::wregex repeat(L"(.{2}?)\\1{25,}|(.)\\2{50,}");
    const std::wstring units = velquor::utf8_to_wstring(text);
    try
    {
        if (boost::regex_search(units, repeat) != velquor::instagramcommunity::details::hasLongRepeat(units))
            std::abort();
    }
    catch (const std::runtime_error&)
    {
        // Boost gave up; the scan is what validate uses then.
    }
    return 0;
}
