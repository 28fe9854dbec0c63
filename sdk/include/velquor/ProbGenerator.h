#pragma once

// Picks one index out of weighted alternatives, each with a chance
// proportional to its weight, on the 48-bit generator of the drand48 family,
// so that a seed gives the same choices everywhere.

#include <memory>

namespace velquor
{

class ProbGenerator
{
public:
    // The drand48 convention's seed 1.
    ProbGenerator();
    // Only the low 32 bits of the seed matter, as for srand48.
    explicit ProbGenerator(long long seed);
    ~ProbGenerator();
    ProbGenerator(const ProbGenerator&) = delete;
    ProbGenerator& operator=(const ProbGenerator&) = delete;

    // Negative weights are not refused; callers pass none.
    void push_back(double weight);
    // At least one weight and a positive total.
    bool valid() const;
    // An index in [0, number of weights); advances the generator. -1 without
    // drawing when not valid().
    int generate() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velquor
