#pragma once

// The rule checks run on a post when it is added, and the loading of a
// photo's bytes. Stateless; nothing is written or logged.

#include <vector>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

class PostImpl;
class PublicationImpl;

class PostWorkerHelper
{
public:
    // The posting time is strictly later than now.
    static bool CheckPostPostingTime(const boost::shared_ptr<PostImpl>& post);
    // Feed posts: no place, or one with a Facebook place id and both
    // coordinates. Stories: no place. Other types: never.
    static bool CheckPostPlaceParams(const boost::shared_ptr<PostImpl>& post);
    // Feed posts: caption and every comment pass the text rules. Stories:
    // neither caption nor comments. Other types: always.
    static bool CheckPostCaptionAndCommentsParams(const boost::shared_ptr<PostImpl>& post);
    // The bytes in memory, else the file's bytes as stored; empty when there
    // are none or the file cannot be opened.
    static std::vector<unsigned char> GetData(const boost::shared_ptr<PublicationImpl>& publication);
};

} // namespace instagramcommunity
} // namespace velquor
