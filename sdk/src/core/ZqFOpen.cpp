#include "velquor/ZqFOpen.h"

#include <stdexcept>

#include "velquor/ZqString.h"

namespace velquor
{

namespace
{

const std::size_t kReadChunk = 16384;

zq_file_ptr openUtf8(const std::string& path, const std::string& mode)
{
    FILE* file = std::fopen(path.c_str(), mode.c_str());
    if (!file)
        return zq_file_ptr();
    return zq_file_ptr(file, [](FILE* f) { std::fclose(f); });
}

} // namespace

zq_file_ptr zq_fopen(const std::wstring& path, const wchar_t* mode)
{
    if (!mode)
        throw std::logic_error("zq_fopen: null mode");
    return openUtf8(wstring_to_utf8(path), wstring_to_utf8(mode));
}

zq_file_ptr zq_fopen(const std::string& path, const char* mode)
{
    if (!mode)
        throw std::logic_error("zq_fopen: null mode");
    // Round trip through UTF-16 so that a malformed path opens the name that
    // remains, the same file the wide overload would open.
    return zq_fopen(utf8_to_wstring(path), utf8_to_wstring(mode).c_str());
}

std::vector<unsigned char> readWholeFile(FILE* file)
{
    std::vector<unsigned char> data;
    if (!file)
        return data;
    unsigned char buffer[kReadChunk];
    while (!std::feof(file))
    {
        const std::size_t count = std::fread(buffer, 1, kReadChunk, file);
        data.insert(data.end(), buffer, buffer + count);
        // A file that is not readable never reaches its end.
        if (std::ferror(file))
            break;
    }
    return data;
}

bool writeFile(const std::vector<unsigned char>& data, FILE* file)
{
    if (!file)
        return false;
    const unsigned char& first = data.at(0);
    return std::fwrite(&first, data.size(), 1, file) == 1;
}

} // namespace velquor
