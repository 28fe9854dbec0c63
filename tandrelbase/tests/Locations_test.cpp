// Locations: the place view and its JSON form, the post's location slot, the
// recent locations over app.db, the suggestion list merging its sources
// (test sources, and Instagram's place search on the site stand-in), the map
// model with its tile probe, and the area scan over the stand-in's places.

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <QGeoCircle>
#include <QGeoRectangle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <boost/make_shared.hpp>

#include <nlohmann/json.hpp>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/NotifySelectionModel.h>
#include <Feedback/Analytics.h>
#include <velquor/instagramcommunity/accounts/AccountPosition.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>
#include <velquor/testkit/InstagramStandInPlaces.h>
#include <velquor/testkit/LoopbackServer.h>

#include <gtest/gtest.h>

#include "../../feedback/tests/TestSupport.h"
#include "AccountsTestSupport.h"
#include "TandrelBase/Model/ApplicationDatabase.h"
#include "TandrelBase/Model/LocationStorage.h"
#include "TandrelBase/Model/Place.h"
#include "TandrelBase/Model/SearchLocationFactory.h"
#include "TandrelBase/ViewModel/CustomLocationPickerViewModel.h"
#include "TandrelBase/ViewModel/LocationSuggestions.h"
#include "TandrelBase/ViewModel/LocationViewModel.h"
#include "TandrelBase/ViewModel/MapViewModel.h"
#include "TandrelBase/ViewModel/RecentLocationsViewModel.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace ViewModel
{
namespace
{

using nlohmann::json;
using velquor::instagramcommunity::LocationStruct;
using velquor::instagramcommunity::SearchTaskPostSettingsSetter;
using PlacePtr = boost::shared_ptr<velquor::instagramcommunity::Place>;

// An engine place with optional coordinates.
class LoosePlace : public velquor::instagramcommunity::Place
{
public:
    // Either argument may be boost::none, a state the suggestion() helper cannot produce because
    // it takes plain doubles. The other answers are constants, so tests can compare them
    // literally.
    LoosePlace(boost::optional<double> lat, boost::optional<double> lng) : lat_(lat), lng_(lng) {}
    int type() const override { return 0; }
    std::string id() const override { return "77"; }
    std::string facebookPlaceId() const override { return ""; }
    std::string url() const override { return ""; }
    std::string name() const override { return "Half Known"; }
    std::string address() const override { return "Somewhere 3"; }
    boost::optional<double> lat() const override { return lat_; }
    boost::optional<double> lng() const override { return lng_; }
    boost::optional<bool> hasPublicPage() const override { return false; }
    std::string slug() const override { return ""; }

private:
    boost::optional<double> lat_;
    boost::optional<double> lng_;
};

// Places made with the defaults share the id "1" and one position, so they differ by title and
// address alone. Tests that must tell two entries of the same title apart pass another id.
QSharedPointer<LocationSuggestionViewModel> suggestion(const std::string& title, const std::string& id = "1",
                                                       double lat = 48.86, double lng = 2.34)
{
    return QSharedPointer<LocationSuggestionViewModel>::create(
        Model::Place::create(id, title, title + " street", lat, lng), nullptr);
}

QStringList titlesOf(const Base::NotifyList& list)
{
    QStringList titles;
    for (int row = 0; row < list.count(); ++row)
        titles << list.at<LocationViewModel>(row)->title();
    return titles;
}

// The JSON form and the criteria the setter gets, for places with both
// coordinates, one, or none.
TEST(LocationModels, JsonFormWritesCoordinatesOnlyInPairs)
{
    // The last column says whether the pair survives: one known coordinate counts the same as
    // none.
    const struct
    {
        const char* name;
        boost::optional<double> lat;
        boost::optional<double> lng;
        bool coordinates;
    } cases[] = {
        {"both", 59.91, 10.75, true},
        {"latitude only", 59.91, boost::none, false},
        {"longitude only", boost::none, 10.75, false},
        {"neither", boost::none, boost::none, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto location = QSharedPointer<LocationSuggestionViewModel>::create(
            boost::make_shared<LoosePlace>(c.lat, c.lng), nullptr);
        EXPECT_EQ(location->coordinate().isValid(), c.coordinates);
        EXPECT_EQ(location->title(), QStringLiteral("Half Known"));
        EXPECT_EQ(location->description(), QStringLiteral("Somewhere 3"));

        const auto setter = SearchTaskPostSettingsSetter::create();
        // Stale coordinates of an earlier write go.
        json written = {{"latitude", 1.0}, {"longitude", 2.0}, {"title", "old"}};
        location->updateSearchSettings(setter, written);
        // The search criteria carry id and name in all four cases; missing coordinates do not stop
        // the place from being searched.
        EXPECT_EQ(setter->locations(), (std::vector<LocationStruct>{{"77", "Half Known"}}));
        EXPECT_EQ(written.at("title"), "Half Known");
        EXPECT_EQ(written.at("type"), 0);
        EXPECT_EQ(written.at("query"), "77");
        EXPECT_EQ(written.at("address"), "Somewhere 3");
        EXPECT_EQ(written.contains("latitude"), c.coordinates);
        EXPECT_EQ(written.contains("longitude"), c.coordinates);

        // Back through the factory, as stored criteria are read.
        const auto restored = Model::SearchLocationFactory::instance().createLocation(written, nullptr);
        ASSERT_TRUE(restored);
        const auto place = restored.dynamicCast<LocationSuggestionViewModel>();
        ASSERT_TRUE(place);
        EXPECT_EQ(place->title(), QStringLiteral("Half Known"));
        EXPECT_EQ(place->query(), QStringLiteral("77"));
        EXPECT_EQ(place->description(), QStringLiteral("Somewhere 3"));
        // The round trip does not preserve "unknown". For "latitude only" the source coordinate is
        // invalid and neither key is written, yet the restored location has a valid coordinate of
        // (0, 0).
        EXPECT_TRUE(place->coordinate().isValid());
        const QGeoCoordinate expected = c.coordinates ? QGeoCoordinate(*c.lat, *c.lng) : QGeoCoordinate(0, 0);
        EXPECT_EQ(place->coordinate(), expected);
    }
}

TEST(LocationModels, JsonReadingTakesCoordinatesOnlyAsAPair)
{
    // Malformed input must fall back to defaults without throwing. The text "10" is not converted
    // to a number, a lone latitude of 10.5 is dropped, and a title of 5 reads as an empty string.
    const struct
    {
        const char* name;
        json description;
        QGeoCoordinate coordinate;
        QString title;
    } cases[] = {
        {"pair", json{{"title", "A"}, {"latitude", 10.5}, {"longitude", -3.25}}, QGeoCoordinate(10.5, -3.25),
         "A"},
        {"latitude alone", json{{"title", "B"}, {"latitude", 10.5}}, QGeoCoordinate(0, 0), "B"},
        {"text coordinates", json{{"latitude", "10"}, {"longitude", "3"}}, QGeoCoordinate(0, 0), ""},
        {"not an object", json::array({1, 2}), QGeoCoordinate(0, 0), ""},
        {"wrong member types", json{{"title", 5}, {"query", true}, {"address", nullptr}},
         QGeoCoordinate(0, 0), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const LocationSuggestionViewModel location(c.description, nullptr);
        EXPECT_EQ(location.coordinate(), c.coordinate);
        EXPECT_EQ(location.title(), c.title);
        EXPECT_EQ(location.type(), Model::LocationTypeNamespace::Suggestions);
    }
}

TEST(LocationModels, TheContainerSignalsOnlyRealChanges)
{
    LocationContainerViewModel container;
    QStringList emitted;
    QObject::connect(&container, &LocationContainerViewModel::attachedLocationViewModelChanged,
                     [&] { emitted << "attached"; });
    QObject::connect(&container, &LocationContainerViewModel::textChanged, [&] { emitted << "text"; });

    const auto louvre = suggestion("Louvre");
    // Set through the Qt property system, so the property's name and its raw pointer type are
    // covered along with the setter.
    container.setProperty("attachedLocationViewModel",
                          QVariant::fromValue<LocationViewModel*>(louvre.data()));
    EXPECT_EQ(emitted, (QStringList{"attached", "text"}));
    EXPECT_EQ(container.text(), QStringLiteral("Louvre"));
    // A raw pointer went in, but the container gives back the owning shared pointer, so the
    // location stays alive while attached.
    EXPECT_EQ(container.attachedLocation(), louvre);

    emitted.clear();
    // Both setters, raw and shared, must notice that the location is already attached and stay
    // silent.
    container.setAttachedLocationViewModel(louvre.data());
    container.setAttachedLocation(louvre);
    EXPECT_TRUE(emitted.isEmpty());

    // An object no shared pointer owns cannot be kept.
    LocationSuggestionViewModel loose(Model::Place::create("2", "Loose", "", 0, 0), nullptr);
    container.setAttachedLocationViewModel(&loose);
    EXPECT_EQ(emitted, (QStringList{"attached", "text"}));
    EXPECT_EQ(container.attachedLocationViewModel(), nullptr);
    EXPECT_TRUE(container.text().isEmpty());

    // The rejected object left the slot empty, so a location is attached again first; otherwise
    // setting null would change nothing and signal nothing.
    container.setAttachedLocation(louvre);
    emitted.clear();
    container.setAttachedLocationViewModel(nullptr);
    EXPECT_EQ(emitted, (QStringList{"attached", "text"}));
    EXPECT_TRUE(container.text().isEmpty());
}

// --- recent locations over a real app.db ---

class TestDatabase : public Model::ApplicationDatabase
{
public:
    // Base classes are constructed before members, so the base's connection is ready when the
    // storage is created on it. On destruction the database's own reference to the storage goes
    // first.
    explicit TestDatabase(const std::string& path)
        : ApplicationDatabase(path), locations_(Model::LocationStorage::create(connection))
    {
    }
    boost::shared_ptr<Model::EmojiStorage> emojiStorage() const override { return nullptr; }
    boost::shared_ptr<Model::LocationStorage> locationStorage() const override { return locations_; }

private:
    boost::shared_ptr<Model::LocationStorage> locations_;
};

// Places stored as a one-place list, as the scheduler's picker does.
class TestRecentLocations : public RecentLocationsViewModel
{
public:
    explicit TestRecentLocations(const boost::shared_ptr<Model::LocationStorage>& storage)
        : RecentLocationsViewModel(storage)
    {
        // Called here and not left to the base constructor: while a base constructor runs, virtual
        // calls do not reach this class, so the override of restoreLocationFromDb would not be
        // used.
        restoreLocations();
    }

protected:
    QSharedPointer<LocationViewModel>
    restoreLocationFromDb(const Model::LocationStorage::Location& record) override
    {
        // This guards front(), which is undefined on an empty list; such a record yields a null
        // location.
        if (!record.places || record.places->empty())
            return nullptr;
        return QSharedPointer<LocationSuggestionViewModel>::create(record.places->front(), nullptr);
    }
    Model::LocationStorage::Location
    createDbLocation(const QSharedPointer<LocationViewModel>& location) override
    {
        // Expects a LocationSuggestionViewModel, the one kind these tests add; the cast result is
        // used at once to reach its place. The title is stored beside the place list, which is
        // what the tests query in SQL.
        Model::LocationStorage::Location record;
        record.title = location->title().toStdString();
        record.places = std::vector<PlacePtr>{location.dynamicCast<LocationSuggestionViewModel>()->place()};
        return record;
    }
};

class RecentLocations : public ::testing::Test
{
protected:
    // May be called repeatedly on the same file. The tests reset the previous model before
    // reopening, so the rows they then see must come from disk. The old database object is
    // released after the new one has been constructed.
    std::unique_ptr<TestRecentLocations> open()
    {
        database_ = std::make_unique<TestDatabase>(dir_.filePath("app.db").toStdString());
        return std::make_unique<TestRecentLocations>(database_->locationStorage());
    }
    // Looks into the database file through the test helper and not through the model, so it proves
    // what was stored. Result lines are joined with newlines, and a single value compares
    // directly.
    QString sqlite(const QString& sql) const { return test::sqlite(dir_.filePath("app.db"), sql).join('\n'); }

    // Declared before the database, so the directory is removed after the database object is gone.
    QTemporaryDir dir_;
    std::unique_ptr<TestDatabase> database_;
};

TEST_F(RecentLocations, AddingReplacesByTitleMovesToTopAndStores)
{
    auto recent = open();
    // New entries go on top, so the list ends up in the reverse of the adding order.
    for (const char* title : {"Roma", "Pan", "Ananas"})
        recent->addLocation(suggestion(title));
    EXPECT_EQ(titlesOf(*recent->locations()), (QStringList{"Ananas", "Pan", "Roma"}));

    // Same title but another id: the title alone decides that this is a replacement. The old row
    // disappears, the new object takes the top, and the table still holds three rows, not four.
    const auto newer = suggestion("Roma", "99");
    recent->addLocation(newer);
    EXPECT_EQ(titlesOf(*recent->locations()), (QStringList{"Roma", "Ananas", "Pan"}));
    EXPECT_EQ(recent->locations()->at(0), newer);
    EXPECT_EQ(recent->findRecentLocation("Pan"), 2);
    // The title lookup is exact about case, unlike the matching in getSuggestions.
    EXPECT_EQ(recent->findRecentLocation("pan"), -1);
    EXPECT_EQ(sqlite("SELECT count(*) FROM RecentLocation"), "3");

    // The next run reads them back in the titles' byte order.
    recent.reset();
    recent = open();
    // An added row goes on top in memory. Reopening once more shows "zeta" at the end, so the
    // order after a restart comes from the titles and not from when they were used.
    recent->addLocation(suggestion("zeta"));
    recent.reset();
    recent = open();
    EXPECT_EQ(titlesOf(*recent->locations()), (QStringList{"Ananas", "Pan", "Roma", "zeta"}));
    // Id 99 belongs to the second "Roma", so the replacement was written to the database and not
    // just shown in the list.
    EXPECT_EQ(recent->locations()->at<LocationSuggestionViewModel>(2)->query(), QStringLiteral("99"));
}

// The marked row stays the chosen location when rows move or arrive.
TEST_F(RecentLocations, TheSelectionFollowsItsLocation)
{
    auto recent = open();
    // Added back to front, so that the rows read A, B, C, D from the top.
    for (const char* title : {"D", "C", "B", "A"})
        recent->addLocation(suggestion(title));
    QSignalSpy changes(recent.get(), &RecentLocationsViewModel::selectedIndexChanged);

    recent->setSelectedIndex(2); // rows A B C D
    ASSERT_EQ(recent->selectedLocation()->title(), QStringLiteral("C"));
    // Moves the selected location to the top and returns it. The index has to follow from 2 to 0,
    // or the selection would now point at B.
    const auto chosen = recent->updateSelectedLocation();
    EXPECT_EQ(chosen->title(), QStringLiteral("C"));
    EXPECT_EQ(titlesOf(*recent->locations()), (QStringList{"C", "A", "B", "D"}));
    EXPECT_EQ(recent->selectedIndex(), 0);
    EXPECT_EQ(recent->selectedLocation(), chosen.data());

    // The cases build on one another, starting from C A B D. Adding E gives E C A B D with C at
    // row 1; adding D again gives D E C A B with C at row 2; replacing C puts it back at row 0.
    // The loop uses selectedBefore just to tell whether it is negative.
    const struct
    {
        const char* name;
        const char* added;
        int selectedBefore;
        QString selectedTitle;
    } cases[] = {
        {"a new row above", "E", 0, "C"},
        {"a lower row moved above", "D", 1, "C"},
        {"the selected row replaced", "C", 2, "C"},
        {"no selection stays none", "Z", -1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The row is looked up afresh because the previous case moved it.
        recent->setSelectedIndex(recent->findRecentLocation("C"));
        if (c.selectedBefore < 0)
            recent->setSelectedIndex(-1);
        recent->addLocation(suggestion(c.added, "5"));
        const auto* selected = recent->selectedLocation();
        // With nothing selected the pointer is null, which is compared as an empty title.
        EXPECT_EQ(selected ? selected->title() : QString(), c.selectedTitle);
    }

    // The timestamp of the chosen one is the newest.
    recent->setSelectedIndex(recent->findRecentLocation("A"));
    recent->updateSelectedLocation();
    // The second sort key settles equal timestamps, which rows stored in quick succession could
    // have.
    EXPECT_EQ(sqlite("SELECT title FROM RecentLocation ORDER BY timestamp DESC, title LIMIT 1"), "A");

    changes.clear();
    // The signal is sent on both calls, although the second finds nothing selected, so listeners
    // must tolerate a repeat without a change.
    recent->clearSelection();
    recent->clearSelection();
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(RecentLocations, SuggestionsCountOverlappingMatchesInAnyCase)
{
    auto recent = open();
    for (const char* title : {"Roma", "Pan", "Ananas", "BANANA"})
        recent->addLocation(suggestion(title));
    const auto groups = recent->getSuggestions("an");
    // Groups are keyed by the number of matches in the title, in ascending order. "an" occurs once
    // in "Pan" and twice in both "Ananas" and "BANANA"; "Roma" has none and appears in no group.
    ASSERT_EQ(groups.keys(), (QList<int>{1, 2}));
    ASSERT_EQ(groups[1].size(), 1);
    EXPECT_EQ(groups[1][0]->title(), QStringLiteral("Pan"));
    ASSERT_EQ(groups[2].size(), 2);
    // Within a group the order of the list is kept, and BANANA was added last, so it stands above
    // Ananas.
    EXPECT_EQ(groups[2][0]->title(), QStringLiteral("BANANA"));
    EXPECT_EQ(groups[2][1]->title(), QStringLiteral("Ananas"));
    // This shows that overlaps count: in "Ananas" the matches start at positions 0 and 2 and share
    // a letter. Counting without overlap would give 1.
    EXPECT_EQ(recent->getSuggestions("ana").keys(), (QList<int>{2}));
    EXPECT_TRUE(recent->getSuggestions("x").isEmpty());
    // An empty text would match everywhere, so it has to be treated as no query.
    EXPECT_TRUE(recent->getSuggestions("").isEmpty());
}

TEST_F(RecentLocations, ClearingEmptiesListAndDatabase)
{
    auto recent = open();
    recent->addLocation(suggestion("Roma"));
    recent->addLocation(suggestion("Pan"));
    // Created after the adds, so the spy counts what clearing sends: one signal, although the test
    // selected no row.
    QSignalSpy changes(recent.get(), &RecentLocationsViewModel::selectedIndexChanged);
    recent->clearRecentLocations();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(recent->locationsListModel()->rowCount(), 0);
    EXPECT_EQ(sqlite("SELECT count(*) FROM RecentLocation"), "0");
    // The places belonging to the removed locations must go too, or they would be left behind as
    // orphans in their own table.
    EXPECT_EQ(sqlite("SELECT count(*) FROM Place"), "0");
    recent.reset();
    EXPECT_EQ(open()->locations()->count(), 0);
}

// --- the suggestion list ---

// Answers when the test says, with as many places as it is told.
class ScriptedSource : public ILocationSuggestionsSource
{
public:
    // With atOnce the answer is signalled from inside makeSuggestions; otherwise the source stays
    // silent until the test calls answer(). This lets a test fix the order in which sources reply.
    explicit ScriptedSource(int available, bool atOnce = false) : available_(available), atOnce_(atOnce) {}
    void makeSuggestions(const QString& query) override
    {
        asked << query;
        if (atOnce_)
            emit suggestionsReady(query);
    }
    QList<QSharedPointer<QObject>> suggestions(int limit) const override
    {
        QList<QSharedPointer<QObject>> result;
        // A limit of zero or less means no limit. With 9 available, a limit of 3 gives 3 and a
        // limit of 0 gives 9; with 2 available, a limit of 6 gives 2.
        const int n = limit > 0 && limit < available_ ? limit : available_;
        for (int i = 0; i < n; ++i)
            result << suggestion(QStringLiteral("%1 %2").arg(name).arg(i).toStdString());
        return result;
    }
    void answer(const QString& query) { emit suggestionsReady(query); }

    QString name = QStringLiteral("s");
    QStringList asked;

private:
    int available_;
    bool atOnce_;
};

TEST(PickLocation, SourcesFillUpToEightInTheirOrder)
{
    // The sources have limits of 3 and 6 and the list holds at most 8 rows. For {1, 9} that makes
    // 1 + 6 = 7; for {3, 9} the second source is cut to the 5 rows left after the first 3; for {3,
    // 2} both fit, making 5.
    const struct
    {
        int first;
        int second;
        int rows;
        int fromFirst;
    } cases[] = {{1, 9, 7, 1}, {3, 9, 8, 3}, {3, 2, 5, 3}, {0, 0, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.first << " and " << c.second);
        PickLocationViewModel pick;
        auto recent = QSharedPointer<ScriptedSource>::create(c.first, true);
        recent->name = "recent";
        auto instagram = QSharedPointer<ScriptedSource>::create(c.second);
        pick.addSuggestionsSource(recent, 3);
        pick.addSuggestionsSource(instagram, 6);
        QSignalSpy available(&pick, &PickLocationViewModel::locationSuggestionsAvailable);
        pick.makeSuggestions("caf");
        EXPECT_EQ(pick.state(), PickLocationViewModel::SearchingState);
        // The first source has already answered inside the call, but the list is announced after
        // the last source has replied.
        EXPECT_EQ(available.count(), 0);
        instagram->answer("caf");
        // The signal comes even when both sources have nothing, as in the {0, 0} case, so the view
        // learns that the search is over.
        ASSERT_EQ(available.count(), 1);
        const QStringList titles = titlesOf(*pick.suggestionList());
        EXPECT_EQ(titles.size(), c.rows);
        // Only the first source was renamed; titles from the other begin with "s", so this filter
        // counts the first source's share.
        EXPECT_EQ(titles.filter("recent").size(), c.fromFirst);
        EXPECT_EQ(pick.suggestionsModel()->rowCount(), c.rows);
        // The answer leaves the state to the view.
        EXPECT_EQ(pick.state(), PickLocationViewModel::SearchingState);
    }
}

TEST(PickLocation, OnlyTheLatestTextCounts)
{
    PickLocationViewModel pick;
    auto slow = QSharedPointer<ScriptedSource>::create(4);
    auto other = QSharedPointer<ScriptedSource>::create(2);
    pick.addSuggestionsSource(slow, 6);
    pick.addSuggestionsSource(other, 6);
    QSignalSpy available(&pick, &PickLocationViewModel::locationSuggestionsAvailable);
    QSignalSpy states(&pick, &PickLocationViewModel::stateChanged);

    pick.makeSuggestions("c");
    pick.makeSuggestions("ca");
    EXPECT_EQ(states.count(), 2); // also when already searching
    // Both answer the older text: nothing counts.
    slow->answer("c");
    other->answer("c");
    EXPECT_EQ(available.count(), 0);
    EXPECT_EQ(pick.suggestionList()->count(), 0);
    other->answer("ca");
    EXPECT_EQ(available.count(), 0);
    // The second source replied first, but the list still waits for both. Then it holds 4 + 2 = 6
    // rows, below the limit of eight.
    slow->answer("ca");
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(pick.suggestionList()->count(), 6);

    // A source that never answers keeps the next list empty.
    pick.makeSuggestions("caf");
    other->answer("caf");
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(pick.suggestionList()->count(), 0);

    pick.setState(PickLocationViewModel::DefaultState);
    pick.setState(PickLocationViewModel::DefaultState);
    // Three searches and one real change to the default state make four. setState ignores a
    // repeated value, whereas makeSuggestions signals even when the state is already searching.
    EXPECT_EQ(states.count(), 4);
}

TEST(PickLocation, ASourceTwiceAnswersOnceAndRemovedSourcesAreNotHeard)
{
    PickLocationViewModel pick;
    auto source = QSharedPointer<ScriptedSource>::create(2, true);
    pick.addSuggestionsSource(source, 3);
    pick.addSuggestionsSource(source, 3);
    QSignalSpy available(&pick, &PickLocationViewModel::locationSuggestionsAvailable);
    pick.makeSuggestions("x");
    // Asked twice, but each answer counts once against two records.
    EXPECT_EQ(source->asked.size(), 2);
    EXPECT_EQ(available.count(), 1);
    // Both records add the source's two places under their own limit of three, so the same source
    // contributes 2 + 2 rows. The list does not merge equal entries.
    EXPECT_EQ(pick.suggestionList()->count(), 4);

    pick.removeSuggestionSources();
    // The source itself lives on and still emits, which proves that the model has disconnected
    // from it.
    source->answer("x");
    EXPECT_EQ(available.count(), 1);
    // With no sources there is no answer to complete the search: the list is empty, no signal
    // comes, and the state stays at searching until the view changes it.
    pick.makeSuggestions("y");
    EXPECT_EQ(pick.suggestionList()->count(), 0);
    EXPECT_EQ(available.count(), 1);
    EXPECT_EQ(pick.state(), PickLocationViewModel::SearchingState);
}

// --- Instagram's place search on the site stand-in ---

class LocationSearch : public test::AccountsFixture
{
};

// Numbers the places from 1 and derives everything from that number, so expected values can be
// worked out: the first has id 1001 at latitude 49 and longitude 3, the second id 1002 at 50 and
// 4. The position field follows the order of the names.
json topSearchReply(const std::vector<std::string>& names)
{
    json places = json::array();
    int n = 0;
    for (const auto& name : names)
    {
        ++n;
        places.push_back({{"position", n},
                          {"place",
                           {{"title", name},
                            {"subtitle", "Street " + std::to_string(n)},
                            {"location",
                             {{"pk", std::to_string(1000 + n)},
                              {"name", name},
                              {"address", "Street " + std::to_string(n)},
                              {"lng", 2.0 + n},
                              {"lat", 48.0 + n}}}}}});
    }
    return {{"users", json::array()}, {"places", places}, {"hashtags", json::array()}, {"status", "ok"}};
}

TEST_F(LocationSearch, InstagramPlacesAnswerTheTextInTheEnginesOrder)
{
    velquor::testkit::InstagramStandInPlaces places(site_, 48.86, 2.34, 1000, 10);
    // The reply is fixed and does not depend on the text searched for, so both "Café" and "caf"
    // below get these four names in this order.
    places.setTopSearchReply(
        topSearchReply({"Café de Flore", "Café Kitsuné", "Caféothèque", "Café Marly"}).dump());
    auto accounts = loadedAccounts();
    addSiteAccount("anna");
    const auto card = addLoggedIn(*accounts, "anna");
    ASSERT_TRUE(card);

    InstagramLocationSuggestions source(settings_->context(), card->account());
    QSignalSpy ready(&source, &ILocationSuggestionsSource::suggestionsReady);
    source.makeSuggestions(QStringLiteral("Café"));
    // The request is still under way when makeSuggestions returns, so there is nothing to hand out
    // before the signal.
    EXPECT_TRUE(source.suggestions(0).isEmpty());
    ASSERT_TRUE(test::waitFor([&] { return ready.count() == 1; }));
    // The signal must repeat the text that was asked, because PickLocationViewModel uses it to
    // discard outdated answers.
    EXPECT_EQ(ready.at(0).at(0).toString(), QStringLiteral("Café"));

    const auto all = source.suggestions(0);
    ASSERT_EQ(all.size(), 4);
    // Limits of zero or below return everything, and one above the number found returns what there
    // is.
    EXPECT_EQ(source.suggestions(-1).size(), 4);
    EXPECT_EQ(source.suggestions(6).size(), 4);
    const auto two = source.suggestions(2);
    ASSERT_EQ(two.size(), 2);
    const auto first = two[0].dynamicCast<LocationSuggestionViewModel>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), QStringLiteral("Café de Flore"));
    EXPECT_EQ(first->query(), QStringLiteral("1001"));
    EXPECT_EQ(first->coordinate(), QGeoCoordinate(49, 3));
    // New objects on every call.
    EXPECT_NE(first, all[0]);

    // Through the merged list, after the recent locations' three.
    PickLocationViewModel pick;
    // This source has already answered when the network reply arrives, so the single signal marks
    // the end of the Instagram search. Three rows and four make seven, within the list's limit of
    // eight.
    auto recent = QSharedPointer<ScriptedSource>::create(3, true);
    pick.addSuggestionsSource(recent, 3);
    pick.addSuggestionsSource(
        QSharedPointer<InstagramLocationSuggestions>::create(settings_->context(), card->account()), 6);
    QSignalSpy available(&pick, &PickLocationViewModel::locationSuggestionsAvailable);
    pick.makeSuggestions(QStringLiteral("caf"));
    ASSERT_TRUE(test::waitFor([&] { return available.count() == 1; }));
    EXPECT_EQ(titlesOf(*pick.suggestionList()), (QStringList{"s 0", "s 1", "s 2", "Café de Flore",
                                                             "Café Kitsuné", "Caféothèque", "Café Marly"}));
}

// --- the map model: positions, analytics and the tile probe ---

using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

class LocationMap : public test::AccountsFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, and TearDown runs the other way round: analytics are
        // dropped before the base fixture is taken down.
        AccountsFixture::SetUp();
        // Both geolocation services place the computer in Berlin.
        geo_.on("GET", "/loc", Reply::withBody(R"({"loc":"52.5,13.4"})"));
        geo_.on("GET", "/geo", Reply::withBody(R"({"data":{"geo":{"latitude":52.5,"longitude":13.4}}})"));
        collector_.on("GET", "/collect", Reply::withBody(""));
        Feedback::Endpoints endpoints;
        endpoints.analyticsCollector = QString::fromStdString(collector_.url("/collect"));
        analytics_ = Feedback::Analytics::initialize(network_.pool(), "UA-1-1", "Tandrel Scheduler", "1.2.3",
                                                     Feedback::Analytics::VelquorBackend, endpoints);
    }
    void TearDown() override
    {
        analytics_.reset();
        AccountsFixture::TearDown();
    }

    // A logged-in account on an engine asking the geolocation stand-in.
    QSharedPointer<test::TestCard> account(std::unique_ptr<test::TestAccounts>& accounts)
    {
        accounts = loadedAccounts(
            [this](test::EngineSettings& settings)
            {
                settings.geolocation = geo_.url("/loc");
                settings.geolocationData = geo_.url("/geo");
            });
        addSiteAccount("anna");
        return addLoggedIn(*accounts, "anna");
    }
    // Read from the database file directly, so a match shows that the position was saved and not
    // merely held in memory.
    QStringList storedPositions() const
    {
        return test::sqlite(databasePath(), "SELECT location FROM Account WHERE user = 'anna'");
    }

    LoopbackServer geo_{velquor::testkit::ServerOptions{true}};
    LoopbackServer collector_;
    Feedback::test::Network network_;
    QSharedPointer<Feedback::Analytics> analytics_;
};

TEST_F(LocationMap, PositionsComeFromTheAccountAndTheEngine)
{
    std::unique_ptr<test::TestAccounts> accounts;
    const auto card = account(accounts);
    ASSERT_TRUE(card);
    MapViewModel map(settings_->context(), QString());
    QSignalSpy user(&map, &MapViewModel::userLocationChanged);
    QSignalSpy detected(&map, &MapViewModel::detectedLocationChanged);

    // Without an account nothing is asked.
    const std::size_t before = geo_.requests().size();
    map.initialize();
    // Without an account, initialize must not signal; the single user signal expected further down
    // belongs to the second call.
    EXPECT_EQ(user.count() + detected.count(), 0);

    map.setAccount(card->account());
    map.initialize();
    EXPECT_EQ(user.count(), 1);
    // The account's own position is reported inside initialize, while the detected one needs a
    // request and arrives later, hence the wait that follows.
    EXPECT_FALSE(map.detectedLocation().isValid());
    ASSERT_TRUE(test::waitFor([&] { return map.detectedLocation().isValid(); }));
    EXPECT_GT(geo_.requests().size(), before);
    EXPECT_NEAR(map.detectedLocation().latitude(), 52.5, 1e-4);
    EXPECT_NEAR(map.detectedLocation().longitude(), 13.4, 1e-4);

    // Another position is the account's own, never expiring, and stored.
    map.setUserLocation(QGeoCoordinate(48.8566, 2.3522));
    EXPECT_EQ(map.userLocation(), QGeoCoordinate(48.8566, 2.3522));
    // Saving may finish after the setter has returned, so the file is polled instead of being read
    // once.
    ASSERT_TRUE(test::waitFor([&] { return storedPositions().join("").contains("\"source\":-1"); }))
        << storedPositions().join("|").toStdString();
    const auto fixed = velquor::instagramcommunity::accountLocation(card->account());
    EXPECT_NEAR(fixed.latitude, 48.8566, 1e-4);
    EXPECT_EQ(fixed.source, -1);
    // The expiry is the largest value its 64-bit counter can hold, so the engine does not see the
    // chosen position as outdated.
    EXPECT_EQ(fixed.expires.time_since_epoch().count(), std::numeric_limits<std::int64_t>::max());

    // A new map opens on it.
    MapViewModel next(settings_->context(), QString());
    next.setAccount(card->account());
    next.initialize();
    EXPECT_NEAR(next.userLocation().latitude(), 48.8566, 1e-4);
    EXPECT_NEAR(next.userLocation().longitude(), 2.3522, 1e-4);

    // The detected position makes the account follow the computer again.
    const std::size_t asked = geo_.requests().size();
    map.setUserLocation(map.detectedLocation());
    ASSERT_TRUE(test::waitFor(
        [&] { return velquor::instagramcommunity::accountLocation(card->account()).source != -1; }));
    // A source other than -1 means the position no longer counts as chosen by hand.
    EXPECT_GT(geo_.requests().size(), asked);
    EXPECT_NEAR(velquor::instagramcommunity::accountLocation(card->account()).latitude, 52.5, 1e-4);
    // And another program reading the file sees it stored.
    EXPECT_TRUE(test::waitFor([&] { return !storedPositions().join("").contains("\"source\":-1"); }))
        << storedPositions().join("|").toStdString();

    // Writing without an account keeps the value and asks nothing.
    MapViewModel loose(settings_->context(), QString());
    loose.setUserLocation(QGeoCoordinate(1, 2));
    EXPECT_EQ(loose.userLocation(), QGeoCoordinate(1, 2));
}

TEST_F(LocationMap, OpeningAndClosingAreCounted)
{
    // Counting needs neither an engine context nor an account, so both are left out.
    MapViewModel map(nullptr, QString());
    map.mapOpened();
    map.mapClosed();
    ASSERT_TRUE(Feedback::test::waitForRequests(collector_, 2));
    QStringList seen;
    for (const auto& request : collector_.requests())
    {
        // Keeps three pieces of the query and drops the rest, which would vary from run to run.
        // The label is percent-decoded so it can be compared as plain text.
        QString line;
        for (const QString& piece : Feedback::test::queryPieces(request))
            if (piece.startsWith("ec=") || piece.startsWith("ea=") || piece.startsWith("el="))
                line += QUrl::fromPercentEncoding(piece.toUtf8()) + " ";
        seen << line.trimmed();
    }
    // Sorted because the two requests need not reach the collector in the order they were sent.
    // "ea=Close" sorts before "ea=Open", which is why closing comes first in the expected list.
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"ec=Map ea=Close el=usage time (ms)", "ec=Map ea=Open"}));
}

TEST_F(LocationMap, TheTileProbeCountsOnlyTransportFailures)
{
    settings_ = startEngine();
    // Availability means that the host can be reached, not that the tile was delivered: a status
    // of 500 still counts as an answer and ends the probe after one request. A connection reset on
    // every try leads to six requests and then to "unavailable".
    const struct
    {
        const char* name;
        Reply reply;
        std::size_t attempts;
        bool available;
    } cases[] = {
        {"ok", Reply::withBody("png"), 1, true},
        {"server error", Reply::withStatus(500), 1, true},
        {"reset every time",
         []
         {
             Reply r;
             r.fault = velquor::testkit::Fault::ResetBeforeReply;
             return r;
         }(),
         6, false},
    };
    // Lines of the model's log holding text.
    const auto logged = [this](const char* text)
    {
        int n = 0;
        for (const auto& line : log_.messages("app_Tandrel", 2))
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoopbackServer tiles{velquor::testkit::ServerOptions{true}};
        // The reply has to be in place before the model exists, since constructing MapViewModel
        // with a host already starts the probe.
        tiles.on("GET", "/tiles/roads/*", c.reply);
        std::string host = tiles.url("");
        const int answered = logged("Tile probe answered");
        const int failed = logged("Tile probe failed");
        MapViewModel map(settings_->context(), QString::fromStdString(host));
        QSignalSpy changes(&map, &MapViewModel::defaultTileServerAvailableChanged);
        // Every answer is handled (and logged) before the next try goes.
        if (c.available)
        {
            // The log is the one signal to wait for here: the model starts out as available, so a
            // successful probe changes no property.
            ASSERT_TRUE(test::waitFor([&] { return logged("Tile probe answered") - answered == 1; }));
        }
        else
        {
            ASSERT_TRUE(test::waitFor(
                [&] { return logged("Tile probe failed") - failed == static_cast<int>(c.attempts); }));
        }
        EXPECT_EQ(map.defaultTileServerAvailable(), c.available);
        // Failure is reported once, after the tries are used up, and not once for each lost
        // attempt.
        EXPECT_EQ(changes.count(), c.available ? 0 : 1);
        const auto requests = tiles.requests();
        // A try lost in transport on a loaded machine is tried again; an
        // HTTP status never is.
        const std::size_t lost =
            c.available ? static_cast<std::size_t>(logged("Tile probe failed") - failed) : 0;
        EXPECT_EQ(requests.size(), c.attempts + lost);
        for (const auto& request : requests)
        {
            EXPECT_EQ(request.target, "/tiles/roads/x=618&y=319&z=10");
            // The pattern is that of a random (version 4) UUID in lower case without braces: the
            // third group starts with 4 and the fourth with 8, 9, a or b.
            EXPECT_TRUE(
                QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                    .match(QString::fromStdString(request.header("User-Agent")))
                    .hasMatch())
                << request.header("User-Agent");
        }
        if (requests.size() > 1)
        {
            // The identifier is made anew for a retry and not once for the model.
            EXPECT_NE(requests[0].header("User-Agent"), requests[1].header("User-Agent"));
        }
    }

    // No probe host: nothing is sent and the server counts as available.
    const int before = logged("No tile probe host");
    MapViewModel quiet(settings_->context(), QString());
    // Checked without waiting, because with an empty host the answer is settled during
    // construction.
    EXPECT_TRUE(quiet.defaultTileServerAvailable());
    EXPECT_EQ(logged("No tile probe host") - before, 1);
}

// --- the area scan over the stand-in's synthetic places ---

// Hands nothing back: the scheduler's picker does.
class TestPicker : public CustomLocationPickerViewModel
{
public:
    using CustomLocationPickerViewModel::addSeenLocation;
    using CustomLocationPickerViewModel::CustomLocationPickerViewModel;
    void attachLocationViewModel(LocationContainerViewModel*) override {}
};

// The corners lie on the diagonal, so half the side is multiplied by the square root of two: for
// 600 m they are about 849 m from the centre, north-west (315 degrees) and south-east (135
// degrees), and the sides are about 1200 m.
QGeoRectangle square(double lat, double lng, double halfMetres)
{
    const QGeoCoordinate centre(lat, lng);
    return QGeoRectangle(centre.atDistanceAndAzimuth(halfMetres * std::sqrt(2.0), 315),
                         centre.atDistanceAndAzimuth(halfMetres * std::sqrt(2.0), 135));
}

TEST(LocationScan, TheSearchIsAvailableBelowEightKilometres)
{
    // An empty host keeps the model from probing for tiles, so this test needs no network.
    const auto map = QSharedPointer<MapViewModel>::create(nullptr, QString());
    TestPicker picker(nullptr, map, nullptr);
    QSignalSpy availability(&picker, &CustomLocationPickerViewModel::searchAvailableChanged);
    EXPECT_TRUE(picker.searchAvailable()); // no viewport yet

    const QGeoCoordinate west(48.85, 2.30);
    // The limit itself is excluded: 7999 m may be searched, 8000 m may not.
    const struct
    {
        double width;
        bool available;
    } cases[] = {{7999, true}, {8000, false}, {8001, false}, {100, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        const QGeoCoordinate east = west.atDistanceAndAzimuth(c.width, 90);
        // The width is measured along the top edge.
        QGeoRectangle view(QGeoCoordinate(west.latitude(), west.longitude()),
                           QGeoCoordinate(west.latitude() - 0.01, east.longitude()));
        const double top = view.topLeft().distanceTo(view.topRight());
        // At this latitude 1e-5 degrees of longitude is about 0.73 m, more than the 0.6 m allowed
        // here, so a single nudge is enough to bring the edge to the intended side of the width.
        ASSERT_NEAR(top, c.width, 0.6);
        // Nudge to the exact width on either side of the limit.
        if (top < c.width && !c.available)
            view.setTopRight(QGeoCoordinate(view.topRight().latitude(), view.topRight().longitude() + 1e-5));
        if (top >= c.width && c.available)
            view.setTopRight(QGeoCoordinate(view.topRight().latitude(), view.topRight().longitude() - 1e-5));
        map->setMapViewPort(view);
        EXPECT_EQ(picker.searchAvailable(), c.available);
    }
    // Four viewports give four signals, although the value changes just twice, at 8000 and at 100.
    // Listeners must read the property and not toggle on the signal.
    EXPECT_EQ(availability.count(), 4);
}

TEST(LocationScan, RecentSuggestionsComeFewestMatchesFirst)
{
    QTemporaryDir dir;
    TestDatabase database(dir.filePath("app.db").toStdString());
    const auto recent = QSharedPointer<TestRecentLocations>::create(database.locationStorage());
    // The list shows the newest first: aa 6, aa 5, a 4, aa 3, a 2, aa 1.
    for (const char* title : {"aa 1", "a 2", "aa 3", "a 4", "aa 5", "aa 6"})
        recent->addLocation(suggestion(title));
    TestPicker picker(nullptr, nullptr, recent);
    QSignalSpy ready(&picker, &ILocationSuggestionsSource::suggestionsReady);
    picker.makeSuggestions("a");
    ASSERT_EQ(ready.count(), 1); // inside the call
    QStringList titles;
    for (const auto& item : picker.suggestions(3))
        titles << item.dynamicCast<LocationViewModel>()->title();
    // "a" occurs once in "a 4" and "a 2" and twice in the "aa" titles. The smaller count goes
    // first and keeps the list's order; the third place is filled by the newest "aa" row.
    EXPECT_EQ(titles, (QStringList{"a 4", "a 2", "aa 6"}));
    EXPECT_EQ(picker.suggestions(0).size(), 6);

    // The recent list is optional; without it a query is accepted and simply finds nothing.
    TestPicker alone(nullptr, nullptr, nullptr);
    alone.makeSuggestions("a");
    EXPECT_TRUE(alone.suggestions(3).isEmpty());
}

class LocationScanOnSite : public test::AccountsFixture
{
};

TEST_F(LocationScanOnSite, ScansListEachPlaceOnceAndKeepSelectedRows)
{
    // 150 places within 1.5 km of the Louvre, 20 a reply.
    velquor::testkit::InstagramStandInPlaces places(site_, 48.8606, 2.3376, 1500, 150);
    auto accounts = loadedAccounts();
    addSiteAccount("anna");
    const auto card = addLoggedIn(*accounts, "anna");
    ASSERT_TRUE(card);
    TestPicker picker(settings_->context(), nullptr, nullptr);
    picker.setAccount(card->account());
    int appends = 0;
    // Counts change signals from the list, which may cover a whole batch of rows.
    QObject::connect(picker.manualList(), &Base::NotifyList::listChanged, [&] { ++appends; });
    QSignalSpy states(&picker, &CustomLocationPickerViewModel::stateChanged);

    const QGeoRectangle first = square(48.8606, 2.3376, 600);
    picker.searchLocations(first);
    EXPECT_EQ(picker.state(), CustomLocationPickerViewModel::SearchingState);
    // Returning to the default state marks the end of the scan, so the rows are counted after this
    // point.
    ASSERT_TRUE(test::waitFor([&] { return picker.state() == CustomLocationPickerViewModel::DefaultState; }));
    const int found = picker.manualList()->count();
    ASSERT_GT(found, 0);
    // There must be no more signals than rows, so batches that bring nothing new cannot account
    // for extra ones.
    EXPECT_LE(appends, found);
    std::set<QString> ids;
    for (int row = 0; row < found; ++row)
    {
        const auto location = picker.manualList()->at<LocationSuggestionViewModel>(row);
        // insert() reports false for an id already in the set, which reveals a place listed twice,
        // for instance one returned by two overlapping requests.
        EXPECT_TRUE(ids.insert(location->query()).second) << location->query().toStdString();
        EXPECT_TRUE(location->coordinate().isValid());
    }
    // Every venue inside the square was listed.
    std::size_t inside = 0;
    for (const auto& venue : places.venues())
        inside += first.contains(QGeoCoordinate(venue.lat, venue.lng)) ? 1 : 0;
    // A lower bound and not an equality, because replies may also bring places just outside the
    // square.
    EXPECT_GE(static_cast<std::size_t>(found), inside);

    // A second area elsewhere: the selected row outside it stays, other
    // rows outside go, and nothing is listed twice.
    int outsideRow = -1;
    // Moved east by 0.012 degrees, about 880 m here. The new square begins some 380 m east of the
    // old centre while the old one ends at 600 m, so they overlap in a strip and much of the first
    // area lies outside the second.
    const QGeoRectangle second = square(48.8606, 2.3376 + 0.012, 500);
    for (int row = 0; row < found && outsideRow < 0; ++row)
        if (!second.contains(picker.manualList()->at<LocationSuggestionViewModel>(row)->coordinate()))
            outsideRow = row;
    ASSERT_GE(outsideRow, 0);
    // Holds the very object, so the later checks can tell that this row survived and was not
    // replaced by an equal one.
    const auto kept = picker.manualList()->at(outsideRow);
    picker.manualLocationsSelection()->select(picker.manualLocationsList()->index(outsideRow),
                                              QItemSelectionModel::ClearAndSelect);
    picker.searchLocations(second);
    // Checked before waiting, because rows outside the new area are removed inside searchLocations
    // and not when the scan ends.
    for (int row = 0; row < picker.manualList()->count(); ++row)
    {
        const auto location = picker.manualList()->at<LocationSuggestionViewModel>(row);
        EXPECT_TRUE(location == kept || second.contains(location->coordinate()))
            << location->title().toStdString();
    }
    ASSERT_TRUE(test::waitFor([&] { return picker.state() == CustomLocationPickerViewModel::DefaultState; }));
    // indexOf is given the object's address, so finding it means the selected row outlived the
    // whole scan.
    EXPECT_GE(picker.indexOf(kept.data()), 0);
    ids.clear();
    // Ids must stay unique across both scans, since the overlapping strip returns places that were
    // already listed.
    for (int row = 0; row < picker.manualList()->count(); ++row)
        EXPECT_TRUE(ids.insert(picker.manualList()->at<LocationSuggestionViewModel>(row)->query()).second);

    // Stopped mid-scan: back to the default state at once; batches already on
    // their way are still listed and a late end signals again.
    picker.clear();
    EXPECT_EQ(picker.manualList()->count(), 0);
    picker.searchLocations(square(48.8606, 2.3376, 900));
    // Forgets the signals of the earlier scans and of this start, so the counts below belong to
    // stopSearching alone.
    states.clear();
    picker.stopSearching();
    EXPECT_EQ(picker.state(), CustomLocationPickerViewModel::DefaultState);
    EXPECT_EQ(states.count(), 1);
    // Stopping again when nothing is running is allowed; the state stays the same but the signal
    // is sent once more.
    picker.stopSearching();
    EXPECT_EQ(states.count(), 2);
}

} // namespace
} // namespace ViewModel
} // namespace TandrelBase
