// Classifier provision of the Core against a stand-in of the maker's
// settings server, the factory and the language classifier.

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/classifier/TextWorker.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using instagramml::AccountClassificator;
using Json = nlohmann::json;

// --- the factory and the language classifier ------------------------------------------

std::string language(const std::string& biography, const std::vector<std::string>& captions = {})
{
    // Fills in just the biography and the captions and leaves the other fields at their defaults,
    // so the answer rests on text alone.
    instagram::UserDescription user;
    user.biography = biography;
    std::vector<instagram::InstagramElementDescription> posts(captions.size());
    for (std::size_t i = 0; i < captions.size(); ++i)
        posts[i].caption = captions[i];
    // The file map is empty because this target requires no model files.
    const auto classifier = AccountClassificator::Create(TargetVariable::language, {});
    // The marker text turns a missing classifier into a readable mismatch in the calling test
    // instead of a null dereference.
    if (!classifier)
        return "no classifier";
    const auto result = classifier->Classificate(user, posts);
    // The pair carries the classifier's name first and its answer second. EXPECT is used because
    // ASSERT needs a function that returns void.
    EXPECT_EQ("languageClassificator", result.first);
    return result.second;
}

// Pins the fixed answers of the factory: required version, required file names in order, and null
// from Create when a classifier cannot be had.
TEST(ClassifierFactory, TargetsAndTheirFiles)
{
    EXPECT_EQ(1, AccountClassificator::GetRequiredVersion(TargetVariable::gender));
    EXPECT_EQ(1, AccountClassificator::GetRequiredVersion(TargetVariable::language));
    // The value 3 stands for no handled target: its version is 0 here, and Create gives null for
    // it further down.
    EXPECT_EQ(0, AccountClassificator::GetRequiredVersion(static_cast<TargetVariable>(3)));
    EXPECT_EQ((std::vector<std::string>{"svmGender", "pcaGender", "nameToGender"}),
              AccountClassificator::GetRequiredFilenames(TargetVariable::gender));
    EXPECT_EQ((std::vector<std::string>{"svmInteresting", "pcaInteresting"}),
              AccountClassificator::GetRequiredFilenames(TargetVariable::interesting));
    // An empty list is what lets this target be built without any download, as the Core tests
    // below rely on.
    EXPECT_TRUE(AccountClassificator::GetRequiredFilenames(TargetVariable::language).empty());
    EXPECT_FALSE(AccountClassificator::Create(static_cast<TargetVariable>(3), {}));
    // One of the three required names, with a path that does not exist, ends in a null result and
    // not in an exception that reaches the caller.
    EXPECT_FALSE(AccountClassificator::Create(TargetVariable::gender, {{"svmGender", "/nowhere"}}));
    EXPECT_TRUE(AccountClassificator::Create(TargetVariable::language, {}));
    // The lookup matches the name exactly, including case, and answers an unknown name with an
    // empty path.
    EXPECT_EQ("/a", instagramml::GetPathFor("pcaGender", {{"pcaGender", "/a"}}));
    EXPECT_EQ("", instagramml::GetPathFor("pcaGender", {{"PcaGender", "/a"}}));
    EXPECT_STREQ("Constructor fail", instagramml::ConstructorFail().what());
}

TEST(LanguageClassifier, DetectsOnlyWhatItCanTrust)
{
    EXPECT_EQ("undefined", language(""));
    // Tags, a mention and an emoji are not taken as evidence of a language, although the tags hold
    // English words.
    EXPECT_EQ("undefined", language("#travel #sunset @anna \xF0\x9F\x98\x80"));
    // Two letters are too little text, so the answer is undefined and not a guess.
    EXPECT_EQ("undefined", language("ok"));
    // Biography and captions are given together, and the empty first caption must not spoil the
    // result.
    EXPECT_EQ("en",
              language("I love walking along the river with my dog every morning before work",
                       {"", "The weather was beautiful and we had a wonderful picnic in the park #sun"}));
    // The text is spelled as UTF-8 byte escapes, so the test does not depend on the encoding of
    // the source file.
    EXPECT_EQ("ru",
              language("\xD0\xAF \xD0\xBB\xD1\x8E\xD0\xB1\xD0\xBB\xD1\x8E \xD0\xB3\xD1\x83\xD0\xBB\xD1\x8F"
                       "\xD1\x82\xD1\x8C \xD0\xBF\xD0\xBE \xD0\xB3\xD0\xBE\xD1\x80\xD0\xBE\xD0\xB4\xD1\x83 "
                       "\xD0\xB2\xD0\xB5\xD1\x87\xD0\xB5\xD1\x80\xD0\xBE\xD0\xBC \xD0\xB8 \xD1\x84\xD0\xBE"
                       "\xD1\x82\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD1\x84\xD0\xB8\xD1\x80\xD0\xBE\xD0\xB2"
                       "\xD0\xB0\xD1\x82\xD1\x8C \xD0\xBB\xD1\x8E\xD0\xB4\xD0\xB5\xD0\xB9"));
}

TEST(LanguageClassifier, CleanTextDropsTagsMentionsAndEmoji)
{
    const instagramml::TextWorker worker;
    // The first and fifth rows hold a tag or mention that is the beginning of another (#sun and
    // #sunset, @ann and @anna), so removing the shorter one must not leave a rest such as "set".
    // Where a removal would leave two spaces together, one stays: "hi @anna and @ann" gives "hi
    // and ". Text with nothing to remove keeps its double space, and the ends are not trimmed.
    const std::pair<std::string, std::string> cases[] = {
        {"#sun #sunset view", " view"},
        {"#tag", ""},
        {"", ""},
        {"no  tags here ", "no  tags here "},
        {"hi @anna and @ann", "hi and "},
        {"good \xF0\x9F\x98\x80\xF0\x9F\x98\x80 day", "good day"},
        {"\xF0\x9F\x98\x80", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, worker.CleanText(c.first)) << c.first;
    // The list form keeps one entry for each input, so a caption that is cleaned to nothing stays
    // as an empty string and the positions do not shift.
    EXPECT_EQ((std::vector<std::string>{" view", ""}),
              worker.CleanText(std::vector<std::string>{"#a view", "#b"}));
}

// --- provision on the Core -----------------------------------------------------------

class ClassificatorsTest : public ::testing::Test
{
protected:
    ClassificatorsTest()
    {
        // Set in the constructor, so the testkit's certificate authority is in place before a test
        // body gives the Core an address to fetch from.
        core()->getHttpContext().connectionSettings()->caFile =
            testkit::TestCertificates::instance().caFile();
    }

    const boost::shared_ptr<Core>& core() { return fixture.core; }

    // Serves the list with every model file of gender and interest.
    void serveModels()
    {
        Json files = Json::array();
        for (const char* name :
             {"svmGender", "pcaGender", "nameToGender", "svmInteresting", "pcaInteresting"})
        {
            // The list and the address use the versioned name, svmGenderV1 for svmGender, while
            // the Core stores the file under the plain name.
            const std::string versioned = std::string(name) + "V1";
            // The body is plain text and no trained model, so the download succeeds and building
            // the classifier from it fails.
            server.on("GET", "/m/" + versioned, testkit::Reply::withBody("model"));
            files.push_back({{"filename", versioned},
                             {"url", server.url("/m/" + versioned)},
                             {"version", 1},
                             {"checksum", "5"}});
        }
        server.on("GET", "/app/settings/tandrel-classificators.json",
                  testkit::Reply::withBody(Json{{"available_files", files}}.dump()));
        // Given last, when the list and the files it names are already being served.
        core()->setSettingsFileForClassificatorsUrl(server.url("/app/settings/tandrel-classificators.json"));
    }

    std::vector<std::string> startLines() const
    {
        // Collects the target names in the order in which the log shows their creation being
        // started.
        std::vector<std::string> targets;
        std::istringstream lines(fixture.logText());
        const std::string marker = "createClassificator: start creating ";
        for (std::string line; std::getline(lines, line);)
        {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos)
                targets.push_back(
                    line.substr(at + marker.size(), line.find(' ', at + marker.size()) - at - marker.size()));
        }
        return targets;
    }

    int nullLines(const std::string& target) const
    {
        // This line proves that Create ran and failed; a null from getAccountClassificator could
        // also mean that the work is still under way.
        return fixture.logCount(
            "createClassificator: AccountClassificator::Create return nullptr for target variable " + target);
    }

    test::CoreFixture fixture;
    testkit::LoopbackServer server{testkit::ServerOptions{true}};
};

TEST_F(ClassificatorsTest, SwitchingOnProvidesTheThreeTargets)
{
    serveModels();
    // Held on the engine main thread: nothing can be built yet.
    testkit::Gate release;
    // The job holds a reference to the gate and blocks until it is opened. The checks before
    // release.open() are therefore EXPECT, which do not leave the test while the job still waits.
    core()->runAsync([&release] { release.wait(); });
    core()->setClassificationEnable(true);
    EXPECT_TRUE(core()->getClassificationEnable());
    // The three start lines are logged before setClassificationEnable returns, even with the main
    // thread held. The log uses its own target names.
    EXPECT_EQ((std::vector<std::string>{"isInteresting", "whatGender", "whatLanguage"}), startLines());
    EXPECT_FALSE(core()->getAccountClassificator(TargetVariable::language));
    release.open();

    ASSERT_TRUE(testkit::eventually(
        [&] { return core()->getAccountClassificator(TargetVariable::language) != nullptr; }));
    // Waited for separately, because the classifier being available does not say that its log line
    // is already written.
    EXPECT_TRUE(testkit::eventually(
        [&]
        {
            return fixture.logCount("createClassificator: creating whatLanguage classificator has been "
                                    "finished successfully") == 1;
        }));
    // Gender and interest get their files, which are no models: no
    // classifier, and nothing thrown out of the pool thread.
    ASSERT_TRUE(
        testkit::eventually([&] { return nullLines("whatGender") == 1 && nullLines("isInteresting") == 1; }));
    // Null is the final state here, since the log lines above show that both attempts are over.
    EXPECT_FALSE(core()->getAccountClassificator(TargetVariable::gender));
    EXPECT_FALSE(core()->getAccountClassificator(TargetVariable::interesting));
    // Gender and interest each fetch the list, then three and two files: 2 + 3 + 2 = 7. Language
    // asks for nothing.
    EXPECT_EQ(7u, server.requests().size()); // two lists, five files
    EXPECT_TRUE(std::filesystem::exists(fixture.dataPath + "/classification/nameToGender"));

    // Off keeps what was built.
    const auto built = core()->getAccountClassificator(TargetVariable::language);
    core()->setClassificationEnable(false);
    EXPECT_FALSE(core()->getClassificationEnable());
    EXPECT_EQ(built, core()->getAccountClassificator(TargetVariable::language));

    // On again: the missing targets are tried again from the recorded files,
    // the built one is left alone.
    server.clearRequests();
    // The requests were cleared just before, so the count below belongs to this second switch
    // alone.
    core()->setClassificationEnable(true);
    // The log is cumulative: three lines from the first switch and three from this one, language
    // included.
    EXPECT_EQ(6u, startLines().size());
    ASSERT_TRUE(
        testkit::eventually([&] { return nullLines("whatGender") == 2 && nullLines("isInteresting") == 2; }));
    // Checked after both repeated attempts have failed, so a download made for them would already
    // show.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(built, core()->getAccountClassificator(TargetVariable::language));
    // The text names no target, so the single match also shows that language was not built a
    // second time.
    EXPECT_EQ(1, fixture.logCount("has been finished successfully"));
}

TEST_F(ClassificatorsTest, WithoutAListAddressOnlyLanguageIsBuilt)
{
    // No list address has been set, which stops the targets that need files and leaves language
    // unaffected.
    core()->setClassificationEnable(true);
    ASSERT_TRUE(testkit::eventually(
        [&] { return core()->getAccountClassificator(TargetVariable::language) != nullptr; }));
    // One line each for gender and interest. Both give up before Create is called, hence no null
    // line for gender below.
    EXPECT_EQ(2, fixture.logCount("settingsFileUrl is empty."));
    EXPECT_EQ(0, nullLines("whatGender"));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
