// Stored attribute text of any form: reading it never fails, and what was
// read is stored and read back unchanged whenever its names can be written
// (not empty, no quotation mark, backslash or NUL).

#include "velquor/EnableAttribute.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{

class Bag : public velquor::EnableAttribute
{
};

bool writableNames(const std::string& text)
{
    const velquor::KeyValueMap map = velquor::jsonToKeyValue(text);
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it->first.empty() || it->first.find_first_of(std::string("\"\\\0", 3)) != std::string::npos)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Bag first;
    first.deserializeAttributes(text);
    const std::string stored = first.serializeAttributes();
    if (!writableNames(text))
        return 0;
    Bag second;
    second.deserializeAttributes(stored);
    if (second.serializeAttributes() != stored)
        std::abort();
    return 0;
}
