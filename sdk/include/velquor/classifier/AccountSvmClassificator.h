#pragma once

// The gender and interest classifiers: a feature preparer, a principal
// component projection and a support vector machine, the two models read
// from files whose paths the settings map holds.

#include <memory>

#include <velquor/classifier/AccountClassificator.h>
#include <velquor/classifier/DataPreparer.h>

namespace velquor
{
namespace instagramml
{

class SupportVectorMachinePredictor
{
public:
    // Null when either file is missing, unreadable or does not fit.
    static boost::shared_ptr<SupportVectorMachinePredictor> Create(const std::string& svmPath,
                                                                   const std::string& pcaPath);
    // Throws ConstructorFail on any failure, OpenCV's own included. When
    // features is not 0, the projection must read vectors of that length.
    SupportVectorMachinePredictor(const std::string& svmPath, const std::string& pcaPath,
                                  std::size_t features = 0);
    ~SupportVectorMachinePredictor();

    // The class label of the features; NaN when they do not fit the model.
    float Predict(const std::vector<float>& features) const;
    // The projection's length (the machine's input dimension).
    int Components() const;

private:
    struct Models;
    std::unique_ptr<Models> models;
};

class AccountSvmClassificator : public AccountClassificator
{
public:
    static boost::shared_ptr<AccountClassificator> Create(const TargetVariable& target,
                                                          const std::map<std::string, std::string>& settings);
    AccountSvmClassificator(const TargetVariable& target, const std::map<std::string, std::string>& settings);

    // ("svmClassificator", the predicted label as a decimal integer).
    std::pair<std::string, std::string>
    Classificate(const instagram::UserDescription& user,
                 const std::vector<instagram::InstagramElementDescription>& posts) const override;

private:
    boost::shared_ptr<SupportVectorMachinePredictor> predictor;
    boost::shared_ptr<DataPreparer> dataPreparer;
    bool ready = false;
};

} // namespace instagramml
} // namespace velquor
