#pragma once

// One record per post within an engine: the photo records already made, by
// database id and by "<account user name>:<code>" (the code alone without an
// account). The Core owns one; records made without an engine share nothing.

#include <mutex>
#include <string>
#include <unordered_map>

#include <boost/weak_ptr.hpp>

#include <velquor/instagramcommunity/records/ObjectsCache.h>

namespace velquor
{
namespace instagramcommunity
{

class PhotoImpl;

struct PhotoIdentities
{
    // Taken before byCodeLock when both are needed.
    std::mutex byIdLock;
    ObjectsCache<PhotoImpl> byId;
    std::mutex byCodeLock;
    std::unordered_map<std::string, boost::weak_ptr<PhotoImpl>> byCode;
};

} // namespace instagramcommunity
} // namespace velquor
