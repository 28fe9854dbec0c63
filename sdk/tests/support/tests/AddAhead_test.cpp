// The lead of a post added a moment ahead grows while the adder refuses it.

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/testkit/AddAhead.h>

using namespace std::chrono;
using velquor::testkit::addAhead;

namespace
{

// Takes a time at least `needed` ahead of the call, as a slow intake does.
struct Adder
{
    milliseconds needed;
    std::vector<milliseconds> leads;

    std::shared_ptr<int> operator()(system_clock::time_point when)
    {
        const milliseconds lead = duration_cast<milliseconds>(when - system_clock::now());
        leads.push_back(lead);
        return lead >= needed ? std::make_shared<int>(1) : nullptr;
    }
};

} // namespace

TEST(AddAhead, DoublesTheLeadUntilTaken)
{
    const struct
    {
        const char* name;
        milliseconds first;
        milliseconds needed;
        std::size_t calls;
    } cases[] = {
        {"taken at once", seconds(1), milliseconds(0), 1},
        {"taken at 4 s", seconds(1), milliseconds(3500), 3},
        {"no lead at first", milliseconds(0), milliseconds(500), 2},
        {"never taken", seconds(1), seconds(60), 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Adder adder{c.needed, {}};
        const std::shared_ptr<int> added = addAhead(std::ref(adder), c.first);
        EXPECT_EQ(c.needed < seconds(16), static_cast<bool>(added));
        EXPECT_EQ(c.calls, adder.leads.size());
        EXPECT_LE(adder.leads.back(), seconds(16));
    }
}
