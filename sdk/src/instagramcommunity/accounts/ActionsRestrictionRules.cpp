#include <velquor/instagramcommunity/accounts/ActionsRestrictionRules.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <stdexcept>

#include <boost/make_shared.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const std::chrono::nanoseconds kBaseDelay(30000000000LL);

double intensityFactor(ActionsIntensity intensity)
{
    switch (intensity)
    {
    case ActionsIntensity::Safe:
        return 2.0;
    case ActionsIntensity::Risky:
        return 0.5;
    default:
        return 1.0;
    }
}

std::chrono::nanoseconds scaledDelay(std::chrono::nanoseconds value, double factor)
{
    return std::chrono::nanoseconds(static_cast<std::int64_t>(static_cast<double>(value.count()) * factor));
}

} // namespace

boost::shared_ptr<ActionsRestrictionRules> ActionsRestrictionRules::create(ActionsIntensity intensity,
                                                                           RandomType type)
{
    const boost::shared_ptr<ActionsRestrictionRules> plain =
        boost::make_shared<ActionsRestrictionRulesImpl>(intensity);
    if (type != Random)
        return plain;
    return boost::make_shared<ActionsRestrictionRulesRandom>(plain, 0.25);
}

boost::shared_ptr<ActionsRestrictionRules> ActionsRestrictionRules::create(ActionsIntensity intensity)
{
    return create(intensity, Random);
}

boost::shared_ptr<ActionsRestrictionRules> ActionsRestrictionRules::create()
{
    return create(ActionsIntensity::Optimal, Random);
}

ActionsRestrictionRules::ActionsRestrictionRules(ActionsIntensity intensity) : intensity_(intensity) {}

ActionsRestrictionRules::~ActionsRestrictionRules() = default;

ActionsIntensity ActionsRestrictionRules::intensity() const
{
    return intensity_;
}

ActionsRestrictionRulesImpl::ActionsRestrictionRulesImpl(ActionsIntensity intensity)
    : ActionsRestrictionRules(intensity), factor_(intensityFactor(intensity))
{
}

std::chrono::nanoseconds ActionsRestrictionRulesImpl::getBaseDelay()
{
    return scaledDelay(kBaseDelay, factor_);
}

std::chrono::nanoseconds ActionsRestrictionRulesImpl::getDelayByType(const std::string& label)
{
    std::chrono::nanoseconds base;
    if (label == "action.like")
        base = std::chrono::nanoseconds(30000000000LL);
    else if (label == "action.comment")
        base = std::chrono::nanoseconds(45000000000LL);
    else if (label == "action.relationship" || label == "action.follow" || label == "action.unfollow")
        base = std::chrono::nanoseconds(60000000000LL);
    else if (label == "action.classificate")
        base = std::chrono::nanoseconds(0);
    else
        // Scaled twice on purpose: an unknown label waits base × factor².
        base = getBaseDelay();
    return scaledDelay(base, factor_);
}

struct ActionsRestrictionRulesRandom::Generator
{
    explicit Generator(std::uint32_t seed) : engine(seed), distribution(-1.0, 1.0) {}

    boost::random::mt19937 engine;
    boost::random::uniform_real_distribution<double> distribution;
};

ActionsRestrictionRulesRandom::ActionsRestrictionRulesRandom(
    const boost::shared_ptr<ActionsRestrictionRules>& inner, double delta)
    : ActionsRestrictionRules(inner ? inner->intensity() : ActionsIntensity::Optimal), inner_(inner),
      delta_(delta)
{
    if (!(delta > 0.0) || delta > 1.0)
        throw std::invalid_argument("ActionsRestrictionRulesRandom: delta must be 0 > delta >= 1.0");
    if (!inner_)
        throw std::invalid_argument("ActionsRestrictionRulesRandom: no inner rules");
    generator_ = std::make_unique<Generator>(static_cast<std::uint32_t>(std::time(nullptr)));
}

ActionsRestrictionRulesRandom::~ActionsRestrictionRulesRandom() = default;

std::chrono::nanoseconds ActionsRestrictionRulesRandom::spread(std::chrono::nanoseconds value)
{
    if (value.count() <= 0)
        return std::chrono::nanoseconds(0);
    const double v = static_cast<double>(value.count());
    const double r = generator_->distribution(generator_->engine);
    return std::chrono::nanoseconds(static_cast<std::int64_t>(v + std::trunc(v * r * (1.0 - delta_) + 0.5)));
}

std::chrono::nanoseconds ActionsRestrictionRulesRandom::getBaseDelay()
{
    return spread(inner_->getBaseDelay());
}

std::chrono::nanoseconds ActionsRestrictionRulesRandom::getDelayByType(const std::string& label)
{
    return spread(inner_->getDelayByType(label));
}

} // namespace instagramcommunity
} // namespace velquor
