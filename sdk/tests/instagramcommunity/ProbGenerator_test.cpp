#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <velquor/ProbGenerator.h>

namespace velquor
{
namespace test
{
namespace
{

// With 1024 equal weights the bounds are exact binary fractions, so the
// index shows which 31-bit output was drawn: the first i with
// (i + 1) / 1024 >= u / 2^31.
int indexOfDraw(long u)
{
    const long step = 1L << 21;
    return u == 0 ? 0 : static_cast<int>((u + step - 1) / step - 1);
}

TEST(ProbGenerator, DrawsFollowTheCLibrarysLrand48)
{
    for (const long long seed : {0LL, 1LL, -1LL, (1LL << 32) + 5})
    {
        SCOPED_TRACE(seed);
        ProbGenerator generator(seed);
        for (int i = 0; i < 1024; ++i)
            generator.push_back(1.0);
        srand48(static_cast<long>(seed));
        for (int draw = 0; draw < 2000; ++draw)
            ASSERT_EQ(generator.generate(), indexOfDraw(lrand48())) << "draw " << draw;
    }
    // The default seed is srand48's 1.
    ProbGenerator plain;
    for (int i = 0; i < 1024; ++i)
        plain.push_back(2.5);
    srand48(1);
    for (int draw = 0; draw < 100; ++draw)
        ASSERT_EQ(plain.generate(), indexOfDraw(lrand48()));
}

TEST(ProbGenerator, WeightsDecideTheShare)
{
    ProbGenerator generator(20261215);
    for (const double weight : {100.0, 0.0, 100.0})
        generator.push_back(weight);
    ASSERT_TRUE(generator.valid());
    const int draws = 100000;
    std::vector<int> seen(3, 0);
    for (int i = 0; i < draws; ++i)
    {
        const int index = generator.generate();
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 3);
        ++seen[index];
    }
    EXPECT_EQ(seen[1], 0) << "a zero weight is never chosen";
    // Chi-square with one degree of freedom for a fair split; 10.83 is its
    // 0.1 % point.
    const double expected = draws / 2.0;
    const double chi2 = (seen[0] - expected) * (seen[0] - expected) / expected +
                        (seen[2] - expected) * (seen[2] - expected) / expected;
    EXPECT_LT(chi2, 10.83) << seen[0] << " against " << seen[2];
}

TEST(ProbGenerator, EdgesAndReproducibility)
{
    ProbGenerator one(7);
    one.push_back(3.0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(one.generate(), 0);

    // Against its precondition it answers at once rather than drawing for
    // ever or reading past the weights.
    ProbGenerator empty;
    EXPECT_FALSE(empty.valid());
    EXPECT_EQ(empty.generate(), -1);
    ProbGenerator zeros(3);
    zeros.push_back(0.0);
    zeros.push_back(0.0);
    EXPECT_FALSE(zeros.valid());
    EXPECT_EQ(zeros.generate(), -1);

    ProbGenerator a(99), b(99);
    for (const double weight : {5.0, 1.0, 0.0, 7.0, 3.0})
    {
        a.push_back(weight);
        b.push_back(weight);
    }
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(a.generate(), b.generate());
}

} // namespace
} // namespace test
} // namespace velquor
