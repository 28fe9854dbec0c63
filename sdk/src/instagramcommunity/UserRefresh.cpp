/*
 * Refreshes a user from a profile page: it builds the page address, parses the reply, applies the
 * result to the user and stores the profile picture in memory and on disk. Parsing reports bad
 * content by throwing, whereas the address and picture steps report failure with an empty result.
 */
#include <velquor/instagramcommunity/UserImpl.h>

#include <cstdio>
#include <stdexcept>

#include <velquor/ZqFOpen.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/Photo.h>
#include <velquor/instagramcommunity/PhotoImpl.h>
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{

std::string UserImpl::profilePageUrl(const RefreshSettings& settings) const
{
    const std::string name = userName();
    // An invalid name yields an empty address, which callers have to treat as "no page to
    // request".
    if (!isValidUserName(name))
        return std::string();
    // With userPage 0 a user named sample gives the site root plus "sample/?__a=1"; other values
    // give just "sample/".
    return instagram::siteRoot() + name + "/" + (settings.userPage == 0 ? "?__a=1" : "");
}

void UserImpl::parseProfilePage(const std::string& content, instagram::UserDescription& user,
                                std::vector<instagram::InstagramElementDescription>& posts)
{
    // The search is narrowed to the "graphql" object first, so that a "user" key elsewhere in the
    // page is not picked up.
    const std::string graphql = instagram::extractJsonAfterRegex(content, "\"graphql\"\\s*:");
    const std::string json = instagram::extractJsonAfterRegex(graphql, "\"user\"\\s*:");
    if (json.empty())
        throw std::runtime_error("no user object in the page");
    if (!instagram::parseUserJson(json, user, posts))
        throw std::runtime_error("unreadable user object");
}

void UserImpl::applyProfile(const instagram::UserDescription& user,
                            const std::vector<instagram::InstagramElementDescription>& posts)
{
    // An account that no longer follows the user did not follow it through
    // this program either.
    if (user.followedByMe && !*user.followedByMe && followedThroughTandrel().value_or(false))
        setFollowedThroughTandrel(false);
    // A description without a name stops here, after the follow flag above has been handled but
    // before any profile data is replaced.
    if (user.userName.empty())
        return;
    update(user);
    const boost::shared_ptr<Core> core = getCore();
    std::vector<boost::shared_ptr<Photo>> made;
    for (const instagram::InstagramElementDescription& post : posts)
        made.push_back(Photo::create(PhotoImpl::create(core, account(), post, false)));
    // An empty post list leaves the previously available posts in place.
    if (!made.empty())
    {
        std::lock_guard<std::mutex> guard(lock_);
        availablePosts_ = made;
    }
    setLastPostTime(posts);
    classificate(posts);
    setFullyInitialized();
}

boost::optional<http::HttpSimpleRequest> UserImpl::profilePictureRequest(const std::string& url)
{
    // The prefix is exactly 8 characters long, and the comparison is case-sensitive. The request
    // is then built with an empty cookie set.
    if (url.compare(0, 8, "https://") != 0)
        return boost::none;
    return instagram::prepareSimpleGetPageRequest(url, http::HttpCookies());
}

std::string UserImpl::storeProfilePicture(const std::string& bytes, const std::string& folder)
{
    if (bytes.empty())
        return std::string();
    {
        // The picture in memory is replaced before the file is written, so it stays updated even
        // if a later disk step fails.
        std::lock_guard<std::mutex> guard(lock_);
        profile_.profilePic.assign(bytes.begin(), bytes.end());
    }
    const std::string name = uuidToString(generateUuid()) + (isJpeg(bytes) ? ".jpg" : ".png");
    const std::string path = folder + "/" + name;
    // Data goes to a ".part" name first, so the final name never shows a half-written file.
    const std::string temporary = path + ".part";
    {
        zq_file_ptr file = zq_fopen(temporary, "wb");
        if (!file)
        {
            log(2, "create file error: '" + path + "'");
            return std::string();
        }
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        // Buffered data may fail to reach the file only at this point, so a full count from fwrite
        // alone does not prove success.
        const bool closed = std::fflush(file.get()) == 0;
        // The file is closed before it is removed or renamed, since some platforms refuse either
        // on an open file.
        file.reset();
        if (!written || !closed)
        {
            std::remove(temporary.c_str());
            log(2, "write file error: '" + path + "'");
            return std::string();
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
    {
        std::remove(temporary.c_str());
        log(2, "write file error: '" + path + "'");
        return std::string();
    }
    // The thumbnail path changes only after the rename, so on failure it keeps its previous value.
    setThumbnailPath(path);
    return path;
}

} // namespace instagramcommunity
} // namespace velquor
