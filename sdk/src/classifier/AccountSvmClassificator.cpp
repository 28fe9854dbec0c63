#include <velquor/classifier/AccountSvmClassificator.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <velquor/NestingDepth.h>

#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>

namespace velquor
{
namespace instagramml
{

struct SupportVectorMachinePredictor::Models
{
    cv::Ptr<cv::ml::SVM> svm;
    cv::PCA pca;
};

namespace
{

// Whether every count the file declares is a plain number that the file
// could hold. OpenCV sizes its arrays by these counts before it reads the
// data: a garbled "sv_count" had it zero-fill gigabytes, and the process
// was killed for memory (found by fuzzing).
bool plausibleCounts(const std::string& text)
{
    static const char* const keys[] = {"sv_count",    "sv_total", "var_all", "var_count",
                                       "class_count", "rows",     "cols"};
    const auto keyChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const char* key : keys)
    {
        const std::size_t length = std::strlen(key);
        for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + length))
        {
            std::size_t i = at + length;
            // Not inside a longer name, nor an XML closing tag.
            if ((at > 0 && (keyChar(text[at - 1]) || text[at - 1] == '/')) ||
                (i < text.size() && keyChar(text[i])))
                continue;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            if (i >= text.size() || (text[i] != ':' && text[i] != '>'))
                continue; // a word in a value, not a key
            ++i;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
                ++i;
            std::size_t end = i;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            const bool ends = end == text.size() || std::isspace(static_cast<unsigned char>(text[end])) ||
                              text[end] == '<' || text[end] == ',' || text[end] == '}';
            if (end == i || end - i > 12 || !ends || std::stoull(text.substr(i, end - i)) > text.size())
                return false;
        }
    }
    return true;
}

// OpenCV's readers nest recursively. It tells the format by the first
// characters ("%YAML", "{" for JSON, "<?xml", else YAML); a text it may
// read as XML or as YAML must pass both gates.
bool tooDeepModel(const std::string& text)
{
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return false;
    if (text[start] == '{')
        return jsonTooDeep(text);
    return !xmlRefusal(text).empty() || yamlTooDeep(text);
}

// Model files are XML or YAML text. OpenCV's XML reader crashes on a NUL
// byte (found by fuzzing), so a file holding one never reaches it, nor one
// whose counts are garbled (above). OpenCV then reads the file again
// itself: a few MB, once, when the classifier is built. Tested before OpenCV
// sees the path also because it reports a missing file on stderr.
bool plausibleModelFile(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(std::filesystem::u8path(path), error))
        return false;
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || text.find('\0') != std::string::npos || tooDeepModel(text))
        return false;
    return plausibleCounts(text);
}

// What OpenCV's reader lets through but its prediction would trip over: a
// classifier without classes (it divides by their count) and decision
// functions naming support vectors that are not there.
bool usableMachine(const cv::ml::SVM& svm, const std::string& path)
{
    const int vectors = svm.getSupportVectors().rows;
    if (vectors < 1 || svm.getVarCount() < 1)
        return false;
    long long functions = 1;
    if (svm.getType() == cv::ml::SVM::C_SVC || svm.getType() == cv::ml::SVM::NU_SVC)
    {
        const cv::FileStorage storage(path, cv::FileStorage::READ);
        const int classes = static_cast<int>(storage.getFirstTopLevelNode()["class_count"]);
        if (classes < 2)
            return false;
        functions = static_cast<long long>(classes) * (classes - 1) / 2;
    }
    for (long long i = 0; i < functions; ++i)
    {
        cv::Mat alpha, index;
        svm.getDecisionFunction(static_cast<int>(i), alpha, index);
        if (index.type() != CV_32S || alpha.total() != index.total())
            return false;
        for (auto at = index.begin<int>(); at != index.end<int>(); ++at)
        {
            if (*at < 0 || *at >= vectors)
                return false;
        }
    }
    return true;
}

bool floatingRow(const cv::Mat& m, int rows, std::size_t cols)
{
    return !m.empty() && m.channels() == 1 && (m.depth() == CV_32F || m.depth() == CV_64F) &&
           (rows < 0 || m.rows == rows) && (cols == 0 || static_cast<std::size_t>(m.cols) == cols);
}

} // namespace

boost::shared_ptr<SupportVectorMachinePredictor>
SupportVectorMachinePredictor::Create(const std::string& svmPath, const std::string& pcaPath)
{
    try
    {
        return boost::shared_ptr<SupportVectorMachinePredictor>(
            new SupportVectorMachinePredictor(svmPath, pcaPath));
    }
    catch (const ConstructorFail&)
    {
        return boost::shared_ptr<SupportVectorMachinePredictor>();
    }
}

SupportVectorMachinePredictor::SupportVectorMachinePredictor(const std::string& svmPath,
                                                             const std::string& pcaPath, std::size_t features)
    : models(new Models)
{
    if (!plausibleModelFile(svmPath) || !plausibleModelFile(pcaPath))
        throw ConstructorFail();
    // A cut or garbled model file is as unusable as a missing one; nothing
    // of OpenCV's may leave the pool thread that builds the classifier.
    try
    {
        models->svm = cv::ml::SVM::load(svmPath);
        if (!models->svm || !models->svm->isTrained() || !usableMachine(*models->svm, svmPath))
            throw ConstructorFail();
        cv::FileStorage storage(pcaPath, cv::FileStorage::READ);
        if (!storage.isOpened())
            throw ConstructorFail();
        cv::read(storage["mean"], models->pca.mean, cv::Mat());
        cv::read(storage["e_vectors"], models->pca.eigenvectors, cv::Mat());
        cv::read(storage["e_values"], models->pca.eigenvalues, cv::Mat());
        storage.release();
    }
    catch (const cv::Exception&)
    {
        throw ConstructorFail();
    }
    catch (const std::exception&)
    {
        // cv::FileStorage reports some broken texts as standard errors.
        throw ConstructorFail();
    }

    // Every later projection must fit: mean 1 x D, one row of D per
    // component, as many components as the machine reads.
    cv::PCA& pca = models->pca;
    const int components = models->svm->getVarCount();
    if (!floatingRow(pca.mean, 1, features) || pca.eigenvalues.empty() ||
        !floatingRow(pca.eigenvectors, components, static_cast<std::size_t>(pca.mean.cols)))
        throw ConstructorFail();
    if (pca.eigenvectors.type() != pca.mean.type())
        pca.eigenvectors.convertTo(pca.eigenvectors, pca.mean.type());
}

SupportVectorMachinePredictor::~SupportVectorMachinePredictor() = default;

int SupportVectorMachinePredictor::Components() const
{
    return models->svm->getVarCount();
}

float SupportVectorMachinePredictor::Predict(const std::vector<float>& features) const
{
    const cv::PCA& pca = models->pca;
    if (features.size() != static_cast<std::size_t>(pca.mean.cols))
        return std::numeric_limits<float>::quiet_NaN();
    // The shapes were checked at load; this only keeps a surprise of
    // OpenCV's from escaping a caller that expects no exception.
    try
    {
        const cv::Mat row(1, static_cast<int>(features.size()), CV_32F, const_cast<float*>(features.data()));
        cv::Mat projected = pca.project(row);
        if (projected.type() != CV_32F)
            projected.convertTo(projected, CV_32F);
        return models->svm->predict(projected);
    }
    catch (const cv::Exception&)
    {
        return std::numeric_limits<float>::quiet_NaN();
    }
}

boost::shared_ptr<AccountClassificator>
AccountSvmClassificator::Create(const TargetVariable& target,
                                const std::map<std::string, std::string>& settings)
{
    try
    {
        return boost::shared_ptr<AccountClassificator>(new AccountSvmClassificator(target, settings));
    }
    catch (const ConstructorFail&)
    {
        return boost::shared_ptr<AccountClassificator>();
    }
}

AccountSvmClassificator::AccountSvmClassificator(const TargetVariable& target,
                                                 const std::map<std::string, std::string>& settings)
{
    const bool gender = target == TargetVariable::gender;
    if (!gender && target != TargetVariable::interesting)
        throw ConstructorFail();
    // The preparer sees the name table only, never the model paths.
    std::map<std::string, std::string> own;
    if (gender)
        own[nameToGender] = GetPathFor(nameToGender, settings);
    dataPreparer = DataPreparer::Create(target, own);
    if (!dataPreparer)
        throw ConstructorFail();
    const std::string pcaPath = GetPathFor(gender ? pcaGender : pcaInteresting, settings);
    const std::string svmPath = GetPathFor(gender ? svmGender : svmInteresting, settings);
    predictor.reset(new SupportVectorMachinePredictor(
        svmPath, pcaPath, gender ? DataPreparerGender::size : DataPreparerInteresting::size));
    ready = true;
}

std::pair<std::string, std::string>
AccountSvmClassificator::Classificate(const instagram::UserDescription& user,
                                      const std::vector<instagram::InstagramElementDescription>& posts) const
{
    if (!ready)
        return {};
    const float label = predictor->Predict(dataPreparer->GetFeaturesVector(UserData::Build(user, posts)));
    // A label that is no number or does not fit an int is no result.
    if (!(std::fabs(label) < 2147483648.0f))
        return {};
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(label));
    return {"svmClassificator", text};
}

} // namespace instagramml
} // namespace velquor
