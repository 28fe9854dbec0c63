// The PCA and SVM classifiers: loading the model files (the old layout and
// OpenCV's own), what makes a file unusable, and predictions against a numpy
// reference that reads the files itself.

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/classifier/AccountSvmClassificator.h>
#include <velquor/testkit/TestUtils.h>

#include "ClassifierModels.h"

namespace velquor
{
namespace instagramml
{
namespace
{

using instagramcommunity::TargetVariable;
using test::Storage;
using Settings = std::map<std::string, std::string>;

// The reference's decision value and label for each vector: numpy, reading
// the model files on its own (classifier_predict_reference.py).
struct Reference
{
    // Its distance from zero tells the tests whether the label can be compared: values within 1e-3
    // of the boundary are skipped.
    double decision;
    int label;
};

// Writes one line of codes per vector, runs the script over them and returns one answer per vector
// in the same order. Problems are reported with EXPECT because the fatal ASSERT macros can't be
// used in a function that returns a value.
std::vector<Reference> reference(const std::string& svmPath, const std::string& pcaPath,
                                 const std::vector<std::vector<float>>& vectors,
                                 const testkit::TempDir& folder)
{
    // Shortest round-trip text: a thousand vectors of 9,335 codes are a
    // lot of text to make and for numpy to read.
    std::string text;
    // to_chars writes no terminating NUL, so the text is appended as the range up to the pointer
    // it returns. Unlike stream output, it also ignores the locale.
    char number[32];
    for (const std::vector<float>& codes : vectors)
    {
        for (std::size_t i = 0; i < codes.size(); ++i)
        {
            if (i)
                text += ' ';
            text.append(number, std::to_chars(number, number + sizeof number, codes[i]).ptr);
        }
        text += '\n';
    }
    // One file per model: references of several models run at once.
    const std::string input =
        folder.file("reference-vectors-" + std::filesystem::path(svmPath).filename().string() + ".txt");
    testkit::writeFile(input, text);
    const testkit::CommandResult run =
        testkit::runCommand({VELQUOR_DEBIAN_PYTHON, VELQUOR_PREDICTION_REFERENCE, svmPath, pcaPath, input},
                            std::chrono::minutes(2));
    EXPECT_EQ(0, run.exitCode) << run.err;
    std::vector<Reference> answers;
    std::istringstream lines(run.out);
    // Reads "decision label" pairs until one fails to parse; a traceback or cut output therefore
    // ends the list early and shows up in the size check.
    for (Reference answer{}; lines >> answer.decision >> answer.label;)
        answers.push_back(answer);
    EXPECT_EQ(vectors.size(), answers.size());
    // Pads a short list so callers can index it by vector. A padded decision of 0 falls in the
    // skipped band around the boundary, so a failed run is not reported again as a thousand wrong
    // labels.
    answers.resize(vectors.size(), Reference{0.0, 0});
    return answers;
}

// Codes of 0 or 1, the values real feature vectors hold. They come from raw generator output and
// no distribution, so a seed gives the same rows with any standard library.
std::vector<std::vector<float>> randomCodes(std::size_t count, std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<float>> rows(count, std::vector<float>(length));
    for (auto& row : rows)
        for (float& code : row)
            code = static_cast<float>(random() % 2);
    return rows;
}

// Training is slow enough to do once per suite, so the models sit in static members that all tests
// read and none may change. A test that needs other settings copies the map and edits the copy.
class ClassifierModels : public ::testing::Test
{
protected:
    // The suite derived from this fixture inherits this function, so it runs once more there,
    // after the first suite's teardown, and fills the same static pointers again.
    static void SetUpTestSuite()
    {
        folder = new testkit::TempDir("classifier-models");
        genderSettings =
            new Settings(test::trainModels(TargetVariable::gender, folder->path(), Storage::xml));
        interestSettings =
            new Settings(test::trainModels(TargetVariable::interesting, folder->path(), Storage::yaml));
    }
    static void TearDownTestSuite()
    {
        delete genderSettings;
        delete interestSettings;
        delete folder;
    }

    // Returns the path it wrote, so a settings entry can create its file in place.
    std::string file(const std::string& name, const std::string& content) const
    {
        const std::string path = folder->file(name);
        testkit::writeFile(path, content);
        return path;
    }

    // Pointers, not objects, so that construction waits for the suite's setup and doesn't happen
    // during static initialisation.
    static testkit::TempDir* folder;
    static Settings* genderSettings;
    static Settings* interestSettings;
};

testkit::TempDir* ClassifierModels::folder = nullptr;
Settings* ClassifierModels::genderSettings = nullptr;
Settings* ClassifierModels::interestSettings = nullptr;

// Each case changes settings in one respect and states whether the factory should return a
// classifier. The cases that do build use the same undamaged files as the damaged ones, which
// shows that those files are usable before they are edited.
TEST_F(ClassifierModels, UnusableFilesGiveNoClassifier)
{
    const std::string legacy = test::legacySvm(Storage::xml);
    const std::string legacyText = testkit::readFile(legacy);
    // Three components match the three inputs of the old machine, and 1131 columns match the
    // interest vector. The next file differs by a single column, 1130, so that its length is all
    // that is wrong with it.
    const std::string pca3 = folder->file("pca3.yml");
    test::writePca(pca3, 3, 1131, 1);
    const std::string pcaShort = folder->file("pca3short.xml");
    test::writePca(pcaShort, 3, 1130, 2);
    const std::string pca40 = folder->file("pca40.yml");
    test::writePca(pca40, 40, 1131, 3);
    // A machine of 39 inputs beside 40 components.
    const std::string svm39 = folder->file("svm39.yml");
    {
        // The values don't matter, only the 39 columns, which become the machine's input count.
        // The alternating labels give training the two classes it needs.
        cv::Mat samples(8, 39, CV_32F);
        cv::randu(samples, -1.0, 1.0);
        const cv::Mat labels = (cv::Mat_<int>(8, 1) << 0, 1, 0, 1, 0, 1, 0, 1);
        const auto svm = cv::ml::SVM::create();
        svm->setKernel(cv::ml::SVM::LINEAR);
        svm->train(samples, cv::ml::ROW_SAMPLE, labels);
        svm->save(svm39);
    }
    std::string noVectors = legacyText;
    // Search text and replacement are both 11 characters, so only the digit changes. If the text
    // is not found, replace throws out_of_range, so a changed fixture can't slip through unedited.
    noVectors.replace(noVectors.find("<sv_total>2"), 11, "<sv_total>0");
    // OpenCV reads these two, and its prediction then divides by zero or
    // reads past the support vectors.
    std::string noClasses = legacyText;
    // erase takes a length, hence the difference of the two positions: everything from class_count
    // up to sv_total goes, and sv_total stays.
    noClasses.erase(noClasses.find("  <class_count>"),
                    noClasses.find("  <sv_total>") - noClasses.find("  <class_count>"));
    std::string farIndex = legacyText;
    // The machine has two support vectors, so the valid indices are 0 and 1; 5 points past them.
    farIndex.replace(farIndex.find("0 1</index>"), 11, "0 5</index>");
    const std::string pcaText = testkit::readFile(pca3);
    // writePca writes e_values last, so cutting there leaves mean and e_vectors whole.
    std::string noValues = pcaText.substr(0, pcaText.find("e_values"));
    // What the fuzzer found crashing OpenCV's XML reader: NUL bytes in an
    // attribute.
    const std::string pca3Xml = folder->file("pca3.xml");
    test::writePca(pca3Xml, 3, 1131, 7);
    std::string nulAttribute = testkit::readFile(pca3Xml);
    // The eight skipped characters are "type_id=" itself, so the replaced one is the attribute's
    // opening quote. The NUL run is built by count, since a string literal would end at its first
    // NUL.
    nulAttribute.replace(nulAttribute.find("type_id=") + 8, 1, std::string(40, '\0'));
    // What the fuzzer found eating all memory: a count OpenCV cannot read
    // as a number, and one the file could never hold.
    std::string garbledCount = legacyText;
    garbledCount.replace(garbledCount.find("<sv_count>2"), 11, "<sv_count>\xe8\xcd\xf5");
    std::string hugeCount = testkit::readFile(test::legacySvm(Storage::yaml));
    // Claims two billion support vectors in a file that holds two, a number that parses well and
    // can only be refused by comparing it with what the file contains.
    hugeCount.replace(hugeCount.find("sv_count: 2"), 11, "sv_count: 2000000000");
    std::string twoMeans = pcaText;
    // mean is written first and is the only matrix with one row, so this edits its header. The
    // data below it stays as it was.
    twoMeans.replace(twoMeans.find("rows: 1\n"), 8, "rows: 2\n");
    const Settings interest = *interestSettings;
    // Takes the map by value, so each case gets its own copy and the shared settings keep their
    // paths.
    const auto with = [](Settings settings, const std::string& key, const std::string& value)
    {
        settings[key] = value;
        return settings;
    };

    // built is true only where a classifier must come out; in every other case the factory has to
    // return null, not throw, or the loop would end there.
    const struct
    {
        const char* name;
        TargetVariable target;
        Settings settings;
        bool built;
    } cases[] = {
        {"old layout, XML",
         TargetVariable::interesting,
         {{svmInteresting, legacy}, {pcaInteresting, pca3}},
         true},
        {"old layout, YAML",
         TargetVariable::interesting,
         {{svmInteresting, test::legacySvm(Storage::yaml)}, {pcaInteresting, pca3}},
         true},
        {"trained", TargetVariable::interesting, interest, true},
        {"no paths", TargetVariable::interesting, {}, false},
        {"empty path", TargetVariable::interesting, with(interest, pcaInteresting, ""), false},
        {"only the machine", TargetVariable::interesting, {{svmInteresting, legacy}}, false},
        {"the other target's keys",
         TargetVariable::interesting,
         {{svmGender, legacy}, {pcaGender, pca3}},
         false},
        {"missing machine", TargetVariable::interesting, with(interest, svmInteresting, folder->file("none")),
         false},
        {"machine is a folder", TargetVariable::interesting, with(interest, svmInteresting, folder->path()),
         false},
        {"40 components, 39 inputs",
         TargetVariable::interesting,
         {{svmInteresting, svm39}, {pcaInteresting, pca40}},
         false},
        {"D - 1 columns",
         TargetVariable::interesting,
         {{svmInteresting, legacy}, {pcaInteresting, pcaShort}},
         false},
        {"gender length on interest", TargetVariable::interesting,
         with(interest, pcaInteresting, genderSettings->at(pcaGender)), false},
        {"cut machine",
         TargetVariable::interesting,
         {{svmInteresting, file("cut.xml", legacyText.substr(0, legacyText.size() / 2))},
          {pcaInteresting, pca3}},
         false},
        {"garbled count in the machine",
         TargetVariable::interesting,
         {{svmInteresting, file("garbled.xml", garbledCount)}, {pcaInteresting, pca3}},
         false},
        {"count past the file's size",
         TargetVariable::interesting,
         {{svmInteresting, file("huge.yml", hugeCount)}, {pcaInteresting, pca3}},
         false},
        {"NUL bytes in the projection", TargetVariable::interesting,
         with(interest, pcaInteresting, file("nul.xml", nulAttribute)), false},
        {"cut projection", TargetVariable::interesting,
         with(interest, pcaInteresting, file("cut.yml", pcaText.substr(0, pcaText.size() / 2))), false},
        {"no support vector",
         TargetVariable::interesting,
         {{svmInteresting, file("novectors.xml", noVectors)}, {pcaInteresting, pca3}},
         false},
        {"classifier without classes",
         TargetVariable::interesting,
         {{svmInteresting, file("noclasses.xml", noClasses)}, {pcaInteresting, pca3}},
         false},
        {"support vector past the end",
         TargetVariable::interesting,
         {{svmInteresting, file("farindex.xml", farIndex)}, {pcaInteresting, pca3}},
         false},
        {"no eigenvalues",
         TargetVariable::interesting,
         {{svmInteresting, legacy}, {pcaInteresting, file("novalues.yml", noValues)}},
         false},
        {"two mean rows",
         TargetVariable::interesting,
         {{svmInteresting, legacy}, {pcaInteresting, file("twomeans.yml", twoMeans)}},
         false},
        {"garbled machine", TargetVariable::interesting,
         with(interest, svmInteresting, file("garbled", "model")), false},
        {"garbled projection", TargetVariable::interesting,
         with(interest, pcaInteresting,
              file("garbled.xml", "<?xml version=\"1.0\"?>\n<opencv_storage><mean>")),
         false},
        {"gender trained", TargetVariable::gender, *genderSettings, true},
        {"gender without name table", TargetVariable::gender, with(*genderSettings, nameToGender, ""), false},
        {"gender, missing name table", TargetVariable::gender,
         with(*genderSettings, nameToGender, folder->file("none")), false},
        {"target 3", static_cast<TargetVariable>(3), *genderSettings, false},
    };
    for (const auto& c : cases)
    {
        ::testing::internal::CaptureStderr();
        const auto classifier = AccountClassificator::Create(c.target, c.settings);
        // GoogleTest allows one stderr capture at a time, so the text is fetched in each round
        // even though only some cases look at it.
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.built, classifier != nullptr) << c.name;
        // Picked by case name: the cases called "missing" must also stay silent, because a file
        // that isn't there is an ordinary state. Renaming such a case drops this check.
        if (std::string(c.name).find("missing") != std::string::npos)
        {
            EXPECT_EQ("", errors) << c.name;
        }
    }
}

// Downloaded model files nested deeper than any real one: OpenCV's readers
// would recurse once per level.
class ClassifierModelDeepNesting : public ClassifierModels
{
};

TEST_F(ClassifierModelDeepNesting, ModelsDeeperThanTheBoundGiveNoClassifier)
{
    // Far beyond the few levels of a real model, and enough to exhaust the stack of a reader that
    // recurses per level.
    const int levels = 100000;
    const auto repeat = [](const char* piece, int times)
    {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    std::string xml = testkit::readFile(genderSettings->at(svmGender));
    // Goes in just before the root's closing tag, and every opened element is closed, so the
    // document stays well formed and the machine ahead of it is unchanged. Depth is the only thing
    // wrong.
    xml.insert(xml.rfind("</opencv_storage>"), repeat("<x>", levels) + repeat("</x>", levels));
    // Appended as one more top-level key after a complete machine, with brackets balanced, so
    // again only the depth differs.
    const std::string yaml = testkit::readFile(interestSettings->at(svmInteresting)) +
                             "deep: " + repeat("[", levels) + repeat("]", levels) + "\n";
    const std::string json = "{ \"mean\": " + repeat("[", levels) + repeat("]", levels) + " }";
    // Each "- " opens another sequence inside the previous one, so a single line nests 100000
    // levels without any bracket. A bound that counts only brackets would miss it.
    const std::string yamlDashes = "%YAML:1.0\n---\nmean:\n" + repeat("- ", levels) + "1\n";
    const struct
    {
        const char* name;
        TargetVariable target;
        const char* key;
        std::string content;
    } cases[] = {
        {"XML machine", TargetVariable::gender, svmGender, xml},
        {"YAML machine", TargetVariable::interesting, svmInteresting, yaml},
        {"JSON projection", TargetVariable::interesting, pcaInteresting, json},
        {"YAML dashes projection", TargetVariable::interesting, pcaInteresting, yamlDashes},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Settings settings = c.target == TargetVariable::gender ? *genderSettings : *interestSettings;
        // The untouched settings must build first; otherwise the null expected below could have
        // some other cause.
        ASSERT_NE(AccountClassificator::Create(c.target, settings), nullptr);
        // Written inside the loop because both projection cases use the same key and therefore the
        // same file name; each is loaded before the next one is written.
        settings[c.key] = file(std::string("deep-") + c.key, c.content);
        EXPECT_EQ(AccountClassificator::Create(c.target, settings), nullptr);
    }
}

// Both old-layout files and the trained models against the reference, for
// a thousand vectors each.
TEST_F(ClassifierModels, PredictionsMatchTheReference)
{
    // Three components for the old machines; the trained models bring their own projections of 16.
    const std::string pca3 = folder->file("pca3-predict.xml");
    test::writePca(pca3, 3, 1131, 7);
    // low is the label counted in the first slot of the tally below, and length is the number of
    // codes the model expects: 1131 for interest, 9335 for gender.
    struct Model
    {
        std::string name, svm, pca;
        int low, high;
        std::size_t length;
    };
    const Model models[] = {
        {"old XML", test::legacySvm(Storage::xml), pca3, -1, 1, 1131},
        {"old YAML", test::legacySvm(Storage::yaml), pca3, -1, 1, 1131},
        {"interest", interestSettings->at(svmInteresting), interestSettings->at(pcaInteresting), 0, 1, 1131},
        {"gender", genderSettings->at(svmGender), genderSettings->at(pcaGender), 0, 1, 9335},
    };
    // The reference's start and reading dominate: all four run at once.
    std::vector<std::vector<std::vector<float>>> codes;
    for (const Model& model : models)
        codes.push_back(randomCodes(1000, model.length, 99));
    // Declared after models and codes on purpose: futures from std::async wait in their
    // destructor, so if an ASSERT leaves the test early, the running tasks finish before the data
    // they refer to is destroyed.
    std::vector<std::future<std::vector<Reference>>> references;
    for (std::size_t m = 0; m < std::size(models); ++m)
        references.push_back(
            std::async(std::launch::async,
                       [&, m] { return reference(models[m].svm, models[m].pca, codes[m], *folder); }));
    for (std::size_t m = 0; m < std::size(models); ++m)
    {
        const Model& model = models[m];
        const SupportVectorMachinePredictor predictor(model.svm, model.pca, model.length);
        const std::vector<std::vector<float>>& vectors = codes[m];
        const std::vector<Reference> expected = references[m].get();
        int compared = 0;
        int labels[2] = {0, 0};
        for (std::size_t i = 0; i < vectors.size(); ++i)
        {
            // Single-precision rounding may tip a vector right on the boundary.
            if (std::fabs(expected[i].decision) < 1e-3)
                continue;
            // Counted after the skip, so the check below sees how many vectors were really tested.
            ++compared;
            ++labels[expected[i].label == model.low ? 0 : 1];
            // Fatal, so a broken predictor gives one message and not up to a thousand. Exact
            // comparison is fine here, since labels are small whole numbers.
            ASSERT_EQ(static_cast<float>(expected[i].label), predictor.Predict(vectors[i])) << model.name;
        }
        // At most 9 of 1000 may sit on the boundary. This also fails when the reference gave no
        // answers, since padded decisions of 0 are all skipped and compared stays 0.
        EXPECT_GT(compared, 990) << model.name;
        // rfind from position 0 is a prefix test, which selects the two old-layout models. Without
        // both labels seen, a predictor with a constant answer could pass; the trained models are
        // not held to this.
        if (model.name.rfind("old", 0) == 0)
        {
            EXPECT_TRUE(labels[0] > 0 && labels[1] > 0) << model.name << ": both labels seen";
        }
        // A vector one code short must give NaN, which can't be mistaken for a label.
        EXPECT_TRUE(std::isnan(predictor.Predict(std::vector<float>(model.length - 1, 0.0f))));
    }
}

TEST_F(ClassifierModels, ClassifiesAccountsAsTheReferenceDoes)
{
    const auto gender = AccountClassificator::Create(TargetVariable::gender, *genderSettings);
    const auto interest = AccountClassificator::Create(TargetVariable::interesting, *interestSettings);
    ASSERT_TRUE(gender && interest);
    // Uses the classifier's own settings, so both read the same name table and the reference gets
    // the vectors the classifier works out internally.
    const auto genderFeatures = DataPreparer::Create(TargetVariable::gender, *genderSettings);
    const DataPreparerInteresting interestFeatures;
    // Seed 5 is not one of the training seeds, so the models haven't seen these accounts. Both
    // models classify the same list, and for gender only agreement with the reference is checked,
    // not whether the answer is right.
    const auto accounts = test::syntheticAccounts(5, 60, TargetVariable::interesting);
    std::vector<std::vector<float>> genderVectors, interestVectors;
    for (const test::SyntheticAccount& account : accounts)
    {
        const UserData data = UserData::Build(account.user, account.posts);
        genderVectors.push_back(genderFeatures->GetFeaturesVector(data));
        interestVectors.push_back(interestFeatures.GetFeaturesVector(data));
    }
    // Runs beside the interest reference below. genderVectors is complete by now and stays
    // untouched until the result is fetched.
    auto genderReference =
        std::async(std::launch::async,
                   [&] {
                       return reference(genderSettings->at(svmGender), genderSettings->at(pcaGender),
                                        genderVectors, *folder);
                   });
    const std::vector<Reference> interestExpected = reference(
        interestSettings->at(svmInteresting), interestSettings->at(pcaInteresting), interestVectors, *folder);
    const std::vector<Reference> genderExpected = genderReference.get();

    int agreeing = 0;
    for (std::size_t n = 0; n < accounts.size(); ++n)
    {
        const test::SyntheticAccount& account = accounts[n];
        const auto g = gender->Classificate(account.user, account.posts);
        const auto i = interest->Classificate(account.user, account.posts);
        EXPECT_EQ("svmClassificator", g.first);
        // The same skip as for random vectors: near the boundary, rounding may decide the label.
        // Elsewhere the classifier's text must be the plain whole number, "0" or "1".
        if (std::fabs(genderExpected[n].decision) > 1e-3)
        {
            EXPECT_EQ(std::to_string(genderExpected[n].label), g.second);
        }
        if (std::fabs(interestExpected[n].decision) > 1e-3)
        {
            EXPECT_EQ(std::to_string(interestExpected[n].label), i.second);
        }
        // Compares with the label the account was made with, so this measures the trained model
        // itself, while the checks above only compare two ways of evaluating it.
        agreeing += i.second == std::to_string(account.label) ? 1 : 0;
    }
    // The interest accounts are separable by their follower counts.
    EXPECT_GT(agreeing, 45);

    // One classifier serves several threads at once.
    std::vector<std::string> serial;
    // The single-threaded answers are the yardstick for the threads below.
    for (const auto& account : accounts)
        serial.push_back(gender->Classificate(account.user, account.posts).second);
    // Sized up front, so each thread appends to a vector of its own that doesn't move, and the
    // results need no lock. Only the classifier is shared.
    std::vector<std::vector<std::string>> parallel(4);
    std::vector<std::thread> threads;
    for (auto& results : parallel)
        threads.emplace_back(
            [&]
            {
                for (const auto& account : accounts)
                    results.push_back(gender->Classificate(account.user, account.posts).second);
            });
    // All threads must be joined before the results are read, and a thread still joinable when
    // destroyed would end the program.
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& results : parallel)
        EXPECT_EQ(serial, results);
}

// A projection that reads only "biography of 5 bytes or more": the old
// machine then answers -1 for such accounts and 1 for the others.
TEST_F(ClassifierModels, NegativeLabelIsWrittenAsMinusOne)
{
    const std::string pca = folder->file("pick-bio.yml");
    {
        // With a zero mean and a single 1 at row 0, column 0, an account projects to (code 0, 0,
        // 0). The three rows match the old machine's inputs. The matrices are doubles here, while
        // writePca stores floats.
        cv::Mat vectors = cv::Mat::zeros(3, 1131, CV_64F);
        vectors.at<double>(0, 0) = 1.0;
        cv::FileStorage storage(pca, cv::FileStorage::WRITE);
        storage << "mean" << cv::Mat::zeros(1, 1131, CV_64F) << "e_vectors" << vectors << "e_values"
                << cv::Mat::ones(3, 1, CV_64F);
    }
    const auto classifier = AccountClassificator::Create(
        TargetVariable::interesting,
        {{svmInteresting, test::legacySvm(Storage::yaml)}, {pcaInteresting, pca}});
    ASSERT_TRUE(classifier);
    instagram::UserDescription user;
    // 11 bytes, so code 0 is set and the machine sees (1, 0, 0), which it labels -1. The empty
    // text further down gives (0, 0, 0) and label 1.
    user.biography = "hello world";
    EXPECT_EQ(std::make_pair(std::string("svmClassificator"), std::string("-1")),
              classifier->Classificate(user, {}));
    user.biography = "";
    EXPECT_EQ("1", classifier->Classificate(user, {}).second);
}

} // namespace
} // namespace instagramml
} // namespace velquor
