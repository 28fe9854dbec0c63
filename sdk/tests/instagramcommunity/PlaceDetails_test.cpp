// Place identifiers and addresses, and the post records' index by database id.

#include <velquor/instagramcommunity/records/Place.h>

#include <string>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include "records/details/PhotoImpl.h"
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/records/ObjectsCache.h>

#include "DatabaseTestSupport.h"

using namespace velquor::instagramcommunity;

namespace
{

// Opens the database fixture's Core before each test, so that photo rows can be added and turned
// into records.
class PhotoIndex : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open();
    }
};

} // namespace

TEST(PlaceDetails, IdAndAddressFallBackToTheFacebookId)
{
    const velquor::instagram::SiteAddress site =
        velquor::instagram::SiteAddress::forHost("instagram.test", "www.instagram.test");
    const std::string prefix = "https://www.instagram.test/explore/locations/";
    // The own id wins when both are given, the Facebook id fills in when it is empty, and with
    // neither the result is empty.
    const struct
    {
        const char* id;
        const char* facebookId;
        const char* expectedId;
    } cases[] = {
        {"213385402", "108009085885", "213385402"},
        {"", "108009085885", "108009085885"},
        {"213385402", "", "213385402"},
        {"", "", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + "/" + c.facebookId);
        velquor::instagram::PlaceDescription d;
        d.id = c.id;
        d.facebookPlaceId = c.facebookId;
        d.name = "Café Ost";
        d.lat = 52.5;
        const boost::shared_ptr<Place> place = Place::create(d, site);
        EXPECT_EQ(c.expectedId, place->id());
        // The fallback affects only id() and the address; the Facebook id itself is reported as
        // given, even when empty.
        EXPECT_EQ(c.facebookId, place->facebookPlaceId());
        // The address is built from the id after the fallback. With both ids empty nothing stands
        // between the last two slashes.
        EXPECT_EQ(prefix + c.expectedId + "/", place->url());
        EXPECT_FALSE(place->hasPublicPage());
        EXPECT_EQ("Café Ost", place->name());
        EXPECT_EQ(52.5, place->lat());
        // Only the latitude was set, so the longitude must stay absent and not turn into zero.
        EXPECT_FALSE(place->lng());
    }
}

TEST(ObjectsCache, TheLastUpdateWinsAndAnExpiredEntryIsReplaced)
{
    ObjectsCache<std::string> cache;
    const boost::uuids::uuid id{{1, 2, 3}};
    auto first = boost::make_shared<std::string>("first");
    auto second = boost::make_shared<std::string>("second");
    cache.update(id, first);
    cache.update(id, second);
    EXPECT_EQ(second, cache.get(id));

    // This was the last owner of the stored value. The cache does not keep it alive, so the lookup
    // below finds nothing, and it does not return to the first value, which is still alive here.
    second.reset();
    EXPECT_FALSE(cache.get(id));
    const auto third = boost::make_shared<std::string>("third");
    cache.update(id, third);
    EXPECT_EQ(third, cache.get(id));
    // An id that was never stored gives a null pointer too, the same as an expired entry.
    EXPECT_FALSE(cache.get(boost::uuids::uuid{{9}}));
}

TEST_F(PhotoIndex, ARowGivesTheLiveRecordAndANewOneOnceItWasReleased)
{
    DatabasePhotoEntry row;
    row.id = addPhoto("Bq1aA");
    row.instagramCode = "Bq1aA";
    row.instagramId = "media-Bq1aA";

    PhotoImpl::Ptr first = PhotoImpl::create(core_, nullptr, row);
    ASSERT_TRUE(first);
    // The same row must give the same object while a record is alive, so that two holders never
    // work on separate copies.
    EXPECT_EQ(first, PhotoImpl::create(core_, nullptr, row));
    // Releases the only lasting owner, as the pointer returned in the comparison above was
    // temporary.
    first.reset();

    const PhotoImpl::Ptr second = PhotoImpl::create(core_, nullptr, row);
    ASSERT_TRUE(second);
    EXPECT_EQ(row.id, second->databaseId());
    // The expired entry now refers to the new record.
    EXPECT_EQ(second, PhotoImpl::create(core_, nullptr, row));
}
