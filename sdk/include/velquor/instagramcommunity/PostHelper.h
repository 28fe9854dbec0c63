#pragma once

// The posting-time and caption rules that the scheduler, the pre-posting
// checks and the post editor share. Stateless; any thread may call them.

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>

#include <velquor/instagramcommunity/Post.h>

namespace velquor
{
namespace instagramcommunity
{

class PostHelper
{
public:
    // 60 s per publication.
    static std::chrono::nanoseconds GetMinimumRecommendedPostingDuration(int publicationsCount);
    // Every rule the comment breaks; empty when it is valid.
    static std::set<boost::system::error_code> CheckComment(const std::string& text);
    // As CheckComment, except that too many mentions alone are allowed.
    static std::set<boost::system::error_code> CheckCaption(const std::string& caption);
};

class PostSchedulerHelper
{
public:
    // How a new post of publicationsCount photos at postingTime fits among
    // the scheduled and running posts: 1 free; 2 inside another post's
    // window after its minimum span (they may meet on a retry); 3 inside
    // another post's minimum span, or so close before it that the new post's
    // own span reaches it. The first post that decides, in list order, wins.
    static int CheckPostingTime(const std::vector<boost::shared_ptr<Post>>& posts,
                                const PostTime& postingTime, int publicationsCount);
};

} // namespace instagramcommunity
} // namespace velquor
