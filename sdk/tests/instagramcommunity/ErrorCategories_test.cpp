/*
 * Pins the engine's error categories from three sides: the category names and identity, the
 * message of each value, and the number behind each named error. The categories table and the case
 * tables refer to a category by its getter function, so a row can be matched to its category by
 * comparing pointers. The messages test joins both: its own rows give the expected texts, and the
 * shared table drives a sweep over the values those rows leave out. A new message or named value
 * therefore needs a row here, and a new category needs one in the shared table to be swept at all.
 */
#include "velquor/instagramcommunity/common/ErrorCategories.h"

#include <functional>

#include <gtest/gtest.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using Getter = const boost::system::error_category& (*)();

// Holds the getter and not the category itself, so the category is fetched when a test runs, and
// the messages test can compare this pointer with the one in its own rows.
struct Category
{
    Getter get;
    const char* name;
};

// The names are written out because they show up in formatted error codes and in the fallback
// messages, so renaming a category changes both.
const Category categories[] = {
    {getGeneralErrorCategory, "velquor.ic.general"},      {getInstagramErrorCategory, "velquor.ic.instagram"},
    {getMakePostErrorCategory, "velquor.ic.make_post"},   {getPostTextErrorCategory, "velquor.ic.post_text"},
    {getPostImageErrorCategory, "velquor.ic.post_image"},
};

// The values tried here have no text in any of the five categories; 13 is the first one past the
// instagram table, which ends at 12.
TEST(EngineErrorCategories, NamesAreStableAndInstancesUnique)
{
    for (const Category& c : categories)
    {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.name, c.get().name());
        // Calls the getter twice and compares addresses. Error codes compare their categories by
        // identity, so a getter that returned a fresh object each time would make equal errors
        // look different.
        EXPECT_EQ(&c.get(), &c.get());
        // Values the tables leave out, 0 included, fall back to the name.
        for (int value : {0, -1, 13, 1000})
            EXPECT_EQ(std::string(c.name) + " error", c.get().message(value));
    }
    // The same number in two categories is two different errors: 2 is "Unexpected" in one and
    // "Parse error" in the other.
    EXPECT_NE(boost::system::error_code(2, getGeneralErrorCategory()),
              boost::system::error_code(2, getInstagramErrorCategory()));
    EXPECT_EQ(boost::system::error_code(2, getGeneralErrorCategory()),
              boost::system::error_code(2, getGeneralErrorCategory()));
}

// Works in two passes: first each listed text is compared exactly, then each value from 0 to 13
// that has no row is held to the fallback. A text added to a category without a row here fails the
// second pass.
TEST(EngineErrorCategories, Messages)
{
    struct Case
    {
        Getter get;
        int value;
        const char* message;
    };
    // Texts are compared letter for letter, so a change of wording has to be made in both places.
    // The rows ending in "error" after a category name, such as make_post 4 and 5, state the
    // fallback openly for numbers that have no text of their own.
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
        // Goes through an error_code, the form in which callers hold these errors, rather than
        // asking the category directly.
        EXPECT_EQ(c.message, boost::system::error_code(c.value, c.get()).message());
    }
    // Every other value from 0 to 13 falls back to the category's name.
    for (const Category& category : categories)
    {
        // Five categories with 14 values each make 70 pairs; 34 have a row above, so 36 are
        // checked here. One of them is general 4, which has a name, account_removed, but no text
        // of its own and so reads "velquor.ic.general error".
        for (int value = 0; value <= 13; ++value)
        {
            // A row counts only if getter and value both match; the value alone would not do,
            // since 1 has a different text in each category.
            bool listed = false;
            for (const Case& c : cases)
                listed = listed || (c.get == category.get && c.value == value);
            // Without this test the listed values would be held to the fallback too, and general 1
            // would fail for reading "Invalid argument".
            if (!listed)
            {
                EXPECT_EQ(std::string(category.name) + " error", category.get().message(value))
                    << category.name << " " << value;
            }
        }
    }
}

TEST(EngineErrorCategories, NamedValuesKeepTheirStoredNumbers)
{
    // Stored with scheduled posts: a renumbered name would read old rows as
    // another error.
    struct Case
    {
        // Whatever type the named constant has, it becomes an error_code here, so the row also
        // checks that it carries its category along.
        boost::system::error_code code;
        Getter get;
        int value;
    };
    // The make_post numbers go from 3 to 6, and that gap has to stay: closing it would turn a
    // stored 6, an expired posting time, into another error. A new name takes a number not yet
    // used in its category.
    const Case cases[] = {
        {error::general::invalid_argument, getGeneralErrorCategory, 1},
        {error::general::unexpected, getGeneralErrorCategory, 2},
        {error::general::action_skipped, getGeneralErrorCategory, 3},
        {error::general::account_removed, getGeneralErrorCategory, 4},
        {error::instagram::no_access_to_private_data, getInstagramErrorCategory, 1},
        {error::instagram::parse_error, getInstagramErrorCategory, 2},
        {error::instagram::upload_photo, getInstagramErrorCategory, 3},
        {error::instagram::create_configure, getInstagramErrorCategory, 4},
        {error::instagram::max_follows_count_reached, getInstagramErrorCategory, 5},
        {error::instagram::create_style, getInstagramErrorCategory, 6},
        {error::instagram::upload_configure, getInstagramErrorCategory, 7},
        {error::instagram::follow_requested_for_private_user, getInstagramErrorCategory, 8},
        {error::instagram::follow_not_applied, getInstagramErrorCategory, 9},
        {error::instagram::unfollow_not_applied, getInstagramErrorCategory, 10},
        {error::instagram::like_not_applied, getInstagramErrorCategory, 11},
        {error::instagram::unlike_not_applied, getInstagramErrorCategory, 12},
        {error::make_post::wrong_place, getMakePostErrorCategory, 1},
        {error::make_post::wrong_text, getMakePostErrorCategory, 2},
        {error::make_post::wrong_image, getMakePostErrorCategory, 3},
        {error::make_post::posting_time_expired, getMakePostErrorCategory, 6},
        {error::make_post::cannot_add_comment, getMakePostErrorCategory, 7},
        {error::make_post::no_time_for_all_comments, getMakePostErrorCategory, 8},
        {error::make_post::unexpected, getMakePostErrorCategory, 9},
        {error::post_text::too_long, getPostTextErrorCategory, 1},
        {error::post_text::too_many_hashtags, getPostTextErrorCategory, 2},
        {error::post_text::too_many_users, getPostTextErrorCategory, 3},
        {error::post_text::contains_email, getPostTextErrorCategory, 4},
        {error::post_text::repeated_symbols, getPostTextErrorCategory, 5},
        {error::post_image::bad_source, getPostImageErrorCategory, 1},
        {error::post_image::wrong_type, getPostImageErrorCategory, 2},
        {error::post_image::wrong_aspect_ratio, getPostImageErrorCategory, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.get().name()) + " " + std::to_string(c.value));
        // Equality covers the category as well as the number, so a name moved to another category
        // fails even if it keeps its value.
        EXPECT_EQ(boost::system::error_code(c.value, c.get()), c.code);
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
