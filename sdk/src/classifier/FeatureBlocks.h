#pragma once

// Building blocks shared by the feature preparers: threshold codes, the
// mean-and-median block, the larger-to-smaller ratio and the dictionary
// counts. Each appends its codes to the vector it is given.

#include <cstdint>
#include <string>
#include <vector>

#include <velquor/classifier/DataPreparer.h>
#include <velquor/classifier/TextWorker.h>

namespace velquor
{
namespace instagramml
{
namespace features
{

using Codes = std::vector<float>;
using Thresholds = std::vector<float>;

// One code per threshold: 1.0 where x >= threshold (never for NaN).
void appendThresholds(Codes& out, float x, const Thresholds& thresholds);

// The blocks both vectors open with: the biography's length, whether there
// is an external link, whether the account has more followers than it
// follows.
void appendProfileStart(Codes& out, const UserData& data);

// Mean, then median of values, each coded. With no values both are 0, or,
// when emptyAsZeros, every code is 0.0.
void appendMeanAndMedian(Codes& out, const std::vector<float>& values, const Thresholds& thresholds,
                         bool emptyAsZeros);

// The larger count divided by the smaller, a smaller 0 counting as 1.
float ratio(std::int64_t a, std::int64_t b);

// Hours between neighbouring posts, newest first.
std::vector<float> postingIntervals(const std::vector<std::int64_t>& takenAt);

// Words split at every comma, sorted by bytes.
std::vector<std::string> dictionary(const std::string& text);

// How often each entry of the sorted words occurs among the tokens.
std::vector<int> countEntries(const TokenMap& tokens, const std::vector<std::string>& words);

// Per entry: the coded share (percent) of texts holding it as a substring.
void appendShares(Codes& out, const std::vector<std::string>& texts, const std::vector<std::string>& words,
                  const Thresholds& thresholds);

} // namespace features
} // namespace instagramml
} // namespace velquor
