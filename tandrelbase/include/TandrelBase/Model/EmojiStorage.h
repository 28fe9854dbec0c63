#pragma once

// The emoji the user picked last, with the time of each last pick, kept in
// the table "Emoji" of "app.db". No operation throws: failures are logged.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

namespace velquor
{
namespace sqlite
{
class Connection;
}
} // namespace velquor

namespace TandrelBase
{
namespace Model
{

class EmojiStorage
{
public:
    struct Emoji
    {
        std::string code; // UTF-8, as the catalogue spells it
        std::int64_t timestamp = 0;

        bool operator==(const Emoji& other) const
        {
            return code == other.code && timestamp == other.timestamp;
        }
    };

    // Creates the table when it is missing.
    static boost::shared_ptr<EmojiStorage>
    create(const boost::shared_ptr<velquor::sqlite::Connection>& connection);

    virtual ~EmojiStorage();

    virtual int maxEmojiCount() const = 0;
    // Keeps the newest maxEmojiCount() rows, then adds or replaces this one.
    virtual void addEmoji(const Emoji& emoji) = 0;
    // Newest first; empty when the table cannot be read.
    virtual std::vector<Emoji> emojiArray() = 0;
    virtual void removeEmoji(const std::string& code) = 0;
    virtual void clearEmoji() = 0;
    // Replaces every stored emoji in one transaction: a failure keeps the
    // earlier ones.
    virtual void replaceEmoji(const std::vector<Emoji>& emoji) = 0;
    virtual void migrate(int from, int to) = 0;
};

} // namespace Model
} // namespace TandrelBase
