#pragma once

// The common criteria document that search tasks stored before each kind had
// its own (versions 1 and 2), read into one record that the kinds convert.

#include <cstdint>
#include <string>
#include <vector>

#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{

enum class SearchOperator : int
{
    Union = 0,
    Intersection = 1,
};

struct SearchSettigns
{
    // 0 none, 1 photos, 2 users, 3 check user.
    int type = 0;
    std::string readableQuery;
    std::string hashtag;
    std::vector<std::string> hashtags;
    SearchOperator hashtagOperator = SearchOperator::Union;
    std::string username;
    std::vector<std::string> userNames;
    std::string location;
    std::vector<LocationStruct> locations;
    SearchOperator locationOperator = SearchOperator::Union;
    std::string followersOf;
    std::string commentersOf;
    // Seconds since 1970.
    std::int64_t date = 0;
    bool checkActivity = false;
    int maxResultCount = SearchTaskSettings::kNoLimit;
    // Only whether it is empty counts.
    std::vector<std::string> classificators;

    // "photos", "users", "checkuser" in any letter case; else 0.
    static int parseSearchType(const std::string& text);
};

// By the document's "version": 1 when missing or not a number; a version
// other than 1 and 2 gives the default record.
SearchSettigns parseSearchSettigns(const std::string& text);
SearchSettigns parseSearchSettignsVer1(const std::string& text);
SearchSettigns parseSearchSettignsVer2(const std::string& text);
// "union" or "intersection" in any letter case; else std::runtime_error.
SearchOperator parseSearchOperator(const std::string& text);
// One location object's "id" and "text".
LocationStruct parseLocation(const char* text, int length);

} // namespace instagramcommunity
} // namespace velquor
