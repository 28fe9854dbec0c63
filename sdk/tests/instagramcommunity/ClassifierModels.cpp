/*
 * Builds the inputs of the classifier tests from seeded random numbers. Synthetic accounts go
 * through the same feature preparer the classifier uses, their vectors fill one matrix, and a PCA
 * followed by a linear SVM is fitted to it and written to disk. The result travels as a map from
 * settings key to file path, which a test hands to the factory or which is turned into loopback
 * routes and a JSON list. Two smaller helpers supply a random projection and the path of a stored
 * machine, for tests that need no training.
 */
#include "ClassifierModels.h"

#include <fstream>
#include <random>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/classifier/DataPreparer.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace instagramml
{
namespace test
{
namespace
{

using instagramcommunity::TargetVariable;

// Label 1 draws its first name here and label 0 from the list below. The name table is written
// from the same two lists, so a name added here reaches both the accounts and the table.
const std::vector<std::string> kWomen = {"anna", "maria", "olga", "julia", "emma", "sofia"};
const std::vector<std::string> kMen = {"ivan", "peter", "john", "oleg", "max", "paul"};
// The non-ASCII entries are spelled as bytes, so the texts don't depend on the character set the
// compiler assumes for the source. Each entry has to be complete UTF-8 by itself, because words
// are only ever joined with spaces and never cut.
const std::vector<std::string> kWords = {"love",
                                         "life",
                                         "follow",
                                         "music",
                                         "travel",
                                         "shop",
                                         "order",
                                         "dm",
                                         "the",
                                         "best",
                                         "day",
                                         "photography",
                                         "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", // Cyrillic
                                         "\xE2\x9D\xA4",
                                         "\xF0\x9F\x98\x8D",
                                         "\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA",
                                         "#sun",
                                         "@anna",
                                         "2day",
                                         "!",
                                         ",",
                                         "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88"};
// Indexed with random() % 4, so a type added or removed here needs the modulus changed with it.
const char* const kTypes[] = {"GraphImage", "GraphVideo", "GraphSidecar", "GraphOther"};

// Joins count random picks with single spaces, repeats allowed. A count of 0 gives an empty string
// and draws nothing from the generator.
std::string words(std::mt19937& random, int count)
{
    std::string text;
    std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
    for (int i = 0; i < count; ++i)
        text += (i ? " " : "") + kWords[pick(random)];
    return text;
}

std::string folderFile(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

} // namespace

// All accounts come out of one generator, so every draw shifts the ones after it: adding, dropping
// or reordering a random() call changes all later accounts and the models trained on them.
std::vector<SyntheticAccount> syntheticAccounts(std::uint32_t seed, int count, TargetVariable target)
{
    std::mt19937 random(seed);
    std::vector<SyntheticAccount> accounts(count);
    for (int i = 0; i < count; ++i)
    {
        SyntheticAccount& account = accounts[i];
        account.label = static_cast<int>(random() % 2);
        const std::vector<std::string>& names = account.label ? kWomen : kMen;
        instagram::UserDescription& user = account.user;
        // For gender the test short-circuits: the name is set without drawing, since the label
        // shows nowhere else. For interest three accounts in four get a name, and the extra draw
        // makes the same seed give different accounts for the two targets.
        if (target == TargetVariable::gender || random() % 4)
            user.fullName = names[random() % names.size()] + " " + words(random, 1);
        // Up to 29 words, and a draw of 0 assigns an empty text, so a biography can be empty by
        // either route.
        if (random() % 5)
            user.biography = words(random, static_cast<int>(random() % 30));
        if (random() % 2)
            user.externalUrl = "https://example.test/" + std::to_string(i);
        if (random() % 6)
        {
            // Both numbers are drawn whichever is used, so the label doesn't shift the sequence.
            // big lies in 2000 to 201999 and small in 0 to 899; with no overlap, the follower
            // count alone separates the interest labels. About one account in six gets no counts
            // and so carries no such hint.
            const std::uint32_t big = 2000 + random() % 200000;
            const std::uint32_t small = random() % 900;
            user.followersCount = target == TargetVariable::interesting && !account.label ? small : big;
            user.followsCount = random() % 3000;
        }
        if (random() % 6)
            user.mediaCount = random() % 5000;
        if (random() % 3)
            user.isVerified = random() % 2 == 0;
        const int posts = static_cast<int>(random() % 21);
        std::int64_t taken = 1600000000 + static_cast<std::int64_t>(random() % 100000000);
        for (int p = 0; p < posts; ++p)
        {
            instagram::InstagramElementDescription post;
            post.typeName = kTypes[random() % 4];
            if (random() % 6)
                post.caption = words(random, static_cast<int>(random() % 60));
            if (random() % 8)
                post.takenAt = taken;
            // Steps back by 0 to 399999 even when this post was left without a time, so times
            // never increase along the list and two neighbours may be equal.
            taken -= random() % 400000;
            if (random() % 7)
                post.likesCount = static_cast<std::int32_t>(random() % 20000);
            if (random() % 7)
                post.commentsCount = static_cast<std::int32_t>(random() % 900);
            account.posts.push_back(post);
        }
    }
    return accounts;
}

// One "name,score" row per name and no header: "anna,1" for the women's list, "ivan,0.05" for the
// men's.
std::string nameTable()
{
    std::string table;
    for (const std::string& name : kWomen)
        table += name + ",1\r\n";
    for (const std::string& name : kMen)
        table += name + ",0.05\r\n";
    return table;
}

// File names and keys differ by target, so both targets can share a folder and their maps can be
// merged.
std::map<std::string, std::string> trainModels(TargetVariable target, const std::string& folder,
                                               Storage storage)
{
    const bool gender = target == TargetVariable::gender;
    std::map<std::string, std::string> settings;
    if (gender)
    {
        settings[nameToGender] = folderFile(folder, "nameToGender");
        // The temporary stream closes at the end of this statement, so the table is complete on
        // disk before the preparer is created from it. Binary mode keeps the CRLF ends as they
        // are.
        std::ofstream(settings[nameToGender], std::ios::binary) << nameTable();
    }
    const auto preparer = DataPreparer::Create(target, settings);
    const std::vector<SyntheticAccount> accounts = syntheticAccounts(gender ? 11 : 12, 80, target);
    // Starts with no columns because the vector length is known only once the first account has
    // been prepared.
    cv::Mat data(static_cast<int>(accounts.size()), 0, CV_32F);
    cv::Mat labels(static_cast<int>(accounts.size()), 1, CV_32S);
    for (std::size_t i = 0; i < accounts.size(); ++i)
    {
        const std::vector<float> row =
            preparer->GetFeaturesVector(UserData::Build(accounts[i].user, accounts[i].posts));
        // Allocates the matrix once, from the first row's length. The copy below checks no bounds,
        // so every later vector must have that same length.
        if (data.cols == 0)
            data.create(static_cast<int>(accounts.size()), static_cast<int>(row.size()), CV_32F);
        std::copy(row.begin(), row.end(), data.ptr<float>(static_cast<int>(i)));
        labels.at<int>(static_cast<int>(i)) = accounts[i].label;
    }
    const cv::PCA pca(data, cv::noArray(), cv::PCA::DATA_AS_ROW, 16);
    const auto svm = cv::ml::SVM::create();
    svm->setType(cv::ml::SVM::C_SVC);
    svm->setKernel(cv::ml::SVM::LINEAR);
    svm->setC(1.0);
    // The machine is trained on projected rows, 80 by 16, so it takes 16 inputs and only fits the
    // PCA written beside it.
    svm->train(pca.project(data), cv::ml::ROW_SAMPLE, labels);

    const std::string extension = storage == Storage::xml ? ".xml" : ".yml";
    const std::string pcaPath = folderFile(folder, (gender ? "pcaGender" : "pcaInteresting") + extension);
    const std::string svmPath = folderFile(folder, (gender ? "svmGender" : "svmInteresting") + extension);
    cv::FileStorage file(pcaPath, cv::FileStorage::WRITE);
    file << "mean" << pca.mean << "e_vectors" << pca.eigenvectors << "e_values" << pca.eigenvalues;
    file.release();
    svm->save(svmPath);
    settings[gender ? pcaGender : pcaInteresting] = pcaPath;
    settings[gender ? svmGender : svmInteresting] = svmPath;
    return settings;
}

std::string serveTrainedModels(testkit::LoopbackServer& server, const std::string& folder)
{
    std::map<std::string, std::string> files = trainModels(TargetVariable::gender, folder, Storage::yaml);
    // insert would keep the first entry of a repeated key, but the two maps share none: three
    // gender files and two interest files make five.
    for (const auto& entry : trainModels(TargetVariable::interesting, folder, Storage::xml))
        files.insert(entry);
    nlohmann::json list = nlohmann::json::array();
    for (const auto& file : files)
    {
        const std::string versioned = file.first + "V1";
        // Route body and checksum come from this one read. The checksum is just the length in
        // decimal, so a file of 1234 bytes is listed as "1234".
        const std::string content = testkit::readFile(file.second);
        server.on("GET", "/m/" + versioned, testkit::Reply::withBody(content));
        list.push_back({{"filename", versioned},
                        {"url", server.url("/m/" + versioned)},
                        {"version", 1},
                        {"checksum", std::to_string(content.size())}});
    }
    server.on("GET", "/classificators.json",
              testkit::Reply::withBody(nlohmann::json{{"available_files", list}}.dump()));
    return server.url("/classificators.json");
}

// Uniform values stand in for eigenvectors: they are not orthonormal, and only the shape and
// repeatability count. With a zero mean, projecting is a plain matrix product. The storage closes
// on return, so the file can be read right after the call.
void writePca(const std::string& path, int rows, int cols, std::uint32_t seed)
{
    cv::RNG random(seed);
    cv::Mat vectors(rows, cols, CV_32F);
    random.fill(vectors, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::FileStorage file(path, cv::FileStorage::WRITE);
    file << "mean" << cv::Mat::zeros(1, cols, CV_32F) << "e_vectors" << vectors << "e_values"
         << cv::Mat::ones(rows, 1, CV_32F);
}

// Returns the path and not the text; tests that need a damaged machine read the file and edit
// their own copy.
std::string legacySvm(Storage storage)
{
    return std::string(VELQUOR_CLASSIFIER_FIXTURES) +
           (storage == Storage::xml ? "/legacy-svm.xml" : "/legacy-svm.yml");
}

} // namespace test
} // namespace instagramml
} // namespace velquor
