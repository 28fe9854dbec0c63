#pragma once

// The user's caption templates, kept in the table "Captions" of "app.db".
// No operation throws: failures are logged on the scheduler's channel.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace sqlite
{
class Connection;
}
} // namespace velquor

namespace Model
{

class CaptionStorage
{
public:
    struct Caption
    {
        boost::optional<boost::uuids::uuid> id; // empty until stored
        std::string text;                       // UTF-8
        std::int32_t type = 1;                  // 1: a caption template
        std::int64_t timestamp = 0;             // seconds since the epoch
    };

    // Creates the table with the four default templates when it is missing.
    static boost::shared_ptr<CaptionStorage>
    create(const boost::shared_ptr<velquor::sqlite::Connection>& connection);

    virtual ~CaptionStorage();

    // A new row under a new id (the caption's own is ignored); the nil uuid
    // when the row was not written.
    virtual boost::uuids::uuid addCaption(const Caption& caption) = 0;
    // Newest first. A row that cannot be read is left out, logged and
    // deleted; a failed read (busy, I/O) gives an empty list and deletes
    // nothing. A NULL id is listed as the nil uuid.
    virtual std::vector<Caption> captions() = 0;
    // Rewrites the row of the caption's id (nothing when there is none) and
    // returns the id; without an id, as addCaption. The nil uuid when the
    // write failed.
    virtual boost::uuids::uuid updateCaption(const Caption& caption) = 0;
    virtual void removeCaption(const boost::uuids::uuid& id) = 0;
    // Whether a row is one a person made or changed: any but the default
    // templates as the program writes them. True when the table cannot be
    // read, so that nothing is taken for new on a guess.
    virtual bool holdsOwnCaptions() = 0;
    virtual void migrate(int from, int to) = 0;
};

} // namespace Model
