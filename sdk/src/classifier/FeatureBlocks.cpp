/*
 * Turns numbers and texts into runs of 0.0 and 1.0 that both preparers append to one vector. How
 * many codes an append adds depends only on its thresholds and words, not on the data, which keeps
 * each later code at a fixed position. The words must come sorted from dictionary before
 * countEntries can count them in a single walk.
 */
#include "FeatureBlocks.h"

#include <algorithm>

namespace velquor
{
namespace instagramml
{
namespace features
{

void appendThresholds(Codes& out, float x, const Thresholds& thresholds)
{
    // With ascending thresholds the ones come first: 30 against 5, 10, 20, 50, 100 gives 1, 1, 1,
    // 0, 0.
    for (const float threshold : thresholds)
        out.push_back(x >= threshold ? 1.0f : 0.0f);
}

void appendProfileStart(Codes& out, const UserData& data)
{
    appendThresholds(out, static_cast<float>(data.biography.size()), {5, 10, 20, 50, 100});
    appendThresholds(out, static_cast<float>(data.externalUrl.size()), {1});
    out.push_back(data.followingCount < data.followersCount ? 1.0f : 0.0f);
}

void appendMeanAndMedian(Codes& out, const std::vector<float>& values, const Thresholds& thresholds,
                         bool emptyAsZeros)
{
    if (values.empty() && emptyAsZeros)
    {
        out.insert(out.end(), 2 * thresholds.size(), 0.0f);
        return;
    }
    float mean = 0.0f;
    float median = 0.0f;
    if (!values.empty())
    {
        const auto count = static_cast<float>(values.size());
        for (const float value : values)
            mean += value / count;
        // Sorts a copy, as the caller's values are const. For 1, 2, 4, 9 the mean is 4 and the
        // median (2 + 4) / 2 = 3.
        std::vector<float> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        median = sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0f;
    }
    appendThresholds(out, mean, thresholds);
    appendThresholds(out, median, thresholds);
}

float ratio(std::int64_t a, std::int64_t b)
{
    const std::int64_t larger = std::max(a, b);
    const std::int64_t smaller = std::min(a, b);
    return static_cast<float>(larger) / static_cast<float>(smaller == 0 ? 1 : smaller);
}

std::vector<float> postingIntervals(const std::vector<std::int64_t>& takenAt)
{
    std::vector<float> hours;
    // Written as i + 1 < size because size - 1 is unsigned and would wrap round for an empty list.
    for (std::size_t i = 0; i + 1 < takenAt.size(); ++i)
        hours.push_back(static_cast<float>(takenAt[i] - takenAt[i + 1]) / 3600.0f);
    return hours;
}

std::vector<std::string> dictionary(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t from = 0;
    for (std::size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', from))
    {
        words.push_back(text.substr(from, comma - from));
        from = comma + 1;
    }
    words.push_back(text.substr(from));
    std::sort(words.begin(), words.end());
    return words;
}

std::vector<int> countEntries(const TokenMap& tokens, const std::vector<std::string>& words)
{
    std::vector<const std::string*> all;
    for (const auto& kind : tokens)
    {
        for (const std::string& token : kind.second)
            all.push_back(&token);
    }
    std::sort(all.begin(), all.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

    // Both lists ascending: one walk.
    std::vector<int> counts(words.size(), 0);
    std::size_t entry = 0;
    for (std::size_t token = 0; token < all.size() && entry < words.size();)
    {
        // Only the token advances on a match, so repeats add up: tokens a, b, b, d against words
        // b, c, d give 2, 0, 1. If the words held an entry twice, the first would take the whole
        // count and the second stay 0.
        const int order = all[token]->compare(words[entry]);
        if (order == 0)
        {
            ++counts[entry];
            ++token;
        }
        else if (order < 0)
            ++token;
        else
            ++entry;
    }
    return counts;
}

void appendShares(Codes& out, const std::vector<std::string>& texts, const std::vector<std::string>& words,
                  const Thresholds& thresholds)
{
    for (const std::string& word : words)
    {
        int holding = 0;
        for (const std::string& text : texts)
        {
            // Adds one per text however often the word occurs in it. 3 of 12 texts give 25, which
            // against 20, 40, 60, 80 sets only the first code.
            if (text.find(word) != std::string::npos)
                ++holding;
        }
        // No texts: 0/0 codes as all 0.0.
        appendThresholds(out, 100.0f * static_cast<float>(holding) / static_cast<float>(texts.size()),
                         thresholds);
    }
}

} // namespace features
} // namespace instagramml
} // namespace velquor
