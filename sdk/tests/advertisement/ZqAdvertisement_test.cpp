/*
 * Checks promotion feeds from the filter helpers up to loading over HTTP. The first tests call the
 * region, version, rate and draw functions directly; later ones build provider::Impl from the XML
 * in kFeed, so the expected places follow from filters already tested alone. The fixture at the
 * end serves feeds from a loopback server and records the states that the loading callback
 * reports. Draws are random, so their shares are compared with a tolerance, and the order within
 * kFeed matters because the first matching place answers.
 */
#include "velquor/advertisement/ZqAdvertisement.h"

#include <cstdlib>
#include <limits>
#include <map>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

#include "details/AdvertisementDetails.h"

namespace velquor
{
namespace advertisement
{
namespace
{

using testkit::LoopbackServer;
using testkit::Reply;

// An empty list, a list of nothing but blanks and commas, a "*" item or an empty value passes.
// Otherwise a whole item must equal the value, ignoring letter case: "a" does not match "at".
// Spaces are dropped even inside an item, so "u s" equals "us", while a tab is kept and makes
// "us\t" fail.
TEST(AdvertisementFiltersTest, RegionAndLanguageLists)
{
    const struct
    {
        const char* list;
        const char* value;
        bool passes;
    } cases[] = {
        {"us, gb", "GB", true}, {"us, gb", "de", false}, {"*", "de", true},     {"us,*", "de", true},
        {"", "de", true},       {" , ", "de", true},     {"us", "", true},      {"US", "us", true},
        {"u s", "us", true},    {"us\t", "us", false},   {"de,at", "at", true}, {"de,at", "a", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.list) + " / " + c.value);
        EXPECT_EQ(details::checkRegionAndLocale(c.list, c.value), c.passes);
    }
}

TEST(AdvertisementFiltersTest, VersionsAndRates)
{
    std::uint64_t out = 7;
    // Four 16-bit parts are packed with the first one highest, so comparing the numbers compares
    // versions part by part. A comma separates like a dot, and "-1" wraps to 65535.
    EXPECT_TRUE(details::parseVersion("1.2,3.4", out));
    EXPECT_EQ(out, 0x0001000200030004ull);
    EXPECT_TRUE(details::parseVersion("65535.0.0.+1", out));
    EXPECT_EQ(out, 0xFFFF000000000001ull);
    EXPECT_TRUE(details::parseVersion("-1.0.0.0", out));
    EXPECT_EQ(out, 0xFFFF000000000000ull);
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "65536.0.0.0", "1.2.x.4", "", "1..2.3", " 1.2.3.4"})
    {
        SCOPED_TRACE(bad);
        // Set again before each text, so that a write made ahead of the refusal would show.
        out = 7;
        EXPECT_FALSE(details::parseVersion(bad, out));
        EXPECT_EQ(out, 7u);
    }

    const struct
    {
        const char* min;
        const char* max;
        const char* version;
        bool passes;
    } versions[] = {
        {"1.0.0.0", "2.0.0.0", "1.5.0.0", true},
        {"1.0.0.0", "2.0.0.0", "2.0.0.0", true},
        {"1.0.0.0", "2.0.0.0", "2.0.0.1", false},
        {"1.0.1.371", "", "1.0.1.370", false},
        // Three parts: no lower bound.
        {"9.0.0", "", "1.0.0.0", true},
        {"", "1.0.1.9", "1.0.1.370", false},
        // The program's own version does not read: everything passes.
        {"9.0.0.0", "9.0.0.1", "1.0", true},
    };
    for (const auto& c : versions)
    {
        SCOPED_TRACE(std::string(c.min) + " " + c.max + " " + c.version);
        EXPECT_EQ(details::checkVersion(c.min, c.max, c.version), c.passes);
    }

    // Text that is not a whole number in range reads as 0, a rate that is not drawn; 4294967296 is
    // one above the 32-bit maximum. A minus sign is taken modulo 2^32, so "-1" becomes 4294967295.
    EXPECT_EQ(details::parseRate("3"), 3u);
    EXPECT_EQ(details::parseRate("+3"), 3u);
    EXPECT_EQ(details::parseRate("-1"), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(details::parseRate(""), 0u);
    EXPECT_EQ(details::parseRate("1.5"), 0u);
    EXPECT_EQ(details::parseRate("4294967296"), 0u);
    EXPECT_TRUE(details::checkApplicationId("", "tandrel"));
    EXPECT_TRUE(details::checkApplicationId("tandrel", "tandrel"));
    EXPECT_FALSE(details::checkApplicationId("Tandrel", "tandrel"));
}

// With 100000 draws the standard deviation of a 0.25 share is about 0.0014, so the tolerance of
// 0.01 is some seven deviations wide. The fixed seed gives the same sequence on each run.
TEST(AdvertisementDrawTest, WeightsGiveTheirShareAndZeroIsNeverDrawn)
{
    boost::random::rand48 generator(12345);
    std::vector<int> counts(3, 0);
    const int draws = 100000;
    for (int i = 0; i < draws; ++i)
        ++counts.at(details::generate_prob(generator, {0.25, 0.0, 0.75}));
    EXPECT_NEAR(counts[0] / double(draws), 0.25, 0.01);
    EXPECT_EQ(counts[1], 0);
    EXPECT_NEAR(counts[2] / double(draws), 0.75, 0.01);

    // The generator is the rand48 family's: seed shifted left 16, low bits 0x330E.
    const std::int32_t seed = 1765432109;
    boost::random::rand48 seeded(seed);
    // nrand48 takes its 48-bit state as three words, lowest first, so the seed's low half goes in
    // the middle and its high half last.
    unsigned short state[3] = {0x330E, std::uint16_t(seed & 0xFFFF),
                               std::uint16_t(std::uint32_t(seed) >> 16)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(std::int64_t(seeded()), std::int64_t(nrand48(state)));
}

const char* const kFeed = R"(<?xml version="1.0"?>
<feed version="1">
  <!-- a comment between groups -->
  <group region="us, gb" locale="en">
    <app id="tandrel" min-version="1.0.0.0" max-version="1.9.0.0" os="linux-64">
      <!-- a comment where the places are -->
      <place id="sidebar">
        <promo rate="1" id="one"><url>https://one.test/</url><text>Eins &amp; zwei</text><bannerurl>BANNER1</bannerurl></promo>
        <!-- a comment between promotions -->
        <promo rate="3" id="three"><url>https://three.test/</url><text>Drei</text><bannerurl>BANNER3</bannerurl></promo>
      </place>
      <place id="zeros">
        <promo rate="0" id="zero-a"/>
        <promo id="zero-b"/>
      </place>
      <place id="empty"/>
    </app>
    <app id="other-app"><place id="sidebar-other"><promo rate="1" id="x"/></place></app>
    <app os="windows-32"><place id="windows"><promo rate="1" id="x"/></place></app>
    <app max-version="0.9.0.0"><place id="old"><promo rate="1" id="x"/></place></app>
    <app min-version="1.0"><place id="loose-version"><promo rate="1" id="loose"/></place></app>
  </group>
  <group region="de" locale="de"><app><place id="german"><promo rate="1" id="x"/></place></app></group>
  <group><app><place id="everyone"><promo rate="1" id="for-all"/></place></app></group>
  <group region="*" locale=""><app><place><promo rate="1" id="anywhere"/></place></app></group>
  <group><app><place id="after-any"><promo rate="1" id="shadowed"/></place></app></group>
</feed>)";

std::vector<std::string> placeIds(const provider::Impl& impl)
{
    std::vector<std::string> ids;
    for (const auto& place : impl.contexts)
        ids.push_back(place->id);
    return ids;
}

TEST(AdvertisementFeedTest, OnlyMatchingGroupsAndEntriesBecomePlaces)
{
    const provider::Impl us(kFeed, "tandrel", "linux-64", "1.0.1.370", "GB", "en");
    EXPECT_EQ(placeIds(us), (std::vector<std::string>{"sidebar", "zeros", "empty", "loose-version",
                                                      "everyone", "", "after-any"}));
    ASSERT_EQ(us.contexts[0]->rotations.size(), 2u);
    const auto& first = *us.contexts[0]->rotations[0];
    EXPECT_EQ(first.id, "one");
    EXPECT_EQ(first.url, "https://one.test/");
    EXPECT_EQ(first.text, "Eins & zwei");
    EXPECT_EQ(first.banner_url, "BANNER1");
    EXPECT_EQ(first.rate, 1u);
    EXPECT_EQ(us.contexts[0]->rotations[1]->rate, 3u);

    // An empty region or language passes every list.
    const provider::Impl anyone(kFeed, "", "", "x", "", "");
    EXPECT_EQ(placeIds(anyone),
              (std::vector<std::string>{"sidebar", "zeros", "empty", "sidebar-other", "windows", "old",
                                        "loose-version", "german", "everyone", "", "after-any"}));
    const provider::Impl german(kFeed, "tandrel", "linux-64", "1.0.1.370", "DE", "de");
    EXPECT_EQ(placeIds(german), (std::vector<std::string>{"german", "everyone", "", "after-any"}));

    EXPECT_THROW(provider::Impl("<feed><group>", "", "", "", "", ""), std::exception);
}

// Nested elements inside the first promotion, five levels down; the
// library's reader builds its tree one call per level.
TEST(PromotionFeedDeepNesting, FeedsDeeperThanTheBoundAreRefusedAsMalformed)
{
    const std::string feed = kFeed;
    // The nesting goes in just ahead of the banner, so finding BANNER1 afterwards proves that the
    // reader came back out to the promotion's own level.
    const std::size_t at = feed.find("<bannerurl>BANNER1");
    // feed, group, app, place and promo are five levels, so 507 more make 512, which is still
    // read, and 508 make 513, which is refused. 100000 is a depth at which one call per level
    // could exhaust the stack.
    for (const int levels : {507, 508, 100000})
    {
        SCOPED_TRACE(levels);
        std::string deep = feed;
        std::string nested;
        for (int i = 0; i < levels; ++i)
            nested += "<x>";
        for (int i = 0; i < levels; ++i)
            nested += "</x>";
        deep.insert(at, nested);
        if (levels <= 507)
        {
            const provider::Impl us(deep, "tandrel", "linux-64", "1.0.1.370", "GB", "en");
            ASSERT_FALSE(us.contexts.empty());
            EXPECT_EQ(us.contexts[0]->rotations[0]->banner_url, "BANNER1");
        }
        else
        {
            EXPECT_THROW(provider::Impl(deep, "tandrel", "linux-64", "1.0.1.370", "GB", "en"),
                         boost::property_tree::xml_parser::xml_parser_error);
        }
    }
}

// Rates are relative to the place's sum: 1 and 3 give shares of 1/4 and 3/4. The size of counts
// shows that nothing but these two ids was drawn.
TEST(AdvertisementFeedTest, AdvertiseDrawsByRateFromTheFirstMatchingPlace)
{
    provider::Impl impl(kFeed, "tandrel", "linux-64", "1.0.1.370", "GB", "en");
    std::map<std::string, int> counts;
    const int draws = 100000;
    for (int i = 0; i < draws; ++i)
        ++counts[impl.advertise("sidebar")->id()];
    EXPECT_EQ(counts.size(), 2u);
    EXPECT_NEAR(counts["three"] / double(draws), 0.75, 0.01);

    const auto chosen = impl.advertise("sidebar");
    if (chosen->id() == "one")
    {
        EXPECT_EQ(chosen->text(), L"Eins & zwei");
        EXPECT_EQ(chosen->text_utf8(), "Eins & zwei");
        EXPECT_EQ(chosen->banner_url(), "BANNER1");
    }
    EXPECT_TRUE(chosen->data().empty());

    // A null result means that the place was found but has nothing to draw, either because its
    // rates add up to 0 or because it holds no promotion. The search does not go on to the
    // nameless place.
    EXPECT_EQ(impl.advertise("zeros"), nullptr);
    EXPECT_EQ(impl.advertise("empty"), nullptr);
    // No place of that name: the nameless place answers.
    EXPECT_EQ(impl.advertise("nowhere")->id(), "anywhere");
    // The nameless place comes first and hides this one.
    EXPECT_EQ(impl.advertise("after-any")->id(), "anywhere");

    provider::Impl german(kFeed, "tandrel", "linux-64", "1.0.1.370", "DE", "de");
    EXPECT_EQ(german.advertise("german")->id(), "x");
    EXPECT_EQ(german.advertise("sidebar")->id(), "anywhere");
}

class ProviderTest : public ::testing::Test
{
protected:
    struct Outcome
    {
        provider::State state;
        boost::shared_ptr<provider> ready;
        bool operator==(const Outcome& other) const { return state == other.state && ready == other.ready; }
    };

    // The closure keeps a plain pointer to the fixture, so a load that runs on another thread has
    // to report before the test ends.
    provider::Callback record()
    {
        return [this](provider::State state, boost::shared_ptr<provider> ready) {
            outcomes_.add({state, ready});
        };
    }

    http::HttpApplicationContext context_{http::HttpApplicationContext::ExceptionHandler()};
    LoopbackServer server_;
    testkit::Recorder<Outcome> outcomes_;
};

TEST_F(ProviderTest, StatesOfTheLoading)
{
    server_.on("GET", "/feed.xml", Reply::withBody(kFeed));
    server_.on("GET", "/broken.xml", Reply::withBody("<feed><group>"));
    server_.on("GET", "/missing.xml", Reply::withStatus(404));

    create_provider(context_, server_.url("/feed.xml"), "tandrel", "linux-64", "1.0.1.370", "GB", "en",
                    record());
    create_provider(context_, server_.url("/broken.xml"), "", "", "", "", "", record());
    create_provider(context_, server_.url("/missing.xml"), "", "", "", "", "", record());
    create_provider(context_, "http://127.0.0.1:" + std::to_string(testkit::freeLoopbackPort()) + "/", "", "",
                    "", "", "", record());
    // No callback: nothing to report to.
    create_provider(context_, server_.url("/feed.xml"), "", "", "", "", "", provider::Callback());

    // Read without waiting: create_provider reports before it returns, so the outcomes are in the
    // order of the calls.
    const auto seen = outcomes_.values();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].state, provider::Ready);
    ASSERT_TRUE(seen[0].ready);
    EXPECT_EQ(seen[0].ready->advertise("empty"), nullptr);
    EXPECT_EQ(seen[1].state, provider::ReadFailed);
    EXPECT_FALSE(seen[1].ready);
    // The stand-in's 404 page is no feed.
    EXPECT_EQ(seen[2].state, provider::DownloadFailed);
    EXPECT_EQ(seen[3].state, provider::DownloadFailed);
    EXPECT_FALSE(seen[3].ready);
    // Four requests: the feed twice, broken.xml and missing.xml. The load without a callback is
    // therefore still fetched, though it adds no outcome.
    EXPECT_EQ(server_.requests().size(), 4u);
}

TEST_F(ProviderTest, LoadsOnAThreadOfItsOwn)
{
    server_.on("GET", "/feed.xml", Reply::withBody(kFeed));
    const auto caller = std::this_thread::get_id();
    testkit::Recorder<std::thread::id> threads;
    EXPECT_TRUE(provider::get_async(
        context_, server_.url("/feed.xml"), "tandrel", "linux-64", "1.0.1.370", "US", "en",
        [&, recorder = record()](provider::State state, boost::shared_ptr<provider> p)
        {
            // The thread id is stored before the outcome, because the wait below watches outcomes_
            // and at(0) needs the id to be there by then.
            threads.add(std::this_thread::get_id());
            recorder(state, p);
        }));
    ASSERT_TRUE(outcomes_.waitForCount(1, std::chrono::seconds(30)));
    EXPECT_EQ(outcomes_.values()[0].state, provider::Ready);
    EXPECT_NE(threads.values().at(0), caller);
    EXPECT_EQ(server_.lastRequest().path(), "/feed.xml");
}

} // namespace
} // namespace advertisement
} // namespace velquor
