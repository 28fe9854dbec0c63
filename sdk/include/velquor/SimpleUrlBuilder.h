#pragma once

#include <string>
#include <utility>
#include <vector>

namespace velquor
{

// Joins a base address and query parameters into a URL. Nothing is encoded:
// callers pass names and values that are already fit for a URL.
class SimpleUrlBuilder
{
public:
    enum Options
    {
        KeepEmpty = 0, // parameters with an empty value are written as "name="
        SkipEmpty = 1  // parameters with an empty value are left out
    };

    SimpleUrlBuilder(std::string base, Options options);

    // A parameter with an empty name is never added.
    SimpleUrlBuilder& param(const std::string& name, const std::string& value);

    // The base with a final "/", then "?" and "name=value" pairs joined by "&".
    std::string build() const;

private:
    std::string base_;
    Options options_;
    std::vector<std::pair<std::string, std::string>> params_;
};

} // namespace velquor
