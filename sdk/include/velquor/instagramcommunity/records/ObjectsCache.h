#pragma once

// Weak references to live engine records by database uuid. Not locked: the
// owner guards it.

#include <unordered_map>

#include <boost/functional/hash.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/weak_ptr.hpp>

namespace velquor
{
namespace instagramcommunity
{

template <class T> class ObjectsCache
{
public:
    // The live record, or empty.
    boost::shared_ptr<T> get(const boost::uuids::uuid& id) const
    {
        const auto found = objects_.find(id);
        return found == objects_.end() ? boost::shared_ptr<T>() : found->second.lock();
    }

    // Inserts or replaces.
    void update(const boost::uuids::uuid& id, const boost::shared_ptr<T>& object) { objects_[id] = object; }

private:
    std::unordered_map<boost::uuids::uuid, boost::weak_ptr<T>, boost::hash<boost::uuids::uuid>> objects_;
};

} // namespace instagramcommunity
} // namespace velquor
