/*
 * Keeps the user's caption templates in the Captions table of a shared SQLite connection. The
 * constructor creates the table and fills it with the default texts, and the other methods then
 * add, list, update and remove rows, each holding the connection's lock while it works. Database
 * exceptions do not leave these methods: they are logged, and the caller sees a nil id, an empty
 * list or, from holdsOwnCaptions, true. The defaults also serve as the yardstick for telling the
 * user's own captions from the supplied ones.
 */
#include "Scheduler/Model/CaptionStorage.h"

#include <iterator>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/make_shared.hpp>
#include <boost/uuid/nil_generator.hpp>

#include <QDateTime>
#include <QString>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>
#include <velquor/sqlite/Uuid.h>

#include <Base/Logger.h>

#include "Scheduler/LogChannel.h"

namespace Model
{

namespace
{

const char* const kCreateCaptions =
    "CREATE TABLE IF NOT EXISTS Captions (id BLOB PRIMARY KEY, text TEXT, timestamp INT, type INT, "
    "attributes TEXT) WITHOUT ROWID";
// The order of the placeholders is the order of the indexes in bindRow; change both together.
const char* const kInsertCaption =
    "INSERT INTO Captions (id,  text,  timestamp, type, attributes)VALUES       "
    "        (?,   ?,     ?,         ?,    ?)";
// The id comes last here, at index 4, so bindRow's order does not fit and updateCaption binds for
// itself.
const char* const kUpdateCaption =
    "UPDATE Captions SET text = ?, timestamp = ?, type = ?, attributes = ? WHERE id = ?";
const char* const kRemoveCaption = "DELETE FROM Captions WHERE id = ?";
const char* const kListCaptions =
    "SELECT id, text, timestamp, type, attributes FROM Captions ORDER BY timestamp DESC";
// NULL needs its own test: NULL NOT IN (...) yields NULL, which WHERE treats as false, so such a
// row would be missed. One match is enough, hence the LIMIT.
const char* const kOwnCaption =
    "SELECT 1 FROM Captions WHERE text IS NULL OR text NOT IN (?, ?, ?, ?) LIMIT 1";
// The rows whose id no reader can take; a NULL id reads as the nil uuid.
const char* const kRemoveDamaged = "DELETE FROM Captions WHERE id IS NOT NULL AND length(id) <> 16";

// holdsOwnCaptions compares stored rows with these texts exactly. Changing one makes rows seeded
// with the former text count as the user's own in existing databases.
const char* const kDefaultCaptions[] = {
    "To travel is to discover that everyone is wrong about other countries.\n\nWhich countries exceeded your "
    "expectations? Leave their flags in the comments!\n\n#travel #traveling #instatraveling #ilovetravel "
    "#travellover #travelgram #vacation #tourist #tourism #igtravel #mytravelgram #worldcaptures "
    "#lonelyplanet "
    "#visiting #travelmemories #travelguide #traveltheglobe #travelinspiration #traveladdicts "
    "#travelphotography",
    "Sometimes being an adventurer is even better than being a superhero.\n\n#nomadiclife #travelholic "
    "#explorer #wanderlust #goexplore #travelislife #travellifestyle #roamtheplanet #traveltheglobe "
    "#travelinspiration #traveladdicts #travelphotography",
    "Whenever you feel bad, remember that Coca-Cola only sold 25 bottles in their first year... Never give "
    "up! "
    "\xF0\x9F\xA5\x87\xF0\x9F\x92\xAA\n\n#motivationalquote #motivationalpic #successteam #successlife "
    "#successtips #ceoquotes #successiskey #successdriven #entrepreneurjourney #entrepreneurimspiration "
    "#entrepreneurgoals #6amsuccess #billionairemindset #bossmindset #goalgetters",
    "It doesn\xE2\x80\x99t matter what the score is. Doesn\xE2\x80\x99t matter what the odds are. "
    "Doesn\xE2\x80\x99t matter what the circumstance. Doesn\xE2\x80\x99t matter how bad the pain is. Keep "
    "going. I\xE2\x80\x99m right behind you!\n\n#fitquote #fitnessmotivation #fitspo #getfit #goalsetting "
    "#youcandoIt #fitnessgoals #trainhard #noexcuses #mondaymotivation #bodygoals #physiquegoals "
    "#hardworkdedication #gymmotivation #gogetIt #dreambig #justdoit #iwill #betterforit #findyourstrong",
};

using Lock = velquor::sqlite::Connection::LockType;

class CaptionStorageSQLite : public CaptionStorage
{
public:
    explicit CaptionStorageSQLite(const boost::shared_ptr<velquor::sqlite::Connection>& connection)
        : connection_(connection)
    {
        try
        {
            Lock lock(*connection_);
            // Table and defaults stand or fall together. Were the table left behind without its
            // rows, has_table would skip the filling at every later start.
            const auto transaction = connection_->transaction(lock);
            // Defaults go in only along with a new table, so those the user has deleted do not
            // come back.
            if (!connection_->has_table(lock, "Captions"))
            {
                connection_->execute(lock, kCreateCaptions);
                const auto insert = connection_->statement(lock, kInsertCaption);
                // One time for all the defaults, so sorting by timestamp sets no order among them.
                const std::int64_t now = QDateTime::currentSecsSinceEpoch();
                for (const char* text : kDefaultCaptions)
                {
                    // Bound in place: both outlive the run.
                    const boost::uuids::uuid id = velquor::generateUuid();
                    const Caption caption{boost::none, text, 1, now};
                    // SQLite refuses new bindings on a statement that has been stepped until it is
                    // reset. On the first pass there is nothing to undo.
                    insert->reset(lock);
                    bindRow(lock, *insert, id, caption);
                    insert->execute(lock);
                }
            }
            transaction->commit(lock);
        }
        catch (...)
        {
            // The transaction rolls back as it goes.
            error();
        }
    }

    // Gives the row a fresh id and ignores any id the caption carries. A nil result means nothing
    // was stored.
    boost::uuids::uuid addCaption(const Caption& caption) override
    {
        try
        {
            const boost::uuids::uuid id = velquor::generateUuid();
            Lock lock(*connection_);
            const auto insert = connection_->statement(lock, kInsertCaption);
            bindRow(lock, *insert, id, caption);
            insert->execute(lock);
            return id;
        }
        catch (...)
        {
            error();
            return boost::uuids::nil_uuid();
        }
    }

    // Lists newest first. Rows with an unreadable id are skipped and deleted afterwards, while an
    // exception anywhere else in the read drops the whole result, so an empty list can mean either
    // no captions or a failed read.
    std::vector<Caption> captions() override
    {
        std::vector<Caption> result;
        bool damaged = false;
        try
        {
            Lock lock(*connection_);
            const auto select = connection_->statement(lock, kListCaptions);
            for (const auto reader = select->reader(lock); !reader->eof(); reader->next(lock))
            {
                Caption caption;
                try
                {
                    boost::optional<boost::uuids::uuid> id;
                    reader->get(lock, 0, id);
                    caption.id = id ? *id : boost::uuids::nil_uuid();
                }
                catch (...)
                {
                    // This row alone is unreadable; the others still list.
                    error();
                    damaged = true;
                    continue;
                }
                reader->get(lock, 1, caption.text);
                reader->get(lock, 2, caption.timestamp);
                // The attributes column is selected too, as column 4, but not read.
                reader->get(lock, 3, caption.type);
                result.push_back(std::move(caption));
            }
        }
        catch (...)
        {
            // Busy or I/O: the rows are still on disk for the next read.
            error();
            return {};
        }
        // Waits until the reader and its lock are gone, so the table is not changed under a
        // running SELECT. The deletion goes by length: an id of 4 bytes is removed, one of 16
        // stays. If it fails, the list already read is still returned.
        if (damaged)
        {
            try
            {
                Lock lock(*connection_);
                connection_->execute(lock, kRemoveDamaged);
            }
            catch (...)
            {
                error();
            }
        }
        return result;
    }

    // A caption without an id is added instead, and the new id returned. Otherwise the returned id
    // tells that the statement ran, not that a row matched it.
    boost::uuids::uuid updateCaption(const Caption& caption) override
    {
        if (!caption.id)
            return addCaption(caption);
        try
        {
            Lock lock(*connection_);
            const auto update = connection_->statement(lock, kUpdateCaption);
            update->bind(lock, 0, caption.text);
            update->bind(lock, 1, caption.timestamp);
            update->bind(lock, 2, caption.type);
            update->bind(lock, 3, std::string());
            update->bind(lock, 4, *caption.id);
            update->execute(lock);
            return *caption.id;
        }
        catch (...)
        {
            error();
            return boost::uuids::nil_uuid();
        }
    }

    void removeCaption(const boost::uuids::uuid& id) override
    {
        try
        {
            Lock lock(*connection_);
            const auto remove = connection_->statement(lock, kRemoveCaption);
            remove->bind(lock, 0, id);
            remove->execute(lock);
        }
        catch (...)
        {
            error();
        }
    }

    bool holdsOwnCaptions() override
    {
        static_assert(std::size(kDefaultCaptions) == 4, "one placeholder of kOwnCaption per default");
        try
        {
            Lock lock(*connection_);
            // Without the table the query below would throw and the answer would become true.
            if (!connection_->has_table(lock, "Captions"))
                return false;
            const auto select = connection_->statement(lock, kOwnCaption);
            for (std::size_t i = 0; i < std::size(kDefaultCaptions); ++i)
                select->bind(lock, static_cast<int>(i), kDefaultCaptions[i]);
            return !select->reader(lock)->eof();
        }
        catch (...)
        {
            error();
            // Errs towards the user's data: a failed read must not pass for a file that holds just
            // the defaults.
            return true;
        }
    }

    // Nothing to do for any pair of versions, since the constructor has already created the table.
    void migrate(int, int) override {}

private:
    // Takes the id apart from the caption, whose own id field is not looked at. The attributes
    // column gets an empty string, as it does in updateCaption.
    static void bindRow(const Lock& lock, velquor::sqlite::Statement& insert, const boost::uuids::uuid& id,
                        const Caption& caption)
    {
        insert.bind(lock, 0, id);
        insert.bind(lock, 1, caption.text);
        insert.bind(lock, 2, caption.timestamp);
        insert.bind(lock, 3, caption.type);
        insert.bind(lock, 4, std::string());
    }

    // Call inside a catch block.
    void error() const
    {
        log_.write(QStringLiteral("Error: %1")
                       .arg(QString::fromStdString(boost::current_exception_diagnostic_information())),
                   Base::Log::ErrorLevel);
    }

    boost::shared_ptr<velquor::sqlite::Connection> connection_;
    Base::Logger<Quillmoor::LogChannel, CaptionStorageSQLite> log_;
};

} // namespace

CaptionStorage::~CaptionStorage() = default;

boost::shared_ptr<CaptionStorage>
CaptionStorage::create(const boost::shared_ptr<velquor::sqlite::Connection>& connection)
{
    return boost::make_shared<CaptionStorageSQLite>(connection);
}

} // namespace Model
