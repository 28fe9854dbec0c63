/*
 * Checks helpers over nlohmann::json values: presence tests, reads with a fallback, and a walk
 * through nested values. The reads run mainly against one constant document whose members differ
 * in type, so a member name picks the conversion under test. Fallbacks and preset targets show
 * whether a stored value was taken or refused. The walk is checked for its order, for skipping a
 * subtree and for very deep input.
 */
#include "velquor/json/NlohmannJson.h"

#include "SmallStack.h"

#include <string>
#include <utility>
#include <vector>

#include <boost/function.hpp>
#include <boost/optional/optional_io.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

namespace vj = velquor::json;
using nlohmann::json;

// num42, num45 and spaced hold text that resembles a number; they separate tryGet, which refuses
// text for a number, from tryGetLexicalCast, which tries to parse it.
const json doc = json::parse(R"({
  "s": "text", "n": 4.5, "i": 42, "neg": -1, "t": true, "z": null,
  "num42": "42", "num45": "4.5", "spaced": " 42", "num25": "2.5",
  "a": {"b": 1}, "a.b": "dotted", "arr": [10, null]
})");

TEST(NlohmannJson, ExistsNeedsANonNullMemberOfThatExactName)
{
    const std::pair<std::string, bool> keys[] = {
        {"s", true}, {"t", true}, {"a", true}, {"a.b", true}, {"z", false}, {"missing", false}, {"S", false},
    };
    for (const auto& k : keys)
    {
        SCOPED_TRACE(k.first);
        EXPECT_EQ(vj::exists(doc, k.first), k.second);
    }
    // None of these values has named members, so the answer is false and not a type error.
    const json notObjects[] = {json::array({1, 2}), json(3), json("s"), json()};
    for (const json& v : notObjects)
        EXPECT_FALSE(vj::exists(v, "s")) << v.dump();
}

TEST(NlohmannJson, ExistsWithAPointerNeverThrows)
{
    // /arr/1 exists but is null, so it counts as absent just like /arr/2 past the end. /arr/x uses
    // a name where an index is needed and /s/x steps into a string; both must give false and not
    // an exception.
    const std::pair<std::string, bool> pointers[] = {
        {"/a/b", true},    {"/a/c", false}, {"/arr/0", true}, {"/arr/1", false}, {"/arr/2", false},
        {"/arr/x", false}, {"/s/x", false}, {"/z", false},    {"/a.b", true},
    };
    for (const auto& p : pointers)
    {
        SCOPED_TRACE(p.first);
        EXPECT_EQ(vj::exists(doc, vj::JsonPointer(p.first)), p.second);
    }
}

TEST(NlohmannJson, TryGetFallsBackOnMissingNullOrMistyped)
{
    EXPECT_EQ(vj::tryGet(doc, "s", "fb"), "text");
    EXPECT_EQ(vj::tryGet(doc, "i", "fb"), "fb");
    EXPECT_EQ(vj::tryGet(doc, "z", "fb"), "fb");
    EXPECT_EQ(vj::tryGet(doc, "s", std::string("fb")), "text");
    EXPECT_EQ(vj::tryGet(doc, "n", std::string("fb")), "fb") << "numbers are not turned into text";

    EXPECT_EQ(vj::tryGet(doc, "t", false), true);
    EXPECT_EQ(vj::tryGet(doc, "i", false), false);
    // A bool is read only from a JSON boolean, so even the number 1 leaves the fallback. The other
    // direction works: true reads as 1 into an int.
    EXPECT_EQ(vj::tryGet(json::parse(R"({"one":1})"), "one", false), false);
    EXPECT_EQ(vj::tryGet(doc, "z", true), true);

    EXPECT_EQ(vj::tryGet(doc, "n", 0), 4) << "plain cast";
    EXPECT_EQ(vj::tryGet(doc, "t", 0), 1);
    EXPECT_EQ(vj::tryGet(doc, "num42", 7), 7);
    EXPECT_EQ(vj::tryGet(doc, "i", 0.0), 42.0);
    EXPECT_EQ(vj::tryGet(doc, "s", 1.5), 1.5);
    EXPECT_EQ(vj::tryGet(json::array({1}), "i", 3), 3);
}

TEST(NlohmannJson, TryGetIntoOptionalKeepsTheTargetOnFailure)
{
    // The preset 9 shows that a failed read leaves the target alone and does not reset it to none.
    boost::optional<int> i = 9;
    vj::tryGet(doc, "s", i);
    EXPECT_EQ(i, 9);
    vj::tryGet(doc, "z", i);
    EXPECT_EQ(i, 9);
    vj::tryGet(doc, "i", i);
    EXPECT_EQ(i, 42);

    boost::optional<std::string> s;
    vj::tryGet(doc, "i", s);
    EXPECT_EQ(s, boost::none);
    vj::tryGet(doc, "s", s);
    EXPECT_EQ(s, std::string("text"));

    boost::optional<unsigned int> u;
    // With a 32-bit unsigned int, -1 becomes 4294967296 - 1 = 4294967295.
    vj::tryGet(doc, "neg", u);
    EXPECT_EQ(u, 4294967295u) << "a negative number wraps";

    boost::optional<long long> ll;
    vj::tryGet(doc, "i", ll);
    EXPECT_EQ(ll, 42LL);

    boost::optional<bool> b;
    vj::tryGet(doc, "missing", b);
    EXPECT_EQ(b, boost::none);
    vj::tryGet(doc, "t", b);
    EXPECT_EQ(b, true);

    boost::optional<double> d;
    vj::tryGet(doc, "n", d);
    EXPECT_EQ(d, 4.5);
}

TEST(NlohmannJson, TryGetLexicalCastReadsNumericStrings)
{
    // Text must parse as an int from end to end, so "4.5" and " 42" with its leading space give
    // the fallback -1. A real JSON number is cast instead, so 4.5 gives 4.
    const std::pair<std::string, int> ints[] = {
        {"num42", 42}, {"num45", -1}, {"spaced", -1}, {"n", 4}, {"t", 1}, {"s", -1}, {"z", -1}, {"a", -1},
    };
    for (const auto& c : ints)
    {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(vj::tryGetLexicalCast(doc, c.first, -1), c.second);
    }
    EXPECT_EQ(vj::tryGetLexicalCast(doc, "num25", 0.0), 2.5);
    // true converts to 1 for an int, but for a double it leaves the fallback.
    EXPECT_EQ(vj::tryGetLexicalCast(doc, "t", -1.0), -1.0);
    EXPECT_EQ(vj::tryGetLexicalCast(doc, "num42", 0u), 42u);
}

TEST(NlohmannJson, IterateRecursiveVisitsDepthFirstInKeyOrder)
{
    const json v = json::parse(R"({"b":{"y":1,"x":[true,{"k":2}]},"a":3})");
    std::vector<std::string> seen;
    // The visitor's result decides whether the walk enters the value. It is false for x, so the
    // elements of x are not seen, while its sibling y still is. nlohmann::json keeps object keys
    // sorted, hence a before b and x before y.
    vj::iterate_recursive(v,
                          [&](const std::string& key, const json& value)
                          {
                              seen.push_back(key + "=" + value.dump());
                              return key != "x";
                          });
    EXPECT_EQ(seen, (std::vector<std::string>{"a=3", R"(b={"x":[true,{"k":2}],"y":1})", R"(x=[true,{"k":2}])",
                                              "y=1"}));

    seen.clear();
    // Array elements arrive with an empty key, and the root itself is not reported. The inner [1]
    // is followed by its own element before the walk goes on to 2.
    vj::iterate_recursive(json::array({json::array({1}), 2}),
                          [&](const std::string& key, const json& value)
                          {
                              seen.push_back(key + "=" + value.dump());
                              return true;
                          });
    EXPECT_EQ(seen, (std::vector<std::string>{"=[1]", "=1", "=2"}));
}

TEST(NlohmannJson, IterateRecursiveWithAnEmptyVisitor)
{
    // An empty object and a plain number have nothing to visit, so the empty function is not
    // called. The array has one element, and calling an empty boost::function throws.
    EXPECT_NO_THROW(vj::iterate_recursive(json::object(), vj::Visitor()));
    EXPECT_NO_THROW(vj::iterate_recursive(json(5), vj::Visitor()));
    EXPECT_THROW(vj::iterate_recursive(json::array({1}), vj::Visitor()), boost::bad_function_call);
}

TEST(NlohmannJson, IterateRecursiveHandlesDeepDocuments)
{
    // 10000 levels on a stack of 256 KiB leave about 26 bytes per level, less than a call frame
    // needs, so a walk that recursed once per level would overflow.
    const int depth = 10000;
    json v = json::array();
    json* innermost = &v;
    for (int i = 0; i < depth; ++i)
    {
        innermost->push_back(json::array());
        // Each array receives just one child, so no later push_back moves the element this pointer
        // refers to.
        innermost = &innermost->back();
    }
    // Only the walk runs on the small stack; the document is built and destroyed on the normal
    // one.
    velquor::testkit::runOnSmallStack(
        [&]
        {
            int visited = 0;
            vj::iterate_recursive(v,
                                  [&](const std::string&, const json&)
                                  {
                                      ++visited;
                                      return true;
                                  });
            EXPECT_EQ(visited, depth);
        });
}

} // namespace
