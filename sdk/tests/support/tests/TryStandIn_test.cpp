// The site stand-in program as scripts/try starts it with the demo accounts:
// the pictures its post lists name are answered, so a demo account's phone
// preview shows them instead of grey tiles.

#include <velquor/testkit/InstagramStandIn.h>
#include <velquor/testkit/TestUtils.h>

#include <gtest/gtest.h>

#include <string>

namespace velquor::testkit
{
namespace
{

// Starts the program in the background, waits for its connect-to map, asks
// the picture host for the path as the application would (through the map,
// trusting the program's CA) and prints the status and type; the program
// ends with the script.
const char* const kAskPicture = R"(standin=$1 accounts=$2 dir=$3 path=$4
"$standin" --accounts "$accounts" --ca-out "$dir/ca.pem" --connect-to-out "$dir/map" >"$dir/log" 2>&1 &
pid=$!
trap 'kill $pid; wait $pid' EXIT
n=0
while [ ! -f "$dir/map" ]; do
  kill -0 $pid 2>/dev/null || { cat "$dir/log" >&2; exit 3; }
  n=$((n + 1)); [ $n -lt 600 ] || exit 4
  sleep 0.05
done
cdn=$(tr ',' '\n' <"$dir/map" | sed -n 's/^cdn\.instagram\.test=//p')
curl -q -sS --max-time 30 --noproxy '*' --cacert "$dir/ca.pem" --connect-to "cdn.instagram.test:443:$cdn" \
  -o "$dir/picture" -w '%{http_code} %{content_type}' "https://cdn.instagram.test$path"
)";

TEST(TryStandInProgram, AnswersThePicturesItsPostListsName)
{
    TempDir dir;
    // The thumbnail of a user's first post, named as the post lists name it.
    const std::string path = "/m/" + InstagramStandIn::itemId(GraphList::UserPosts, "1", 0) + "_640.jpg";
    const CommandResult asked =
        runCommand({"sh", "-c", kAskPicture, "ask-picture", STANDIN_PROGRAM, TRY_ACCOUNTS, dir.path(), path});
    ASSERT_EQ(asked.exitCode, 0) << asked.err;
    EXPECT_EQ(asked.out, "200 image/jpeg") << asked.err;
    EXPECT_EQ(readFile(dir.file("picture")).substr(0, 2), "\xff\xd8");
}

} // namespace
} // namespace velquor::testkit
