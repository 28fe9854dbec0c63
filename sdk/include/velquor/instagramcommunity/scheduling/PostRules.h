#pragma once

// Every rule a scheduled post meets, in one place: the posting-time and text
// rules that the scheduler and the post editor share, the checks a new post
// passes at intake, the checks of its photos and the loading of a photo's
// bytes. Stateless; nothing is written or logged; any thread may call them.

#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

namespace velquor
{
namespace instagramcommunity
{

class PostImpl;
class PublicationImpl;

// How a new post fits among the scheduled and running posts. The values are
// the ones the posting-time rule has always answered.
enum class PostingTimeFit : int
{
    Free = 1,
    // Inside another post's window after its minimum span: they may meet on
    // a retry.
    InAnotherWindow = 2,
    // Inside another post's minimum span, or so close before it that the new
    // post's own span reaches it.
    TooClose = 3,
};

// The first rule of a new post's own fields that it breaks, in the order
// intake checks them.
enum class PostCheck
{
    Passed,
    PostingTimePassed,
    WrongPlace,
    WrongCaptionOrComments,
    TooManyPublications,
};

// The line intake logs for a refused post ("" for Passed).
const char* postCheckText(PostCheck check);

// A photo's dimensions as its JPEG header gives them.
struct PhotoSize
{
    int width = 0;
    int height = 0;
};

class PostRules
{
public:
    // 60 s per publication.
    static std::chrono::nanoseconds minimumPostingDuration(int publicationsCount);
    // Every rule the comment breaks; empty when it is valid.
    static std::set<boost::system::error_code> checkComment(const std::string& text);
    // As checkComment, except that too many mentions alone are allowed.
    static std::set<boost::system::error_code> checkCaption(const std::string& caption);
    // The first post that decides, in list order, wins.
    static PostingTimeFit checkPostingTime(const std::vector<boost::shared_ptr<Post>>& posts,
                                           const PostTime& postingTime, int publicationsCount);

    // The posting time is strictly later than now.
    static bool postingTimeAhead(const boost::shared_ptr<PostImpl>& post, const PostTime& now);
    // Feed posts: no place, or one with a Facebook place id and both
    // coordinates. Stories: no place. Other types: never.
    static bool placeFits(const boost::shared_ptr<PostImpl>& post);
    // Feed posts: caption and every comment pass the text rules. Stories:
    // neither caption nor comments. Other types: always.
    static bool textsFit(const boost::shared_ptr<PostImpl>& post);
    // The four above and the count of photos (one, except for a multi-part
    // story), in that order.
    static PostCheck checkPost(const boost::shared_ptr<PostImpl>& post, const PostTime& now);

    // The aspect rule a post type's photos follow; std::invalid_argument for
    // a type outside PostType.
    static PublicationType publicationType(PostType type);
    // A photo for a post of the given type. Empty bytes: post-image 1; not a
    // JPEG: post-image 2; outside the type's aspect bounds: post-image 3.
    // Other failures of the JPEG reader are thrown; so is a type outside
    // PostType (std::invalid_argument).
    static boost::system::error_code checkImage(const std::vector<unsigned char>& jpeg, PostType type);
    // The file's photo as it will be prepared (upright, without metadata); a
    // JPEG failure on the way is post-image 2, any other failure (a file over
    // kMaxPhotoFileBytes among them) post-image 1.
    static boost::system::error_code checkImage(const std::string& path, PostType type);
    // By publication type; an unknown type is post-image 3.
    static boost::system::error_code checkImage(const std::vector<unsigned char>& jpeg, PublicationType type);
    static boost::system::error_code checkImage(const std::string& path, PublicationType type);
    // Every tag needs a user and a point inside the photo, edges included;
    // anything else, or bytes that are no JPEG, is general error 1.
    static boost::system::error_code checkTagUsers(const std::vector<unsigned char>& jpeg,
                                                   const std::vector<TagUser>& tagUsers);

    // The header read once for several checks: none when the bytes are no
    // JPEG; other failures of the JPEG reader are thrown.
    static boost::optional<PhotoSize> photoSize(const std::vector<unsigned char>& jpeg);
    // checkImage and checkTagUsers of non-empty bytes whose header photoSize
    // read (none: no JPEG).
    static boost::system::error_code checkImageSize(const boost::optional<PhotoSize>& size, PostType type);
    static boost::system::error_code checkImageSize(const boost::optional<PhotoSize>& size,
                                                    PublicationType type);
    static boost::system::error_code checkTagPositions(const boost::optional<PhotoSize>& size,
                                                       const std::vector<TagUser>& tagUsers);

    // The largest photo file read, as the editor's limit: one larger is
    // refused by the size of the opened file, before it is read.
    static constexpr std::uint64_t kMaxPhotoFileBytes = 20000000;

    // The bytes in memory, else the file's bytes as stored; empty when there
    // are none, or with the reason in words when the file cannot be opened
    // (not a regular file) or holds more than kMaxPhotoFileBytes.
    static std::vector<unsigned char> photoBytes(const boost::shared_ptr<PublicationImpl>& publication,
                                                 std::string* reason = nullptr);
};

} // namespace instagramcommunity
} // namespace velquor
