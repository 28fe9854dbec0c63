// The gender and interest feature vectors, block by block, and the
// first-name table they read.

#include <algorithm>
#include <clocale>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/classifier/DataPreparer.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace instagramml
{
namespace
{

using Codes = std::vector<float>;
using instagramcommunity::TargetVariable;

// The range has to lie inside the vector; nothing here checks it, which is why the features
// helpers compare the size first.
Codes slice(const Codes& codes, std::size_t from, std::size_t count)
{
    return Codes(codes.begin() + from, codes.begin() + from + count);
}

// count codes: the first ones 1.0, the rest 0.0.
Codes ones(std::size_t count, std::size_t first)
{
    // Expected values are written this way because a number is coded as one 1.0 for each threshold
    // it meets: ones(9, 3) means that three of nine were reached. first must not exceed count.
    Codes codes(count, 0.0f);
    std::fill(codes.begin(), codes.begin() + first, 1.0f);
    return codes;
}

// Gives the index of a word, from which the tests compute where its codes lie. The binary search
// needs a sorted list, and a missing word is reported as a failure.
std::size_t entry(const std::vector<std::string>& words, const std::string& word)
{
    const auto found = std::lower_bound(words.begin(), words.end(), word);
    EXPECT_TRUE(found != words.end() && *found == word) << word;
    return static_cast<std::size_t>(found - words.begin());
}

UserData::Post post(const std::string& caption, std::int64_t takenAt = 0,
                    const std::string& type = "GraphImage")
{
    UserData::Post p;
    p.caption = caption;
    p.takenAt = takenAt;
    p.typeName = type;
    return p;
}

// Offsets of the gender vector's blocks.
namespace gender
{
// The offsets follow from the block sizes: 7 + 11 = 18, then two blocks of 9 to 36, two of 13 to
// 62. The biography takes 370 + 4 * 585 = 2710 codes and ends at 2772; the captions take 370 + 11
// * 562 = 6552 and end at 9324.
const std::size_t followRatio = 7, captionSize = 18, intervals = 36, bio = 62, captions = 2772, name = 9324;
// Inside a text block: word lengths, fifteen statistics of 24, the counts.
const std::size_t stats = 10, honore = stats + 8 * 24, counts = 370;
} // namespace gender

class GenderFeatures : public ::testing::Test
{
protected:
    GenderFeatures()
    {
        // The rows cover both line endings, a name given twice, a line without a comma and a value
        // that is no number.
        testkit::writeFile(table, "anna,1\r\nsmith,0.2\nanna,0\nnocomma\nzoe,abc\n");
        // Create can give null, so the tests that use the preparer begin by asserting it.
        preparer = DataPreparer::Create(TargetVariable::gender, {{nameToGender, table}});
    }

    Codes features(const UserData& data) const
    {
        const Codes codes = preparer->GetFeaturesVector(data);
        EXPECT_EQ(DataPreparerGender::size, codes.size());
        return codes;
    }

    Codes bioCount(const Codes& codes, const std::string& word) const
    {
        // The cast holds because the preparer was created for the gender target.
        const auto& gender = static_cast<const DataPreparerGender&>(*preparer);
        // Each biography word has four codes, placed by its index in the sorted list after the
        // word lengths and statistics.
        return slice(codes, gender::bio + gender::counts + 4 * entry(gender.BioWords(), word), 4);
    }

    testkit::TempDir folder;
    const std::string table = folder.file("names.csv");
    boost::shared_ptr<DataPreparer> preparer;
};

TEST_F(GenderFeatures, WordListsAsLoaded)
{
    ASSERT_TRUE(preparer);
    const auto& gender = static_cast<const DataPreparerGender&>(*preparer);
    // The list sizes are part of the vector's layout: one word more or less moves the blocks
    // behind it and breaks the offsets above.
    EXPECT_EQ(585u, gender.BioWords().size());
    EXPECT_EQ(562u, gender.CaptionWords().size());
    EXPECT_TRUE(std::is_sorted(gender.BioWords().begin(), gender.BioWords().end()));
    EXPECT_TRUE(std::is_sorted(gender.CaptionWords().begin(), gender.CaptionWords().end()));
    // Samples with spaces, punctuation, phrases and multi-byte characters. entry() does the
    // checking, so its result is not used.
    for (const char* word :
         {" ", ",", "official instagram account", "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xF0\x9F\x8C\x88",
          "7\xEF\xB8\x8F\xE2\x83\xA3", "\"", "inquiries"})
        entry(gender.BioWords(), word);
    for (const char* word : {" ", ",", "ella mila", "link in bio", "walk", "\xE2\x9E\x96"})
        entry(gender.CaptionWords(), word);
}

TEST_F(GenderFeatures, AccountBlocks)
{
    ASSERT_TRUE(preparer);
    UserData none;
    Codes codes = features(none);
    EXPECT_EQ(Codes(7, 0.0f), slice(codes, 0, 7));
    // Mean and median 0 meet only the thresholds at 0.
    EXPECT_EQ(ones(9, 1), slice(codes, gender::captionSize, 9));
    EXPECT_EQ(ones(9, 1), slice(codes, gender::captionSize + 9, 9));
    EXPECT_EQ(ones(13, 1), slice(codes, gender::intervals, 13));
    EXPECT_EQ(ones(13, 1), slice(codes, gender::intervals + 13, 13));
    EXPECT_EQ(ones(11, 6), slice(codes, gender::name, 11)); // no name: 0.5

    UserData one;
    // One post has no neighbour to measure an interval to, so it must give the same codes as no
    // posts.
    one.posts = {post("x", 1000)};
    EXPECT_EQ(slice(codes, gender::intervals, 26), slice(features(one), gender::intervals, 26));

    UserData counted;
    counted.biography = std::string(20, 'b');
    counted.externalUrl = "h";
    counted.followersCount = 100;
    // Anna is listed with 1 and again with 0, and Smith with 0.2. All eleven codes show that the
    // value 1 was taken.
    counted.fullName = "Anna Smith";
    codes = features(counted);
    EXPECT_EQ(ones(5, 3), slice(codes, 0, 5));
    EXPECT_EQ(Codes({1.0f, 1.0f}), slice(codes, 5, 2));
    // With 100 followers and 0 following, the ratio meets all eleven thresholds.
    EXPECT_EQ(ones(11, 11), slice(codes, gender::followRatio, 11));
    EXPECT_EQ(ones(11, 11), slice(codes, gender::name, 11)); // first line wins

    // The initials are passed over and Smith's 0.2 is used, which gives three codes.
    counted.fullName = "J. R. Smith";
    EXPECT_EQ(ones(11, 3), slice(features(counted), gender::name, 11));
    // None of these words is in the table, so the result is the same 0.5 as for an empty name.
    counted.fullName = "a b c";
    EXPECT_EQ(ones(11, 6), slice(features(counted), gender::name, 11));
    // One code means the value 0, not the 0.5 of an unknown name, so a row without a usable number
    // still makes its name a known one.
    counted.fullName = "nocomma zoe";
    EXPECT_EQ(ones(11, 1), slice(features(counted), gender::name, 11));
}

TEST_F(GenderFeatures, PostBlocks)
{
    ASSERT_TRUE(preparer);
    UserData data;
    // Newest first, two and four hours apart, across the 32-bit limit.
    const std::int64_t t = 4294967296LL;
    data.posts = {post(std::string(30, 'x'), t + 3600), post("love it", t - 3600), post("", t - 5 * 3600)};
    const Codes codes = features(data);
    // Lengths 30, 7, 0: mean 12.33, median 7.
    EXPECT_EQ(ones(9, 3), slice(codes, gender::captionSize, 9));
    // The same three lengths give three codes for the mean and two for the median, so the two
    // blocks cannot be mixed up unnoticed.
    EXPECT_EQ(ones(9, 2), slice(codes, gender::captionSize + 9, 9));
    // Intervals 2 and 4 hours: mean and median 3.
    EXPECT_EQ(ones(13, 4), slice(codes, gender::intervals, 13));
    EXPECT_EQ(ones(13, 4), slice(codes, gender::intervals + 13, 13));

    const auto& gender = static_cast<const DataPreparerGender&>(*preparer);
    // The caption counts come in two runs, first seven codes for each word of the whole list, then
    // four for each word. The second run therefore starts 7 * words further on.
    const std::size_t words = gender.CaptionWords().size();
    const std::size_t love = entry(gender.CaptionWords(), "love");
    EXPECT_EQ(ones(7, 1), slice(codes, gender::captions + gender::counts + 7 * love, 7));
    // One caption of three holds "love": 33 %.
    EXPECT_EQ(ones(4, 1), slice(codes, gender::captions + gender::counts + 7 * words + 4 * love, 4));

    // The 64-bit times, as the reader gives them, keep the intervals.
    std::vector<instagram::InstagramElementDescription> read(3);
    // Only the times are filled in, so the comparison is limited to the 26 interval codes.
    for (std::size_t i = 0; i < 3; ++i)
        read[i].takenAt = data.posts[i].takenAt;
    EXPECT_EQ(slice(codes, gender::intervals, 26),
              slice(features(UserData::Build({}, read)), gender::intervals, 26));
}

TEST_F(GenderFeatures, TextBlocks)
{
    ASSERT_TRUE(preparer);
    // Each row gives a biography, a dictionary entry and the four codes expected for it. The rows
    // show the steps: no match gives none, one or two give one code, three give two and eight give
    // all four. Phrases and punctuation are counted like words, and "Love" matches "love".
    const struct
    {
        const char* bio;
        const char* word;
        Codes codes;
    } cases[] = {
        {"love love life", "love", ones(4, 1)},
        {"love love life", "life", ones(4, 1)},
        {"love love life", "follow", ones(4, 0)},
        {"a, b, c, d", ",", ones(4, 2)},
        {"follow me, follow me", "follow me", ones(4, 1)},
        {"1 1 1 1 1 1 1 1", "1", ones(4, 4)},
        {"\xE2\x9C\xA8\xE2\x9C\xA8\xE2\x9C\xA8", "\xE2\x9C\xA8", ones(4, 2)},
        {"Love", "love", ones(4, 1)},
    };
    for (const auto& c : cases)
    {
        UserData data;
        data.biography = c.bio;
        EXPECT_EQ(c.codes, bioCount(features(data), c.word)) << c.bio << " / " << c.word;
    }

    // Honoré's statistic: V1 = V divides by zero (all 1.0); one word is 0/0.
    UserData three;
    // Three different words, each used once, make V1 / V equal to 1 and the divisor 0, so the
    // result is infinite and meets every threshold.
    three.biography = "alpha beta gamma";
    EXPECT_EQ(ones(24, 24), slice(features(three), gender::bio + gender::honore, 24));
    UserData single;
    // With one word the logarithm of the length is 0 too. The 0/0 is not a number, and each
    // comparison with it is false.
    single.biography = "alpha";
    EXPECT_EQ(ones(24, 0), slice(features(single), gender::bio + gender::honore, 24));
    // No words at all: every statistic codes as 0.0, the ratios of 0 too.
    UserData empty;
    // Unlike the caption length and interval blocks, where 0 meets the first threshold, a text
    // block without words stays at 0.0 throughout.
    EXPECT_EQ(Codes(370, 0.0f), slice(features(empty), gender::bio, 370));
    EXPECT_EQ(Codes(6552, 0.0f), slice(features(empty), gender::captions, 6552));
}

TEST_F(GenderFeatures, NameTableLoading)
{
    // In turn: no path, an empty path, a missing file, a key in the wrong case, and a target that
    // has no preparer. Each gives null, while interest below needs no table at all.
    EXPECT_FALSE(DataPreparer::Create(TargetVariable::gender, {}));
    EXPECT_FALSE(DataPreparer::Create(TargetVariable::gender, {{nameToGender, ""}}));
    EXPECT_FALSE(DataPreparer::Create(TargetVariable::gender, {{nameToGender, folder.file("missing")}}));
    EXPECT_FALSE(DataPreparer::Create(TargetVariable::gender, {{"NameToGender", table}}));
    EXPECT_FALSE(DataPreparer::Create(TargetVariable::language, {{nameToGender, table}}));
    EXPECT_TRUE(DataPreparer::Create(TargetVariable::interesting, {}));

    // The value is read the classic way under a locale with a decimal comma.
    const std::string path = folder.file("de.csv");
    // The values carry a leading space, a plus sign and trailing text, and still have to be read
    // as 0.9 and 0.3.
    testkit::writeFile(path, "eva, 0.9\r\nlea,+0.3x\n");
    // Copied into a string because the buffer returned by setlocale may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // If this locale is not installed, the call returns null and changes nothing. The checks still
    // run, and the failure message tells which case it was.
    const bool german = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    const auto loaded = DataPreparer::Create(TargetVariable::gender, {{nameToGender, path}});
    UserData eva;
    eva.fullName = "Eva";
    UserData lea;
    lea.fullName = "Lea";
    ASSERT_TRUE(loaded);
    const Codes evaCodes = loaded->GetFeaturesVector(eva);
    const Codes leaCodes = loaded->GetFeaturesVector(lea);
    // The locale belongs to the whole process, so it is put back before the results are compared
    // and other tests run.
    std::setlocale(LC_ALL, saved.c_str());
    // 0.9 gives ten codes. Reading that stopped at the point, as with a decimal comma, would give
    // the value 0 and a single code.
    EXPECT_EQ(ones(11, 10), slice(evaCodes, gender::name, 11)) << "German locale: " << german;
    EXPECT_EQ(ones(11, 4), slice(leaCodes, gender::name, 11));
}

// Offsets of the interest vector's blocks.
namespace interest
{
// The interval block takes 26 codes, 213 to 239, and the biography 4 * 58 = 232, which puts the
// captions at 471.
const std::size_t types = 54, likesToFollowers = 161, intervals = 213, bio = 239, captions = 471;
} // namespace interest

class InterestFeatures : public ::testing::Test
{
protected:
    Codes features(const UserData& data) const
    {
        const Codes codes = preparer.GetFeaturesVector(data);
        EXPECT_EQ(DataPreparerInteresting::size, codes.size());
        return codes;
    }

    Codes bioCount(const Codes& codes, const std::string& word) const
    {
        // Here the word counts start right at the block's offset, with no word lengths or
        // statistics before them as in the gender vector.
        return slice(codes, interest::bio + 4 * entry(preparer.BioWords(), word), 4);
    }

    DataPreparerInteresting preparer;
};

TEST_F(InterestFeatures, CountersAndPosts)
{
    // These sizes fix the layout: four codes for each of 58 biography words, then 7 * 60 = 420 and
    // 4 * 60 = 240 for the captions.
    EXPECT_EQ(58u, preparer.BioWords().size());
    EXPECT_EQ(60u, preparer.CaptionWords().size());

    UserData none;
    none.isVerified = 1;
    none.followersCount = 600;
    none.followingCount = 5;
    none.mediaCount = 2;
    Codes codes = features(none);
    EXPECT_EQ(Codes({0.0f, 0.0f, 1.0f, 1.0f}), slice(codes, 4, 4));
    EXPECT_EQ(ones(14, 7), slice(codes, 8, 14));
    EXPECT_EQ(ones(10, 1), slice(codes, 22, 10));
    EXPECT_EQ(ones(11, 1), slice(codes, 32, 11));
    EXPECT_EQ(ones(11, 11), slice(codes, 43, 11)); // ratio 120
    // No posts: every post block is 0.0, not the codes of 0.
    EXPECT_EQ(Codes(interest::bio - interest::types, 0.0f),
              slice(codes, interest::types, interest::bio - interest::types));
    // The second caption run, behind the first 420 codes, is empty as well when there are no
    // posts.
    EXPECT_EQ(Codes(240, 0.0f), slice(codes, interest::captions + 420, 240));

    UserData twelve;
    // Three videos, one post of another type and eight images. The other type counts towards the
    // twelve but not as image or video: 8 / 12 is 66.7 % and 3 / 12 is 25 %.
    for (int i = 0; i < 12; ++i)
        twelve.posts.push_back(post("", 0, i < 3 ? "GraphVideo" : i < 4 ? "GraphStory" : "GraphImage"));
    twelve.posts[4].likesCount = 40;
    codes = features(twelve);
    EXPECT_EQ(ones(11, 7), slice(codes, interest::types, 11));      // 66.7 % images
    EXPECT_EQ(ones(11, 3), slice(codes, interest::types + 11, 11)); // 25 % videos
    // A share of 0 % sets no code in this block, unlike the interval block below, where 0 meets a
    // threshold.
    EXPECT_EQ(ones(11, 0), slice(codes, interest::types + 22, 11));
    // Likes to followers with no followers: 40 for one post, 0 for the
    // rest; mean 3.3, median 0.
    EXPECT_EQ(ones(7, 2), slice(codes, interest::likesToFollowers, 7));
    EXPECT_EQ(ones(7, 0), slice(codes, interest::likesToFollowers + 7, 7));
    // Taken times all 0: intervals of 0 hours meet the threshold at 0.
    EXPECT_EQ(ones(13, 1), slice(codes, interest::intervals, 13));
}

TEST_F(InterestFeatures, DictionaryCounts)
{
    // Matching ignores case and punctuation next to a word, and the signs # and @ are counted as
    // entries of their own. Two tags give one code and three give two, the same steps as in the
    // gender vector.
    const struct
    {
        const char* bio;
        const char* word;
        Codes codes;
    } cases[] = {
        {"Shop now, DM for order", "shop", ones(4, 1)},
        {"Shop now, DM for order", "dm", ones(4, 1)},
        {"Shop now, DM for order", "order", ones(4, 1)},
        {"Shop now, DM for order", "love", ones(4, 0)},
        {"#a #b @c", "#", ones(4, 1)},
        {"#a #b @c #d", "#", ones(4, 2)},
        {"#a #b @c", "@", ones(4, 1)},
    };
    for (const auto& c : cases)
    {
        UserData data;
        data.biography = c.bio;
        EXPECT_EQ(c.codes, bioCount(features(data), c.word)) << c.bio << " / " << c.word;
    }
    UserData shop;
    shop.biography = "Shop now, DM for order";
    const Codes codes = features(shop);
    // Shop, dm and order give one code each. Counting over the whole biography block shows that no
    // other entry matched.
    EXPECT_EQ(3, std::count(codes.begin() + interest::bio, codes.begin() + interest::captions, 1.0f));
}

TEST(ClassifierUserData, TakesTwelvePostsAndZeroForAbsentCounts)
{
    instagram::UserDescription user;
    user.fullName = "Anna";
    user.isVerified = true;
    std::vector<instagram::InstagramElementDescription> posts(20);
    // Each caption is its own index, so the last one kept, "11", shows that the first twelve posts
    // are taken in order.
    for (std::size_t i = 0; i < posts.size(); ++i)
        posts[i].caption = std::to_string(i);
    // The value does not fit in 32 bits, so it comes back unchanged only if it is kept as a 64-bit
    // number.
    posts[0].takenAt = 6000000000LL;
    posts[0].likesCount = 7;
    const UserData data = UserData::Build(user, posts);
    EXPECT_EQ("Anna", data.fullName);
    // The counts were never set on the user, and Build turns that into 0.
    EXPECT_EQ(0, data.followersCount);
    EXPECT_EQ(0, data.followingCount);
    EXPECT_EQ(0, data.mediaCount);
    EXPECT_EQ(1, data.isVerified);
    ASSERT_EQ(12u, data.posts.size());
    EXPECT_EQ("11", data.posts.back().caption);
    EXPECT_EQ(6000000000LL, data.posts[0].takenAt);
    EXPECT_EQ(7, data.posts[0].likesCount);
    // The second post had no counts set, so its comments read as 0 too.
    EXPECT_EQ(0, data.posts[1].commentsCount);
}

} // namespace
} // namespace instagramml
} // namespace velquor
