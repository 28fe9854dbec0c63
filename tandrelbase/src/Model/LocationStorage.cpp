/*
 * Stores recent locations in SQLite, each with a unique title, a timestamp and either a list of
 * places or a circle kept as JSON text. RecentLocation is the parent table; Place and
 * LocationShape refer to it by id, and a trigger clears them when the parent row goes. Writing
 * replaces the whole location of a title in one transaction. Reading joins the three tables,
 * groups the rows by title and decodes each group, deleting locations whose shape cannot be
 * decoded. Public operations log their failures instead of throwing.
 */
#include "TandrelBase/Model/LocationStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/uuid/uuid.hpp>
#include <nlohmann/json.hpp>

#include <QString>

#include <velquor/NestingDepth.h>
#include <velquor/json/NlohmannJson.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>
#include <velquor/sqlite/Uuid.h>

#include "TandrelBase/Model/Place.h"
#include "details/StorageLog.h"

namespace TandrelBase
{
namespace Model
{

// nlohmann finds to_json and from_json through the namespace of their argument, so both stay in
// the namespace that holds LocationStorage and outside the unnamed one. The shape member is
// written as a constant and from_json does not read it back.
void to_json(nlohmann::json& json, const LocationStorage::Circle& circle)
{
    json = nlohmann::json{{"latitude", circle.latitude},
                          {"longitude", circle.longitude},
                          {"radius", circle.radius},
                          {"shape", 1}};
}

namespace
{

// A stored radius as the circle holds it. The file may hold any number: one
// outside the 32-bit range is clamped to it (converting it as it is would be
// undefined), a fraction is cut toward zero, and NaN is refused.
std::int32_t radiusFromStored(double value)
{
    // Has to come before the clamp: comparisons with NaN are false, so clamp would pass it through
    // to the cast.
    if (std::isnan(value))
        throw std::out_of_range("radius is not a number");
    // A double holds both limits exactly, so the clamped value always fits. For example 3e9
    // becomes 2147483647, 2.9 becomes 2 and -2.9 becomes -2.
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(value, lowest, highest)));
}

std::int32_t radiusFromStored(const nlohmann::json& value)
{
    // Tested first because nlohmann also reports unsigned values as integers. Read as a signed
    // 64-bit number, a value above that range would turn negative and be clamped to the wrong end.
    // With this branch 3000000000 gives 2147483647.
    if (value.is_number_unsigned())
        return static_cast<std::int32_t>(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), std::numeric_limits<std::int32_t>::max()));
    if (value.is_number_integer())
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value.get<std::int64_t>(),
                                                                  std::numeric_limits<std::int32_t>::min(),
                                                                  std::numeric_limits<std::int32_t>::max()));
    if (value.is_number_float())
        return radiusFromStored(value.get<double>());
    // Not a number: the library's own type error.
    return value.get<std::int32_t>();
}

} // namespace

void from_json(const nlohmann::json& json, LocationStorage::Circle& circle)
{
    // at() throws when a key is missing and get() throws when the value is not a number. decode
    // relies on this to tell a damaged shape from a good one.
    circle.radius = radiusFromStored(json.at("radius"));
    circle.latitude = json.at("latitude").get<double>();
    circle.longitude = json.at("longitude").get<double>();
}

namespace
{

using Lock = velquor::sqlite::Connection::LockType;

// Run in order at each start; IF NOT EXISTS makes repeats harmless. The AutoDeleter trigger
// removes the Place and LocationShape rows of a deleted location, so the deletes in this class
// name just RecentLocation. Dropping the trigger would leave orphaned rows behind.
const char* const kLocationSchema[] = {
    "CREATE TABLE IF NOT EXISTS RecentLocation (id BLOB PRIMARY KEY, title TEXT UNIQUE, timestamp INT) "
    "WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS Place (id INTEGER PRIMARY KEY AUTOINCREMENT, reference BLOB, query TEXT, "
    "location "
    "TEXT, description TEXT, latitude REAL, longitude REAL, FOREIGN KEY(reference) REFERENCES "
    "RecentLocation(id))",
    "CREATE TABLE IF NOT EXISTS LocationShape (id INTEGER PRIMARY KEY AUTOINCREMENT, reference BLOB, shape "
    "TEXT, "
    "FOREIGN KEY(reference) REFERENCES RecentLocation(id))",
    "CREATE TRIGGER IF NOT EXISTS AutoDeleter AFTER DELETE ON RecentLocation BEGIN DELETE FROM Place WHERE "
    "reference = OLD.id; DELETE FROM LocationShape WHERE reference = OLD.id; END"};

// query, location (name), description (address), latitude, longitude.
using PlaceDatabaseEntry = std::tuple<std::string, std::string, std::string, double, double>;

// One row of the joined select. The optional fields are empty where the LEFT JOIN found no
// matching place or shape.
struct LocationRow
{
    std::string title;
    std::int64_t timestamp = 0;
    boost::optional<std::string> query;
    boost::optional<std::string> location;
    boost::optional<std::string> description;
    boost::optional<double> latitude;
    boost::optional<double> longitude;
    boost::optional<std::string> shape;

    // One non-null column is enough. Rows written by addLocation fill in all five, if only with
    // empty text or 0, so they are recognised even when the place had no details.
    bool hasPlace() const { return query || location || description || latitude || longitude; }
};

// Used by both addLocation and the migration, so that new and converted rows hold the same form of
// text.
std::string shapeText(const LocationStorage::Circle& circle)
{
    nlohmann::json json;
    to_json(json, circle);
    return json.dump();
}

class LocationStorageSQLite : public LocationStorage
{
public:
    explicit LocationStorageSQLite(const boost::shared_ptr<velquor::sqlite::Connection>& connection)
        : connection_(connection)
    {
        try
        {
            Lock lock(*connection_);
            const auto transaction = connection_->transaction(lock);
            try
            {
                for (const char* statement : kLocationSchema)
                    connection_->execute(lock, statement);
                transaction->commit(lock);
            }
            catch (...)
            {
                transaction->rollback(lock);
                throw;
            }
        }
        catch (...)
        {
            log_.error();
        }
    }

    // Places take precedence: if they are set, a shape in the same location is not stored. A list
    // that is empty or holds just null pointers is refused, even if a shape is present.
    void addLocation(const Location& location) override
    {
        try
        {
            if (location.places)
            {
                std::vector<PlaceDatabaseEntry> rows;
                for (const auto& place : *location.places)
                {
                    if (!place)
                        continue;
                    // A missing coordinate is stored as 0, so after reading back it can no longer
                    // be told from a real 0.
                    rows.emplace_back(place->id(), place->name(), place->address(), place->lat().value_or(0),
                                      place->lng().value_or(0));
                }
                if (rows.empty())
                    return refuse(location);
                updateRecentLocationImpl(location, rows);
            }
            else if (location.shape)
            {
                updateRecentLocationImpl(location, shapeText(*location.shape));
            }
            else
            {
                refuse(location);
            }
        }
        catch (...)
        {
            log_.error();
        }
    }

    // A title that is not stored matches no row, which changes nothing and is not an error.
    void updateLocationTimestamp(const std::string& title, std::int64_t timestamp) override
    {
        try
        {
            Lock lock(*connection_);
            const auto update =
                connection_->statement(lock, "UPDATE RecentLocation SET timestamp = ? WHERE title = ?");
            update->bind(lock, 0, timestamp);
            update->bind(lock, 1, title);
            update->execute(lock);
        }
        catch (...)
        {
            log_.error();
        }
    }

    std::vector<Location> locations() override
    {
        // The rows are copied out first, so the connection's lock is already released when
        // decoding starts and when removeLocation takes it again below.
        std::vector<LocationRow> rows;
        try
        {
            rows = locationRows();
        }
        catch (...)
        {
            // Busy or unreadable: the stored locations stay for the next read.
            log_.error();
            return {};
        }
        std::vector<Location> result;
        std::vector<std::string> undecodable;
        for (std::size_t first = 0; first < rows.size();)
        {
            std::size_t end = first;
            // Relies on the select ordering by title, and on titles being unique, so that one run
            // of equal titles is one location. Rows titled A, A, B give the ranges 0 to 2 and 2 to
            // 3, with the end excluded.
            while (end < rows.size() && rows[end].title == rows[first].title)
                ++end;
            try
            {
                if (boost::optional<Location> location = decode(rows, first, end))
                    result.push_back(std::move(*location));
            }
            catch (...)
            {
                log_.error();
                // Only a location that was read but could not be decoded is marked for removal; a
                // failed read has returned earlier and deletes nothing. One bad entry does not
                // stop the others from being returned.
                undecodable.push_back(rows[first].title);
            }
            first = end;
        }
        for (const std::string& title : undecodable)
            removeLocation(title);
        return result;
    }

    void clearRecentLocations() override
    {
        try
        {
            Lock lock(*connection_);
            // The trigger fires for each deleted row, so places and shapes go as well.
            connection_->execute(lock, "DELETE FROM RecentLocation");
        }
        catch (...)
        {
            log_.error();
        }
    }

    // Must run before the first call of locations() on an old file. Shapes whose numbers are
    // quoted strings fail in decode, and locations() would then delete those entries instead of
    // leaving them to be converted.
    void migrate(int from, int to) override
    {
        // The single step applies to data older than version 4: migrate(3, 4) runs it, while
        // migrate(4, 5) and migrate(3, 3) return at once.
        if (!(from < to && from < 4))
            return;
        try
        {
            // Declared outside the inner block so that it outlives the lock, which is held just to
            // open the transaction. migrate_3_4 takes a lock of its own.
            velquor::sqlite::TransactionPtr transaction;
            {
                Lock lock(*connection_);
                transaction = connection_->transaction(lock);
            }
            try
            {
                migrate_3_4();
                transaction->commit();
            }
            catch (...)
            {
                // The conversion is all or nothing: one shape that cannot be converted leaves the
                // others in their old form too.
                transaction->rollback();
                throw;
            }
        }
        catch (...)
        {
            log_.error();
        }
    }

private:
    // Logs a warning and writes nothing, so an earlier location with the same title stays as it
    // was.
    void refuse(const Location& location)
    {
        log_.write(QStringLiteral("Refused location without places or shape: %1")
                       .arg(QString::fromStdString(location.title)),
                   Base::Log::WarningLevel);
    }

    // Replaces the location of that title in one transaction: a failure
    // leaves the earlier one as it was.
    template <class WriteRows> void writeLocation(const Location& location, WriteRows writeRows)
    {
        // The lock and the transaction cover the writeRows callback too. It must work through the
        // lock it is given, and it may throw to undo the whole replacement.
        Lock lock(*connection_);
        const auto transaction = connection_->transaction(lock);
        try
        {
            // Each write makes a new id, so updating a title gives it a different id from before.
            // Do not keep ids across writes.
            const boost::uuids::uuid id = velquor::generateUuid();
            // The explicit delete frees the unique title and fires the trigger that clears the old
            // child rows. INSERT OR REPLACE would not do the same, because by default SQLite does
            // not fire delete triggers for rows it replaces.
            const auto remove = connection_->statement(lock, "DELETE FROM RecentLocation WHERE title = ?");
            remove->bind(lock, 0, location.title);
            remove->execute(lock);
            const auto insert =
                connection_->statement(lock, "INSERT INTO RecentLocation (id, title, timestamp) VALUES       "
                                             "              (?,  ?,     ?        )");
            insert->bind(lock, 0, id);
            insert->bind(lock, 1, location.title);
            insert->bind(lock, 2, location.timestamp);
            insert->execute(lock);
            // Comes after the parent insert, since the child rows refer to the id just stored.
            writeRows(lock, id);
            transaction->commit(lock);
        }
        catch (...)
        {
            transaction->rollback(lock);
            throw;
        }
    }

    void updateRecentLocationImpl(const Location& location, const std::string& shape)
    {
        // The lambda captures by reference, which is fine because writeLocation calls it before
        // returning and does not keep it.
        writeLocation(
            location,
            [&](const Lock& lock, const boost::uuids::uuid& id)
            {
                const auto insert = connection_->statement(
                    lock,
                    "INSERT INTO LocationShape (reference, shape) VALUES                    (?,         ?)");
                insert->bind(lock, 0, id);
                insert->bind(lock, 1, shape);
                insert->execute(lock);
            });
    }

    void updateRecentLocationImpl(const Location& location, const std::vector<PlaceDatabaseEntry>& places)
    {
        writeLocation(location,
                      [&](const Lock& lock, const boost::uuids::uuid& id)
                      {
                          const auto insert = connection_->statement(
                              lock,
                              "INSERT  INTO Place (reference, query, location, description, latitude, "
                              "longitude) VALUES  "
                              "           (?,         ?,     ?,        ?,           ?,        ?        )");
                          for (const PlaceDatabaseEntry& place : places)
                          {
                              // The statement is reused for each place, so it is reset before new
                              // values are bound, the id included.
                              insert->reset(lock);
                              insert->bind(lock, 0, id);
                              // Parameter 0 is the reference, so the five tuple fields go to
                              // parameters 1 to 5. Their order in PlaceDatabaseEntry must match
                              // the column list above.
                              insert->bind(lock, 1, place, velquor::sqlite::fields<0, 1, 2, 3, 4>());
                              insert->execute(lock);
                          }
                      });
    }

    std::vector<LocationRow> locationRows()
    {
        std::vector<LocationRow> rows;
        Lock lock(*connection_);
        // LEFT JOIN keeps locations that have neither places nor a shape. A location with three
        // places yields three rows that repeat its title and timestamp, with the shape column
        // null. The result comes out in title order, not newest first, so a caller who wants
        // recent ones first must sort by timestamp.
        const auto select = connection_->statement(
            lock, "SELECT title, timestamp, Place.query, Place.location, Place.description, Place.latitude, "
                  "Place.longitude, LocationShape.shape FROM RecentLocation LEFT JOIN LocationShape ON "
                  "(RecentLocation.id = LocationShape.reference) LEFT JOIN Place ON (RecentLocation.id = "
                  "Place.reference) ORDER BY title, timestamp DESC");
        for (const auto reader = select->reader(lock); !reader->eof(); reader->next(lock))
        {
            LocationRow row;
            // Column numbers follow the order of the select list, so a change there has to be made
            // here as well.
            reader->get(lock, 0, row.title);
            reader->get(lock, 1, row.timestamp);
            reader->get(lock, 2, row.query);
            reader->get(lock, 3, row.location);
            reader->get(lock, 4, row.description);
            reader->get(lock, 5, row.latitude);
            reader->get(lock, 6, row.longitude);
            reader->get(lock, 7, row.shape);
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Throws for a shape that is not a circle in JSON; none for a location
    // with neither places nor a shape, which is skipped.
    static boost::optional<Location> decode(const std::vector<LocationRow>& rows, std::size_t first,
                                            std::size_t end)
    {
        Location location;
        // Title and timestamp are the same in all rows of the group, so the first row is enough.
        // The range must not be empty.
        location.title = rows[first].title;
        location.timestamp = rows[first].timestamp;
        std::vector<boost::shared_ptr<velquor::instagramcommunity::Place>> places;
        for (std::size_t i = first; i < end; ++i)
        {
            const LocationRow& row = rows[i];
            // A row that carries a shape adds no place, even if its place columns are filled.
            if (row.shape)
            {
                velquor::json::checkDepth(*row.shape);
                location.shape = nlohmann::json::parse(*row.shape).get<Circle>();
            }
            else if (row.hasPlace())
                places.push_back(Place::create(row.query.value_or(std::string()),
                                               row.location.value_or(std::string()),
                                               row.description.value_or(std::string()),
                                               row.latitude.value_or(0), row.longitude.value_or(0)));
        }
        // An empty list stays unset, so that callers can take a set places field to mean at least
        // one place.
        if (!places.empty())
            location.places = std::move(places);
        if (!location.places && !location.shape)
            return boost::none;
        return location;
    }

    void removeLocation(const std::string& title)
    {
        // Catches its own errors, so a removal that fails does not cost locations() the result it
        // has already built or stop the remaining removals. The entry is then tried again at the
        // next read.
        try
        {
            Lock lock(*connection_);
            const auto remove = connection_->statement(lock, "DELETE FROM RecentLocation WHERE title = ?");
            remove->bind(lock, 0, title);
            remove->execute(lock);
        }
        catch (...)
        {
            log_.error();
        }
    }

    // Older shape texts may hold their numbers as JSON strings; the property
    // tree reads both forms as text.
    void migrate_3_4()
    {
        Lock lock(*connection_);
        // The texts are collected before any update, so the table is not changed while the select
        // is still stepping through it.
        std::vector<std::pair<std::int64_t, std::string>> shapes;
        const auto select = connection_->statement(lock, "SELECT id, shape FROM LocationShape");
        for (const auto reader = select->reader(lock); !reader->eof(); reader->next(lock))
        {
            std::pair<std::int64_t, std::string> row;
            reader->get(lock, 0, row.first);
            reader->get(lock, 1, row.second);
            shapes.push_back(std::move(row));
        }
        const auto update = connection_->statement(lock, "UPDATE LocationShape SET shape = ? WHERE id = ?");
        for (const auto& [id, text] : shapes)
        {
            std::istringstream in(text);
            in.imbue(std::locale::classic());
            boost::property_tree::ptree tree;
            // Checked before parsing because the property tree's JSON parser recurses once per
            // nesting level, and deep text could exhaust the stack. The throw ends the whole
            // migration.
            if (velquor::jsonTooDeep(text))
                throw boost::property_tree::json_parser::json_parser_error("nesting too deep", "", 0);
            boost::property_tree::read_json(in, tree);
            Circle circle;
            // The tree gives "250" for both 250 and "250" in the JSON. The cast to double also
            // takes a fraction such as 250.7, which then becomes 250. A missing key or text that
            // is not a number throws.
            circle.radius = radiusFromStored(boost::lexical_cast<double>(tree.get<std::string>("radius")));
            circle.latitude = boost::lexical_cast<double>(tree.get<std::string>("latitude"));
            circle.longitude = boost::lexical_cast<double>(tree.get<std::string>("longitude"));
            update->reset(lock);
            update->bind(lock, 0, shapeText(circle));
            update->bind(lock, 1, id);
            update->execute(lock);
        }
    }

    // Shared ownership keeps the connection object alive for as long as the storage exists.
    boost::shared_ptr<velquor::sqlite::Connection> connection_;
    details::StorageLog<LocationStorageSQLite> log_;
};

} // namespace

LocationStorage::~LocationStorage() = default;

// Hides the SQLite class behind the interface. A schema that could not be created is logged by the
// constructor and not reported here, so a returned storage does not prove that its tables exist.
boost::shared_ptr<LocationStorage>
LocationStorage::create(const boost::shared_ptr<velquor::sqlite::Connection>& connection)
{
    return boost::shared_ptr<LocationStorage>(new LocationStorageSQLite(connection));
}

} // namespace Model
} // namespace TandrelBase
