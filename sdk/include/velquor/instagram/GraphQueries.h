#pragma once

// Builders of the site's GraphQL list queries (posts of a user, a hashtag,
// a place, saved posts; followers, following, likers, comments) and the
// reader of a subject's page. One call asks for one page; the caller passes
// the previous page's end cursor. A builder that cannot build returns a
// request with an empty URL. Stateless: any thread may call them.

#include <cstdint>
#include <string>
#include <vector>

#include <velquor/http/HttpCookies.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagram/SiteAddress.h>

namespace velquor
{
namespace instagram
{

// --- posts ----------------------------------------------------------------------

std::string makeSearchPhotosRef(SearchPhotosType type);
// The address of the subject's own page.
std::string makeSearchPhotosReferer(const SiteAddress& site, SearchPhotosType type,
                                    const std::string& subject);
std::string createSearchLocationVariables(const std::string& id, const std::string& cursor, int pageSize);
std::string createSearchUserPostsVariables(const std::string& id, const std::string& cursor, int pageSize);
// The hashtag is trimmed of "#" and blanks and lower-cased (ASCII).
std::string createSearchTagVariables(const std::string& tag, const std::string& cursor, int pageSize);
// "" for an empty subject or settings handle or an unknown kind; variables
// (before encoding) is set only when an address is built.
std::string makeSearchPhotosQuery2(const SiteAddress& site, const InternalSettignsPtr& settings,
                                   const std::string& subject, const std::string& cursor,
                                   SearchPhotosType type, std::string& variables);
http::HttpSimpleRequest makeSearchPhotosRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                                const http::HttpCookies& cookies, const std::string& subject,
                                                const std::string& refererSubject, const std::string& cursor,
                                                SearchPhotosType type);
// Throws the JSON library's errors when the page's subject object is broken.
SearchPhotosQueryDescription parseSearchPhotosHtmlResult(SearchPhotosType type, const std::string& page);

// --- users and comments -------------------------------------------------------------

enum class SearchUsersType : std::int32_t
{
    Following = 1,
    Followers = 2,
};

std::string searchUsersGetType(SearchUsersType type);
std::string createSearchUsersVariables(const std::string& id, const std::string& cursor, int pageSize);
http::HttpSimpleRequest searchUsersMakeRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                               const http::HttpCookies& cookies, const std::string& referer,
                                               const std::string& id, const std::string& cursor, int pageSize,
                                               SearchUsersType type);
http::HttpSimpleRequest searchUsersMakeRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                               int pageSize, const http::HttpCookies& cookies,
                                               const std::string& referer, const std::string& id,
                                               const std::string& cursor, SearchUsersType type);
// Page size from the settings.
http::HttpSimpleRequest searchUsersMakeRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                               const http::HttpCookies& cookies, const std::string& referer,
                                               const std::string& id, const std::string& cursor,
                                               SearchUsersType type);
bool searchUsersParseJson(const std::string& text, SearchUsersType type, PageInfoDescription& pageInfo,
                          std::vector<UserDescription>& users);
http::HttpSimpleRequest searchUsersLikesRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                                const http::HttpCookies& cookies,
                                                const std::string& shortCode, const std::string& cursor,
                                                int pageSize);
// Page size from the settings, which must not be empty.
http::HttpSimpleRequest searchUsersLikesRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                                const http::HttpCookies& cookies,
                                                const std::string& shortCode, const std::string& cursor);
bool searchUsersLikesParseJson(const std::string& text, PageInfoDescription& pageInfo,
                               std::vector<UserDescription>& users);
http::HttpSimpleRequest makeCommentsRequest(const SiteAddress& site, const InternalSettignsPtr& settings,
                                            const http::HttpCookies& cookies, const std::string& shortCode,
                                            const std::string& cursor, int pageSize);

} // namespace instagram
} // namespace velquor
