#include <velquor/ProbGenerator.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <boost/random/linear_congruential.hpp>

namespace velquor
{

struct ProbGenerator::State
{
    double total = 0.0;
    boost::random::rand48 engine;
    std::vector<double> weights;
};

ProbGenerator::ProbGenerator() : state_(new State)
{
    // rand48's default seed is drand48's seed 1: state 0x1330E.
}

ProbGenerator::ProbGenerator(long long seed) : state_(new State)
{
    // rand48's seed takes the low 32 bits as srand48 does.
    state_->engine.seed(static_cast<std::uint32_t>(seed));
}

ProbGenerator::~ProbGenerator() = default;

void ProbGenerator::push_back(double weight)
{
    state_->weights.push_back(weight);
    state_->total += weight;
}

bool ProbGenerator::valid() const
{
    return !state_->weights.empty() && state_->total > 0.0;
}

int ProbGenerator::generate() const
{
    // Outside its precondition a draw could never land (all weights zero):
    // answer at once instead of drawing for ever.
    if (!valid())
        return -1;
    std::vector<double> cumulative;
    cumulative.reserve(state_->weights.size());
    double sum = 0.0;
    for (const double weight : state_->weights)
    {
        sum += weight / state_->total;
        cumulative.push_back(sum);
    }
    const double last = cumulative.back();
    if (!(last > 0.0))
        return -1;
    double x = 0.0;
    do
    {
        const double u = static_cast<double>(static_cast<std::uint32_t>(state_->engine()));
        x = u * (1.0 / 2147483648.0) * last;
    } while (x >= last);
    const auto found = std::lower_bound(cumulative.begin(), cumulative.end(), x);
    return static_cast<int>(std::min<std::ptrdiff_t>(found - cumulative.begin(),
                                                     static_cast<std::ptrdiff_t>(cumulative.size()) - 1));
}

} // namespace velquor
