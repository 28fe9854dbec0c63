#pragma once

// The database id of a record that several threads reach through the engine's
// indexes. Readers get a reference, so an id once stored is never overwritten:
// a changed id is appended, and a reference handed out keeps its value while
// another thread stores the next one. An id changes a few times at most.

#include <deque>
#include <mutex>

#include <boost/optional.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagramcommunity
{

class SharedRecordId
{
public:
    SharedRecordId() { ids_.emplace_back(); }

    const boost::optional<boost::uuids::uuid>& get() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return ids_.back();
    }

    void set(const boost::optional<boost::uuids::uuid>& id)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Appending keeps the references to the older ids valid.
        if (ids_.back() != id)
            ids_.push_back(id);
    }

private:
    mutable std::mutex lock_;
    std::deque<boost::optional<boost::uuids::uuid>> ids_;
};

} // namespace instagramcommunity
} // namespace velquor
