// The feature vectors against an independent reference in Python
// (classifier_reference.py) for a thousand seeded accounts, in the classic
// locale and again after setlocale to German.

#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/classifier/DataPreparer.h>
#include <velquor/testkit/TestUtils.h>

#include "ClassifierModels.h"

namespace velquor
{
namespace instagramml
{
namespace
{

using instagramcommunity::TargetVariable;

// One character per code, so a position in the text is the index of the code. Only exact 0 and 1
// get a digit; anything else, NaN included, becomes '?', which can't match a reference made of
// digits.
std::string bits(const std::vector<float>& codes)
{
    std::string text;
    text.reserve(codes.size());
    for (const float code : codes)
        text.push_back(code == 1.0f ? '1' : code == 0.0f ? '0' : '?');
    return text;
}

// Takes the built UserData, not the raw account, so the reference starts from the same values the
// preparer sees and only the step from data to vector is compared.
nlohmann::json toJson(const UserData& data)
{
    nlohmann::json posts = nlohmann::json::array();
    for (const UserData::Post& post : data.posts)
        posts.push_back({{"typeName", post.typeName},
                         {"caption", post.caption},
                         {"takenAt", post.takenAt},
                         {"commentsCount", post.commentsCount},
                         {"likesCount", post.likesCount}});
    return {{"fullName", data.fullName},
            {"biography", data.biography},
            {"externalUrl", data.externalUrl},
            {"followersCount", data.followersCount},
            {"followingCount", data.followingCount},
            {"mediaCount", data.mediaCount},
            {"isVerified", data.isVerified},
            {"posts", posts}};
}

// The reference runs once, before the locale is touched, and its answers serve for both rounds; a
// difference between rounds can then only come from the C++ side.
TEST(ClassifierReference, VectorsEqualTheIndependentReference)
{
    testkit::TempDir folder("classifier-reference");
    const std::string names = folder.file("names.csv");
    testkit::writeFile(names, test::nameTable());
    std::vector<UserData> accounts;
    // 500 accounts made for each target, and all 1000 go through both preparers, so each one also
    // meets accounts made for the other.
    for (const TargetVariable target : {TargetVariable::gender, TargetVariable::interesting})
        for (const test::SyntheticAccount& account :
             test::syntheticAccounts(target == TargetVariable::gender ? 21 : 22, 500, target))
            accounts.push_back(UserData::Build(account.user, account.posts));
    nlohmann::json list = nlohmann::json::array();
    for (const UserData& data : accounts)
        list.push_back(toJson(data));
    const std::string input = folder.file("accounts.json");
    // dump throws on invalid UTF-8, which is why the account texts have to be built from complete
    // sequences.
    testkit::writeFile(input, list.dump());

    const testkit::CommandResult reference =
        testkit::runCommand({"python3", VELQUOR_CLASSIFIER_REFERENCE, VELQUOR_EMOJI_GENERATOR,
                             VELQUOR_EMOJI_TEST_FILE, VELQUOR_EMOJI_VERSION, names, input},
                            std::chrono::minutes(5));
    ASSERT_EQ(0, reference.exitCode) << reference.err;
    std::vector<std::pair<std::string, std::string>> expected;
    std::istringstream lines(reference.out);
    // Each account gives two words, the gender bits and then the interest bits. Extraction stops
    // at the first incomplete pair.
    for (std::string gender, interest; lines >> gender >> interest;)
        expected.emplace_back(gender, interest);
    // Fatal, because the loops below index expected by account.
    ASSERT_EQ(accounts.size(), expected.size());

    // Copied into a string at once: the buffer setlocale returns may be overwritten by the next
    // call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // German writes decimals with a comma, so a parser that follows the locale would stop at the
    // point in the table's "0.05" and read 0. The C round shows the vectors are right without that
    // influence.
    for (const char* locale : {"C", "de_DE.UTF-8"})
    {
        // On failure setlocale leaves the locale as it was, so going on would test the previous
        // one under the wrong name.
        if (!std::setlocale(LC_ALL, locale))
        {
            ADD_FAILURE() << "no locale " << locale << " (scripts/install-deps generates it)";
            continue;
        }
        // Built under the locale: the name table is read there too.
        const auto gender = DataPreparer::Create(TargetVariable::gender, {{nameToGender, names}});
        const DataPreparerInteresting interest;
        ASSERT_TRUE(gender);
        // Stops the scan once five vectors differ, so a general fault doesn't flood the log. An
        // account can add two, so a count of 4 may still end at 6.
        int differing = 0;
        for (std::size_t i = 0; i < accounts.size() && differing < 5; ++i)
        {
            const std::string g = bits(gender->GetFeaturesVector(accounts[i]));
            const std::string n = bits(interest.GetFeaturesVector(accounts[i]));
            if (g != expected[i].first)
            {
                ++differing;
                ADD_FAILURE() << locale << ": gender vector of account " << i << " differs first at "
                              << std::mismatch(g.begin(), g.end(), expected[i].first.begin()).first -
                                     g.begin();
            }
            if (n != expected[i].second)
            {
                ++differing;
                ADD_FAILURE() << locale << ": interest vector of account " << i << " differs first at "
                              << std::mismatch(n.begin(), n.end(), expected[i].second.begin()).first -
                                     n.begin();
            }
        }
    }
    // The locale belongs to the whole process, so it is put back for tests that run later.
    std::setlocale(LC_ALL, saved.c_str());
}

} // namespace
} // namespace instagramml
} // namespace velquor
