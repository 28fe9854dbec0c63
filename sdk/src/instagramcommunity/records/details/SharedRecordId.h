#pragma once

// The database id of a record that several threads reach through the engine's
// indexes. Readers get a reference, so an id once stored is never overwritten:
// a changed id is put in front of the older ones, whose references stay valid
// and unchanged while another thread stores the next. An id changes a few
// times at most, and a record never stored allocates nothing.

#include <forward_list>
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
    const boost::optional<boost::uuids::uuid>& get() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return current();
    }

    void set(const boost::optional<boost::uuids::uuid>& id)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (current() != id)
            ids_.push_front(id);
    }

private:
    const boost::optional<boost::uuids::uuid>& current() const
    {
        static const boost::optional<boost::uuids::uuid> absent;
        return ids_.empty() ? absent : ids_.front();
    }

    mutable std::mutex lock_;
    std::forward_list<boost::optional<boost::uuids::uuid>> ids_;
};

} // namespace instagramcommunity
} // namespace velquor
