#include "velquor/instagramcommunity/ErrorCategories.h"

#include <functional>

#include <gtest/gtest.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using Getter = const boost::system::error_category& (*)();

struct Category
{
    Getter get;
    const char* name;
};

const Category categories[] = {
    {getGeneralErrorCategory, "velquor.ic.general"},      {getInstagramErrorCategory, "velquor.ic.instagram"},
    {getMakePostErrorCategory, "velquor.ic.make_post"},   {getPostTextErrorCategory, "velquor.ic.post_text"},
    {getPostImageErrorCategory, "velquor.ic.post_image"},
};

TEST(EngineErrorCategories, NamesAreStableAndInstancesUnique)
{
    for (const Category& c : categories)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.name, c.get().name());
        EXPECT_EQ(&c.get(), &c.get());
        // Values the tables leave out, 0 included, fall back to the name.
        for (int value : {0, -1, 13, 1000})
            EXPECT_EQ(std::string(c.name) + " error", c.get().message(value));
    }
    EXPECT_NE(boost::system::error_code(2, getGeneralErrorCategory()),
              boost::system::error_code(2, getInstagramErrorCategory()));
    EXPECT_EQ(boost::system::error_code(2, getGeneralErrorCategory()),
              boost::system::error_code(2, getGeneralErrorCategory()));
}

TEST(EngineErrorCategories, Messages)
{
    struct Case
    {
        Getter get;
        int value;
        const char* message;
    };
    const Case cases[] = {
        {getGeneralErrorCategory, 1, "Invalid argument"},
        {getGeneralErrorCategory, 2, "Unexpected"},
        {getGeneralErrorCategory, 3, "Action was skipped"},
        {getInstagramErrorCategory, 1, "No access to private data"},
        {getInstagramErrorCategory, 2, "Parse error"},
        {getInstagramErrorCategory, 3, "UploadPhoto error"},
        {getInstagramErrorCategory, 4, "CreateConfigure error"},
        {getInstagramErrorCategory, 5, "MaxFollowsCountReached"},
        {getInstagramErrorCategory, 6, "CreateStyle error"},
        {getInstagramErrorCategory, 7, "UploadConfigure error"},
        {getInstagramErrorCategory, 8, "Following requested for private user"},
        {getInstagramErrorCategory, 9, "Following without error, but user still not followed by me"},
        {getInstagramErrorCategory, 10, "Unfollowing without error, but user still followed by me"},
        {getInstagramErrorCategory, 11, "Liking without error, but post still not liked by me"},
        {getInstagramErrorCategory, 12, "Unliking without error, but post still liked by me"},
        {getInstagramErrorCategory, 13, "velquor.ic.instagram error"},
        {getMakePostErrorCategory, 1, "Wrong place parameters"},
        {getMakePostErrorCategory, 2, "Wrong text (caption or comments) parameters"},
        {getMakePostErrorCategory, 3, "Wrong image parameters"},
        {getMakePostErrorCategory, 4, "velquor.ic.make_post error"},
        {getMakePostErrorCategory, 5, "velquor.ic.make_post error"},
        {getMakePostErrorCategory, 6, "Posting time is expired"},
        {getMakePostErrorCategory, 7, "Can't add comment"},
        {getMakePostErrorCategory, 8, "Did not have enough time to add all comments"},
        {getMakePostErrorCategory, 9, "Unexpected error while posting process"},
        {getPostTextErrorCategory, 1, "The text is too long"},
        {getPostTextErrorCategory, 2, "The text contains too many hashtags"},
        {getPostTextErrorCategory, 3, "The text contains too many users"},
        {getPostTextErrorCategory, 4, "The text contains email"},
        {getPostTextErrorCategory, 5, "The text contains too long sequence of identical symbols"},
        {getPostImageErrorCategory, 1, "The source data is bad"},
        {getPostImageErrorCategory, 2, "The image has wrong type"},
        {getPostImageErrorCategory, 3, "The image has wrong aspect ration"},
        {getPostImageErrorCategory, 4, "velquor.ic.post_image error"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.get().name()) + " " + std::to_string(c.value));
        EXPECT_EQ(c.message, boost::system::error_code(c.value, c.get()).message());
    }
    // Every other value from 0 to 13 falls back to the category's name.
    for (const Category& category : categories)
    {
        for (int value = 0; value <= 13; ++value)
        {
            bool listed = false;
            for (const Case& c : cases)
                listed = listed || (c.get == category.get && c.value == value);
            if (!listed)
            {
                EXPECT_EQ(std::string(category.name) + " error", category.get().message(value))
                    << category.name << " " << value;
            }
        }
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
