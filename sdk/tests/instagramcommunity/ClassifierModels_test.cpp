// The PCA and SVM classifiers: loading the model files (the old layout and
// OpenCV's own), what makes a file unusable, and predictions against a
// reference computed here in double precision.

#include <cmath>
#include <fstream>
#include <random>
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

// The machine as a reference reads it: linear decision functions of one
// pair of classes.
struct ReferenceMachine
{
    cv::Mat mean, vectors;     // the projection, as doubles
    cv::Mat supportVectors;    // rows, as doubles
    std::vector<double> alpha; // per support vector
    double rho = 0;
    int labels[2] = {0, 1}; // ascending, as the machine keeps them

    // The decision value; the label is labels[0] above 0, else labels[1].
    double decision(const std::vector<float>& features) const
    {
        std::vector<double> projected(static_cast<std::size_t>(vectors.rows), 0.0);
        for (int k = 0; k < vectors.rows; ++k)
            for (int j = 0; j < vectors.cols; ++j)
                projected[k] += (features[j] - mean.at<double>(0, j)) * vectors.at<double>(k, j);
        double sum = -rho;
        for (int i = 0; i < supportVectors.rows; ++i)
        {
            double dot = 0;
            for (int k = 0; k < supportVectors.cols; ++k)
                dot += supportVectors.at<double>(i, k) * projected[k];
            sum += alpha[i] * dot;
        }
        return sum;
    }
    int label(double decision) const { return decision > 0 ? labels[0] : labels[1]; }
};

ReferenceMachine reference(const std::string& svmPath, const std::string& pcaPath, int low, int high)
{
    ReferenceMachine machine;
    cv::FileStorage pca(pcaPath, cv::FileStorage::READ);
    pca["mean"].mat().convertTo(machine.mean, CV_64F);
    pca["e_vectors"].mat().convertTo(machine.vectors, CV_64F);
    const cv::Ptr<cv::ml::SVM> svm = cv::ml::SVM::load(svmPath);
    svm->getSupportVectors().convertTo(machine.supportVectors, CV_64F);
    cv::Mat alpha, index;
    machine.rho = svm->getDecisionFunction(0, alpha, index);
    cv::Mat alphaDouble;
    alpha.convertTo(alphaDouble, CV_64F);
    machine.alpha.assign(alphaDouble.begin<double>(), alphaDouble.end<double>());
    machine.labels[0] = low;
    machine.labels[1] = high;
    return machine;
}

std::vector<std::vector<float>> randomCodes(std::size_t count, std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::vector<float>> rows(count, std::vector<float>(length));
    for (auto& row : rows)
        for (float& code : row)
            code = static_cast<float>(random() % 2);
    return rows;
}

class ClassifierModels : public ::testing::Test
{
protected:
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

    std::string file(const std::string& name, const std::string& content) const
    {
        const std::string path = folder->file(name);
        testkit::writeFile(path, content);
        return path;
    }

    static testkit::TempDir* folder;
    static Settings* genderSettings;
    static Settings* interestSettings;
};

testkit::TempDir* ClassifierModels::folder = nullptr;
Settings* ClassifierModels::genderSettings = nullptr;
Settings* ClassifierModels::interestSettings = nullptr;

TEST_F(ClassifierModels, UnusableFilesGiveNoClassifier)
{
    const std::string legacy = test::legacySvm(Storage::xml);
    const std::string legacyText = testkit::readFile(legacy);
    const std::string pca3 = folder->file("pca3.yml");
    test::writePca(pca3, 3, 1131, 1);
    const std::string pcaShort = folder->file("pca3short.xml");
    test::writePca(pcaShort, 3, 1130, 2);
    const std::string pca40 = folder->file("pca40.yml");
    test::writePca(pca40, 40, 1131, 3);
    // A machine of 39 inputs beside 40 components.
    const std::string svm39 = folder->file("svm39.yml");
    {
        cv::Mat samples(8, 39, CV_32F);
        cv::randu(samples, -1.0, 1.0);
        const cv::Mat labels = (cv::Mat_<int>(8, 1) << 0, 1, 0, 1, 0, 1, 0, 1);
        const auto svm = cv::ml::SVM::create();
        svm->setKernel(cv::ml::SVM::LINEAR);
        svm->train(samples, cv::ml::ROW_SAMPLE, labels);
        svm->save(svm39);
    }
    std::string noVectors = legacyText;
    noVectors.replace(noVectors.find("<sv_total>2"), 11, "<sv_total>0");
    // OpenCV reads these two, and its prediction then divides by zero or
    // reads past the support vectors.
    std::string noClasses = legacyText;
    noClasses.erase(noClasses.find("  <class_count>"),
                    noClasses.find("  <sv_total>") - noClasses.find("  <class_count>"));
    std::string farIndex = legacyText;
    farIndex.replace(farIndex.find("0 1</index>"), 11, "0 5</index>");
    const std::string pcaText = testkit::readFile(pca3);
    std::string noValues = pcaText.substr(0, pcaText.find("e_values"));
    std::string twoMeans = pcaText;
    twoMeans.replace(twoMeans.find("rows: 1\n"), 8, "rows: 2\n");
    const Settings interest = *interestSettings;
    const auto with = [](Settings settings, const std::string& key, const std::string& value)
    {
        settings[key] = value;
        return settings;
    };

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
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.built, classifier != nullptr) << c.name;
        if (std::string(c.name).find("missing") != std::string::npos)
        {
            EXPECT_EQ("", errors) << c.name;
        }
    }
}

// Both old-layout files and the trained models against the reference, for
// a thousand vectors each.
TEST_F(ClassifierModels, PredictionsMatchTheReference)
{
    const std::string pca3 = folder->file("pca3-predict.xml");
    test::writePca(pca3, 3, 1131, 7);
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
    for (const Model& model : models)
    {
        const SupportVectorMachinePredictor predictor(model.svm, model.pca, model.length);
        const ReferenceMachine machine = reference(model.svm, model.pca, model.low, model.high);
        int compared = 0;
        int labels[2] = {0, 0};
        for (const std::vector<float>& codes : randomCodes(1000, model.length, 99))
        {
            const double decision = machine.decision(codes);
            // Single-precision rounding may tip a vector right on the boundary.
            if (std::fabs(decision) < 1e-3)
                continue;
            ++compared;
            const int expected = machine.label(decision);
            ++labels[expected == model.low ? 0 : 1];
            ASSERT_EQ(static_cast<float>(expected), predictor.Predict(codes)) << model.name;
        }
        EXPECT_GT(compared, 990) << model.name;
        if (model.name.rfind("old", 0) == 0)
        {
            EXPECT_TRUE(labels[0] > 0 && labels[1] > 0) << model.name << ": both labels seen";
        }
        EXPECT_TRUE(std::isnan(predictor.Predict(std::vector<float>(model.length - 1, 0.0f))));
    }
}

TEST_F(ClassifierModels, ClassifiesAccountsAsTheReferenceDoes)
{
    const auto gender = AccountClassificator::Create(TargetVariable::gender, *genderSettings);
    const auto interest = AccountClassificator::Create(TargetVariable::interesting, *interestSettings);
    ASSERT_TRUE(gender && interest);
    const ReferenceMachine genderMachine =
        reference(genderSettings->at(svmGender), genderSettings->at(pcaGender), 0, 1);
    const ReferenceMachine interestMachine =
        reference(interestSettings->at(svmInteresting), interestSettings->at(pcaInteresting), 0, 1);
    const auto genderFeatures = DataPreparer::Create(TargetVariable::gender, *genderSettings);
    const DataPreparerInteresting interestFeatures;

    int agreeing = 0;
    const auto accounts = test::syntheticAccounts(5, 60, TargetVariable::interesting);
    for (const test::SyntheticAccount& account : accounts)
    {
        const UserData data = UserData::Build(account.user, account.posts);
        const auto g = gender->Classificate(account.user, account.posts);
        const auto i = interest->Classificate(account.user, account.posts);
        EXPECT_EQ("svmClassificator", g.first);
        const double gd = genderMachine.decision(genderFeatures->GetFeaturesVector(data));
        const double id = interestMachine.decision(interestFeatures.GetFeaturesVector(data));
        if (std::fabs(gd) > 1e-3)
        {
            EXPECT_EQ(std::to_string(genderMachine.label(gd)), g.second);
        }
        if (std::fabs(id) > 1e-3)
        {
            EXPECT_EQ(std::to_string(interestMachine.label(id)), i.second);
        }
        agreeing += i.second == std::to_string(account.label) ? 1 : 0;
    }
    // The interest accounts are separable by their follower counts.
    EXPECT_GT(agreeing, 45);

    // One classifier serves several threads at once.
    std::vector<std::string> serial;
    for (const auto& account : accounts)
        serial.push_back(gender->Classificate(account.user, account.posts).second);
    std::vector<std::vector<std::string>> parallel(4);
    std::vector<std::thread> threads;
    for (auto& results : parallel)
        threads.emplace_back(
            [&]
            {
                for (const auto& account : accounts)
                    results.push_back(gender->Classificate(account.user, account.posts).second);
            });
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
    user.biography = "hello world";
    EXPECT_EQ(std::make_pair(std::string("svmClassificator"), std::string("-1")),
              classifier->Classificate(user, {}));
    user.biography = "";
    EXPECT_EQ("1", classifier->Classificate(user, {}).second);
}

} // namespace
} // namespace instagramml
} // namespace velquor
