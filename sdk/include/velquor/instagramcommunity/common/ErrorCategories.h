/*
 * Turns the engine's own failures into Boost error codes, so they travel through the same
 * error_code parameters and results as network and system errors. A scoped enumerator is accepted
 * where an error_code is expected because its trait at the end admits it; Boost then calls the
 * matching make_error_code, which pairs the integer with the category from its accessor. The
 * category later supplies the name and the message text for that integer. A new group of errors
 * therefore needs a category, an accessor, an enum, an overload and a trait together.
 */
#pragma once

// The engine's own error categories. Their names are stored with scheduled
// posts (last internal error), so they must never change.

#include <type_traits>

#include <boost/system/error_code.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace detail
{

class GeneralErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    // Takes a plain integer, since an error_code can be built from any number and this category,
    // including one that has no enumerator.
    std::string message(int value) const override;
};

class InstagramErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class MakePostErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class PostTextErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

class PostImageErrorCategory : public boost::system::error_category
{
public:
    const char* name() const noexcept override;
    std::string message(int value) const override;
};

} // namespace detail

// One instance each for the whole process.
const boost::system::error_category& getGeneralErrorCategory();
// Boost compares categories without an id of their own by address, so codes match only if they
// refer to the same object; a second instance would make equal errors compare unequal.
const boost::system::error_category& getInstagramErrorCategory();
const boost::system::error_category& getMakePostErrorCategory();
const boost::system::error_category& getPostTextErrorCategory();
const boost::system::error_category& getPostImageErrorCategory();

// Named values of the categories above; assigning one to an error code
// selects its category.
namespace error
{

// "velquor.ic.general"
enum class general
{
    // Numbering starts at 1 because an error_code with value 0 tests as success.
    invalid_argument = 1,
    unexpected = 2,
    action_skipped = 3,
    // The account is being removed (or is gone): its work ends.
    account_removed = 4
};

// "velquor.ic.instagram"
enum class instagram
{
    // Numbers repeat between the enums: 1 is also wrong_place in make_post and too_long in
    // post_text. A number means something only together with its category.
    no_access_to_private_data = 1,
    parse_error = 2,
    upload_photo = 3,
    create_configure = 4,
    max_follows_count_reached = 5,
    create_style = 6,
    upload_configure = 7,
    follow_requested_for_private_user = 8,
    follow_not_applied = 9,
    unfollow_not_applied = 10,
    like_not_applied = 11,
    unlike_not_applied = 12
};

// "velquor.ic.make_post"
enum class make_post
{
    wrong_place = 1,
    wrong_text = 2,
    wrong_image = 3,
    // Values 4 and 5 have no enumerator, so the range is not contiguous.
    posting_time_expired = 6,
    cannot_add_comment = 7,
    no_time_for_all_comments = 8,
    unexpected = 9
};

// "velquor.ic.post_text"
enum class post_text
{
    too_long = 1,
    too_many_hashtags = 2,
    too_many_users = 3,
    contains_email = 4,
    repeated_symbols = 5
};

// "velquor.ic.post_image"
enum class post_image
{
    bad_source = 1,
    wrong_type = 2,
    wrong_aspect_ratio = 3
};

// Boost finds these overloads by argument-dependent lookup, so they must stay in the namespace of
// the enums. For example, general::unexpected becomes value 2 in the general category, while
// make_post::unexpected becomes 9 in its own.
inline boost::system::error_code make_error_code(general value)
{
    return boost::system::error_code(static_cast<int>(value), getGeneralErrorCategory());
}

// Inside this namespace the plain name instagram means the enum and hides the namespace
// velquor::instagram.
inline boost::system::error_code make_error_code(instagram value)
{
    return boost::system::error_code(static_cast<int>(value), getInstagramErrorCategory());
}

inline boost::system::error_code make_error_code(make_post value)
{
    return boost::system::error_code(static_cast<int>(value), getMakePostErrorCategory());
}

inline boost::system::error_code make_error_code(post_text value)
{
    return boost::system::error_code(static_cast<int>(value), getPostTextErrorCategory());
}

inline boost::system::error_code make_error_code(post_image value)
{
    return boost::system::error_code(static_cast<int>(value), getPostImageErrorCategory());
}

} // namespace error

} // namespace instagramcommunity
} // namespace velquor

namespace boost
{
namespace system
{
// The specialization must be visible before the first conversion; without it, assigning the
// enumerator to an error_code does not compile.
template <> struct is_error_code_enum<velquor::instagramcommunity::error::general> : std::true_type
{
};
template <> struct is_error_code_enum<velquor::instagramcommunity::error::instagram> : std::true_type
{
};
template <> struct is_error_code_enum<velquor::instagramcommunity::error::make_post> : std::true_type
{
};
template <> struct is_error_code_enum<velquor::instagramcommunity::error::post_text> : std::true_type
{
};
template <> struct is_error_code_enum<velquor::instagramcommunity::error::post_image> : std::true_type
{
};
} // namespace system
} // namespace boost
