/*
 * Checks how places and search locations are built from plain values and JSON. Place::create is
 * called directly, while suggestions go through the SearchLocationFactory singleton, which reads
 * "type" from the description and hands back a shared pointer, null when that type yields no
 * location. The factory tests share that one instance, so a maker registered in one of them would
 * still be there for the next. The suggestion tests cast the result to the view model and read
 * back title, query, address and coordinate.
 */
#include "TandrelBase/Model/Place.h"
#include "TandrelBase/Model/SearchLocationFactory.h"
#include "TandrelBase/ViewModel/LocationViewModel.h"

#include <nlohmann/json.hpp>

#include <velquor/instagram/SiteAddress.h>

#include <boost/optional/optional_io.hpp>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace TandrelBase
{
namespace Model
{
namespace
{

using nlohmann::json;

TEST(PlaceTest, IsAFixedEnginePlaceOnItsSite)
{
    const auto place = Place::create("123", "Café", "Rue 1", 0, 0);
    EXPECT_EQ(place->type(), 0);
    EXPECT_EQ(place->id(), "123");
    EXPECT_EQ(place->name(), "Café");
    EXPECT_EQ(place->address(), "Rue 1");
    // Latitude and longitude are optionals, so this asks for a coordinate that is present and
    // equal to 0, not for a missing one.
    EXPECT_EQ(place->lat(), boost::optional<double>(0.0));
    EXPECT_EQ(place->lng(), boost::optional<double>(0.0));
    EXPECT_EQ(place->hasPublicPage(), boost::optional<bool>(false));
    EXPECT_EQ(place->facebookPlaceId(), "");
    EXPECT_EQ(place->slug(), "");
    EXPECT_EQ(place->url(), "https://www.instagram.com/explore/locations/123/");

    const auto elsewhere =
        Place::create("123", "Café", "Rue 1", 0, 0,
                      velquor::instagram::SiteAddress::forHost("instagram.test", "www.instagram.test"));
    EXPECT_EQ(elsewhere->url(), "https://www.instagram.test/explore/locations/123/");
}

TEST(SearchLocationFactoryTest, MakesSuggestionsAndNothingElse)
{
    // A fractional type is cut to its whole part, so 0.9 counts as 0. A type of 256 would become 0
    // if it were narrowed to a byte; its row demands a null result instead.
    const struct
    {
        const char* name;
        json description;
        bool made;
    } cases[] = {
        {"suggestion", json{{"type", 0}, {"title", "Louvre"}}, true},
        {"real type truncated", json{{"type", 0.9}, {"title", "Louvre"}}, true},
        {"radius scan", json{{"type", 1}}, false},
        {"manual list", json{{"type", 2}}, false},
        {"manual place", json{{"type", 3}}, false},
        {"above a byte", json{{"type", 256}}, false},
        {"negative", json{{"type", -1}}, false},
        {"null type", json{{"type", nullptr}}, false},
        {"no type", json{{"title", "x"}}, false},
        {"not an object", json::array({0}), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto location = SearchLocationFactory::instance().createLocation(c.description, nullptr);
        EXPECT_EQ(!location.isNull(), c.made);
        if (location)
        {
            EXPECT_EQ(location->type(), LocationTypeNamespace::Suggestions);
            // The maker linked the object to its owner.
            EXPECT_EQ(location->sharedFromThis(), location);
        }
    }
    // A type of the wrong JSON kind throws, while a null or missing type just gives a null
    // pointer.
    EXPECT_THROW(SearchLocationFactory::instance().createLocation(json{{"type", "0"}}, nullptr),
                 json::type_error);

    // The first maker of a kind stays.
    SearchLocationMaker<ViewModel::LocationSuggestionViewModel> second;
    // Neither call may change what type 1 gives. Had the factory taken the second maker, the last
    // line would get an object, and the shared instance would keep a pointer to a local that dies
    // with this test.
    SearchLocationFactory::instance().registerMaker(LocationTypeNamespace::RadiusScan, nullptr);
    SearchLocationFactory::instance().registerMaker(LocationTypeNamespace::RadiusScan, &second);
    EXPECT_TRUE(SearchLocationFactory::instance().createLocation(json{{"type", 1}}, nullptr).isNull());
}

TEST(SearchLocationFactoryTest, SuggestionsReadTheirDescription)
{
    const struct
    {
        const char* name;
        json description;
        double lat;
        double lng;
    } cases[] = {
        {"both coordinates", json{{"latitude", 48.5}, {"longitude", 2.25}}, 48.5, 2.25},
        {"latitude alone", json{{"latitude", 48.5}}, 0, 0},
        {"neither", json::object(), 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        json description = c.description;
        description["type"] = 0;
        description["title"] = "Louvre";
        description["query"] = "987";
        description["address"] = "Rue de Rivoli";
        const auto location = qSharedPointerCast<ViewModel::LocationSuggestionViewModel>(
            SearchLocationFactory::instance().createLocation(description, nullptr));
        ASSERT_TRUE(location);
        EXPECT_EQ(location->title(), "Louvre");
        EXPECT_EQ(location->description(), "Rue de Rivoli");
        EXPECT_EQ(location->query(), "987");
        EXPECT_EQ(location->place()->name(), "Louvre");
        // The point 0, 0 is a valid coordinate, so a suggestion without coordinates still passes
        // here.
        EXPECT_TRUE(location->coordinate().isValid());
        EXPECT_EQ(location->coordinate().latitude(), c.lat);
        EXPECT_EQ(location->coordinate().longitude(), c.lng);
    }
    // A description holding just the type still makes a suggestion; the absent strings read as
    // empty.
    const auto bare = qSharedPointerCast<ViewModel::LocationSuggestionViewModel>(
        SearchLocationFactory::instance().createLocation(json{{"type", 0}}, nullptr));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title(), "");
    EXPECT_EQ(bare->query(), "");
}

} // namespace
} // namespace Model
} // namespace TandrelBase
