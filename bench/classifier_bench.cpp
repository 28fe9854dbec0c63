// The gender classifier with a model of realistic size (100 components of
// 9335 codes, YAML): creating it against OpenCV reading the same two files
// alone, the resident memory it keeps against the matrices' bytes, and
// classifying 12 posts of 2,200 characters against ten times that text.

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/instagram/Descriptions.h>

#include "support/BenchMain.h"

namespace ml = velquor::instagramml;
using velquor::instagramcommunity::TargetVariable;

namespace
{

// Both the number of PCA vectors and the width of the SVM's samples, since the SVM works on
// projected data; the two files fit together only while these agree.
const int kComponents = 100;
const int kFeatures = 9335;

// Owns a temporary folder with the three model files for as long as it lives; the settings map
// their keys to the paths that both the classifier and the plain OpenCV reading use.
struct Model
{
    std::string folder;
    std::map<std::string, std::string> settings;

    Model()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char name[] = "/tmp/classifier-bench-XXXXXX";
        if (!mkdtemp(name))
            throw std::runtime_error("no temporary folder");
        folder = name;
        settings[ml::pcaGender] = folder + "/pca.yml";
        settings[ml::svmGender] = folder + "/svm.yml";
        settings[ml::nameToGender] = folder + "/names.csv";

        // The fixed seed makes each run write the same matrices and train on the same samples.
        cv::RNG random(7);
        cv::Mat mean(1, kFeatures, CV_32F), vectors(kComponents, kFeatures, CV_32F);
        random.fill(mean, cv::RNG::UNIFORM, 0.0, 1.0);
        random.fill(vectors, cv::RNG::UNIFORM, -0.05, 0.05);
        cv::FileStorage pca(settings[ml::pcaGender], cv::FileStorage::WRITE);
        pca << "mean" << mean << "e_vectors" << vectors << "e_values"
            << cv::Mat::ones(kComponents, 1, CV_32F);
        // Closes the file, so that its content is complete before a benchmark reads it.
        pca.release();

        cv::Mat samples(400, kComponents, CV_32F), labels(400, 1, CV_32S);
        random.fill(samples, cv::RNG::UNIFORM, -1.0, 1.0);
        // The label depends on the sign of the first two values' sum, which a linear kernel can
        // separate: 0.3 and -0.5 give 0, 0.6 and -0.5 give 1.
        for (int i = 0; i < samples.rows; ++i)
            labels.at<int>(i) = samples.at<float>(i, 0) + samples.at<float>(i, 1) > 0 ? 1 : 0;
        const auto svm = cv::ml::SVM::create();
        svm->setKernel(cv::ml::SVM::LINEAR);
        svm->train(samples, cv::ml::ROW_SAMPLE, labels);
        svm->save(settings[ml::svmGender]);

        std::ofstream names(settings[ml::nameToGender], std::ios::binary);
        // The number cycles through 0.0 to 0.9 by the last digit, so name7 gets 0.7. Binary mode
        // keeps the line ends exactly as written.
        for (int i = 0; i < 5000; ++i)
            names << "name" << i << "," << (i % 10) / 10.0 << "\r\n";
    }

    ~Model()
    {
        // The files go first, as rmdir removes only an empty folder.
        for (const auto& file : settings)
            std::remove(file.second.c_str());
        rmdir(folder.c_str());
    }
};

const Model& model()
{
    // Built at the first call and shared from then on, so the files are written and the SVM
    // trained once, before the caller's timed loop; the destructor cleans up at normal exit.
    static const Model m;
    return m;
}

// What the process holds, after handing back the heap that parsing freed
// (glibc keeps it otherwise and it would count as the classifier's).
long residentBytes()
{
    malloc_trim(0);
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        // The second field is the resident size, counted in pages; a failed read yields 0.
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void CreateGenderClassifier(benchmark::State& state)
{
    const Model& m = model();
    long kept = 0;
    for (auto _ : state)
    {
        const long before = residentBytes();
        const auto classifier = ml::AccountClassificator::Create(TargetVariable::gender, m.settings);
        if (!classifier)
        {
            state.SkipWithError("the classifier was not built");
            return;
        }
        // Measured while the classifier is still alive. It is destroyed at the end of each
        // iteration, and the counter below reports the last iteration's value.
        kept = residentBytes() - before;
        benchmark::DoNotOptimize(classifier.get());
    }
    // The mean adds one row to the vectors: 101 * 9335 * 4 = 3,771,340 bytes. A ratio near 1 means
    // that little more than the matrices stays resident.
    const double matrices = static_cast<double>(kComponents + 1) * kFeatures * sizeof(float);
    state.counters["resident_to_matrices"] = static_cast<double>(kept) / matrices;
}
BENCHMARK(CreateGenderClassifier)->Unit(benchmark::kMillisecond);

void OpenCvReadsTheSameFiles(benchmark::State& state)
{
    const Model& m = model();
    for (auto _ : state)
    {
        cv::FileStorage pca(m.settings.at(ml::pcaGender), cv::FileStorage::READ);
        cv::Mat mean, vectors, values;
        // A missing node yields the empty default matrix, so absent vectors have 0 rows and fail
        // the check against the SVM below.
        cv::read(pca["mean"], mean, cv::Mat());
        cv::read(pca["e_vectors"], vectors, cv::Mat());
        cv::read(pca["e_values"], values, cv::Mat());
        const auto svm = cv::ml::SVM::load(m.settings.at(ml::svmGender));
        if (vectors.rows != svm->getVarCount())
        {
            state.SkipWithError("the files do not fit");
            return;
        }
        benchmark::DoNotOptimize(vectors.data);
    }
}
BENCHMARK(OpenCvReadsTheSameFiles)->Unit(benchmark::kMillisecond);

std::vector<velquor::instagram::InstagramElementDescription> posts(std::size_t length)
{
    // Seeded alike on every call, so the shorter and the longer captions begin with the same
    // words.
    std::mt19937 random(3);
    const char* const words[] = {
        "love", "life", "\xF0\x9F\x98\x8D",         "#sun",        "@anna",       "the",
        "best", "2day", "\xD0\xBC\xD0\xB8\xD1\x80", "photography", "link in bio", ","};
    std::vector<velquor::instagram::InstagramElementDescription> result(12);
    for (std::size_t i = 0; i < result.size(); ++i)
    {
        std::string& caption = result[i].caption;
        while (caption.size() < length)
            caption += std::string(words[random() % 12]) + " ";
        // The loop overshoots by less than one word and its space; the cut makes every caption
        // exactly the requested number of bytes, not characters.
        caption.resize(length);
        // Posts run from newest to oldest, one hour apart.
        result[i].takenAt = 1700000000 - static_cast<std::int64_t>(i) * 3600;
    }
    return result;
}

void Classificate(benchmark::State& state)
{
    // The classifier and the texts are made before the loop, so only classifying is timed.
    const auto classifier = ml::AccountClassificator::Create(TargetVariable::gender, model().settings);
    velquor::instagram::UserDescription user;
    // The first name has a row in the generated names file.
    user.fullName = "name7 Smith";
    user.biography = "Coffee, travel and photography. Follow me for more \xF0\x9F\x93\xB7";
    const auto texts = posts(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
    {
        const auto result = classifier->Classificate(user, texts);
        // An empty label counts as a failure, so a run that classified nothing reports no time.
        if (result.second.empty())
        {
            state.SkipWithError("no label");
            return;
        }
        benchmark::DoNotOptimize(result.second.data());
    }
}
// Over 12 posts this is 26,400 against 264,000 bytes, which shows how the time grows with the
// text.
BENCHMARK(Classificate)->Arg(2200)->Arg(22000)->Unit(benchmark::kMicrosecond);

} // namespace

VELQUOR_BENCHMARK_MAIN()
