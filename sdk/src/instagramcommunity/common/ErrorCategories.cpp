/*
 * Turns the library's numeric error codes into readable text through five Boost error categories.
 * Each category class supplies a name and a table of messages, and each getter returns the one
 * shared instance of its class. A code is the pair of a number and a category, so the same number
 * means different things: 1 is "Invalid argument" in the general category and "Parse error" is 2
 * in the Instagram one. Numbers without a text fall back to the category's name.
 */
#include "velquor/instagramcommunity/common/ErrorCategories.h"

#include <string>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Builds the fallback from the category's own name, such as "velquor.ic.general error". It leaves
// the number out, which formatErrorCode prints separately.
std::string unknown(const boost::system::error_category& category)
{
    return std::string(category.name()) + " error";
}

} // namespace

namespace detail
{

const char* GeneralErrorCategory::name() const noexcept
{
    // The name becomes the prefix of lines built by formatErrorCode, so it should differ from
    // those of the other categories. A literal suits noexcept, as nothing is allocated.
    return "velquor.ic.general";
}

std::string GeneralErrorCategory::message(int value) const
{
    // The cases are bare numbers, so they have to stay in step with the values of the enum that
    // produces the codes. Zero has no text of its own here and takes the fallback.
    switch (value)
    {
    case 1:
        return "Invalid argument";
    case 2:
        return "Unexpected";
    case 3:
        return "Action was skipped";
    default:
        return unknown(*this);
    }
}

const char* InstagramErrorCategory::name() const noexcept
{
    return "velquor.ic.instagram";
}

std::string InstagramErrorCategory::message(int value) const
{
    switch (value)
    {
    case 1:
        return "No access to private data";
    case 2:
        return "Parse error";
    case 3:
        return "UploadPhoto error";
    case 4:
        return "CreateConfigure error";
    case 5:
        return "MaxFollowsCountReached";
    case 6:
        return "CreateStyle error";
    case 7:
        return "UploadConfigure error";
    case 8:
        return "Following requested for private user";
    // Cases 9 to 12 cover actions that returned no error although a later look at the state shows
    // no change.
    case 9:
        return "Following without error, but user still not followed by me";
    case 10:
        return "Unfollowing without error, but user still followed by me";
    case 11:
        return "Liking without error, but post still not liked by me";
    case 12:
        return "Unliking without error, but post still liked by me";
    default:
        return unknown(*this);
    }
}

const char* MakePostErrorCategory::name() const noexcept
{
    return "velquor.ic.make_post";
}

std::string MakePostErrorCategory::message(int value) const
{
    // The numbers are not contiguous: 4 and 5 reach the default and read "velquor.ic.make_post
    // error".
    switch (value)
    {
    case 1:
        return "Wrong place parameters";
    case 2:
        return "Wrong text (caption or comments) parameters";
    case 3:
        return "Wrong image parameters";
    case 6:
        return "Posting time is expired";
    case 7:
        return "Can't add comment";
    case 8:
        return "Did not have enough time to add all comments";
    case 9:
        return "Unexpected error while posting process";
    default:
        return unknown(*this);
    }
}

const char* PostTextErrorCategory::name() const noexcept
{
    return "velquor.ic.post_text";
}

std::string PostTextErrorCategory::message(int value) const
{
    // These name the rule that the text broke, while the make_post category has a single code, 2,
    // for text problems as a whole.
    switch (value)
    {
    case 1:
        return "The text is too long";
    case 2:
        return "The text contains too many hashtags";
    case 3:
        return "The text contains too many users";
    case 4:
        return "The text contains email";
    case 5:
        return "The text contains too long sequence of identical symbols";
    default:
        return unknown(*this);
    }
}

const char* PostImageErrorCategory::name() const noexcept
{
    return "velquor.ic.post_image";
}

std::string PostImageErrorCategory::message(int value) const
{
    // Finer reasons for an image problem, which the make_post category sums up as code 3.
    switch (value)
    {
    case 1:
        return "The source data is bad";
    case 2:
        return "The image has wrong type";
    case 3:
        return "The image has wrong aspect ration";
    default:
        return unknown(*this);
    }
}

} // namespace detail

const boost::system::error_category& getGeneralErrorCategory()
{
    // Boost compares categories without a custom id by address, so codes match only if they refer
    // to this one object. The local static is built on first use, safely across threads, which
    // also lets other static initialisers call the getter. The same holds for the four getters
    // below.
    static const detail::GeneralErrorCategory instance;
    return instance;
}

const boost::system::error_category& getInstagramErrorCategory()
{
    static const detail::InstagramErrorCategory instance;
    return instance;
}

const boost::system::error_category& getMakePostErrorCategory()
{
    static const detail::MakePostErrorCategory instance;
    return instance;
}

const boost::system::error_category& getPostTextErrorCategory()
{
    static const detail::PostTextErrorCategory instance;
    return instance;
}

const boost::system::error_category& getPostImageErrorCategory()
{
    static const detail::PostImageErrorCategory instance;
    return instance;
}

} // namespace instagramcommunity
} // namespace velquor
