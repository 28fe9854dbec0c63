#pragma once

// The delay rules that pace one account's action queue: a base delay and a
// delay per action label, scaled by the account's actions intensity and, as a
// rule, randomised. Not locked: the queue asks them on the engine main thread
// only and replaces the object as a whole.

#include <chrono>
#include <memory>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/CoreSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionsRestrictionRules
{
public:
    // 1 asks for randomised rules; any other value gives plain ones.
    enum RandomType : int
    {
        Plain = 0,
        Random = 1,
    };

    static boost::shared_ptr<ActionsRestrictionRules> create(ActionsIntensity intensity, RandomType type);
    // Randomised.
    static boost::shared_ptr<ActionsRestrictionRules> create(ActionsIntensity intensity);
    // Optimal and randomised.
    static boost::shared_ptr<ActionsRestrictionRules> create();

    virtual ~ActionsRestrictionRules();

    // Not const: randomised rules draw afresh on every call.
    virtual std::chrono::nanoseconds getBaseDelay() = 0;
    virtual std::chrono::nanoseconds getDelayByType(const std::string& label) = 0;

    // The intensity the rules were made for.
    ActionsIntensity intensity() const;

protected:
    explicit ActionsRestrictionRules(ActionsIntensity intensity);

private:
    ActionsIntensity intensity_;
};

// Fixed delays: 30 s base, by label 30 s like, 45 s comment, 60 s the
// relationship labels, 0 classify, and the already scaled base delay for any
// other label; every value times the intensity's factor.
class ActionsRestrictionRulesImpl : public ActionsRestrictionRules
{
public:
    explicit ActionsRestrictionRulesImpl(ActionsIntensity intensity);

    std::chrono::nanoseconds getBaseDelay() override;
    std::chrono::nanoseconds getDelayByType(const std::string& label) override;

private:
    double factor_;
};

// v + trunc(v * r * (1 - delta) + 0.5) with r uniform in [-1, 1) for every
// positive value v of the inner rules; 0 and below give 0.
class ActionsRestrictionRulesRandom : public ActionsRestrictionRules
{
public:
    // std::invalid_argument unless 0 < delta <= 1.
    ActionsRestrictionRulesRandom(const boost::shared_ptr<ActionsRestrictionRules>& inner, double delta);
    ~ActionsRestrictionRulesRandom() override;

    std::chrono::nanoseconds getBaseDelay() override;
    std::chrono::nanoseconds getDelayByType(const std::string& label) override;

private:
    struct Generator;

    std::chrono::nanoseconds spread(std::chrono::nanoseconds value);

    boost::shared_ptr<ActionsRestrictionRules> inner_;
    std::unique_ptr<Generator> generator_;
    double delta_;
};

} // namespace instagramcommunity
} // namespace velquor
