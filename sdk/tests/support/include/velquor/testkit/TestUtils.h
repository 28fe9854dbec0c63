#pragma once
// Small helpers every loopback test needs: temporary folders, free ports,
// files and running a command line program with a deadline.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velquor::testkit
{

// A fresh folder under the system temp dir, removed with everything in it
// when the object goes away.
class TempDir
{
public:
    explicit TempDir(std::string_view prefix = "velquor-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name; the file itself is not created.
    std::string file(std::string_view name) const;

private:
    std::string path_;
};

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and
// released). Someone else may take it before it is used; callers that hand
// it to another process retry on failure. Also useful as "nothing listens
// here" for connection-refused tests.
std::uint16_t freeLoopbackPort();

// True while a process of the group is running; zombies (dead, not yet
// reaped) do not count.
bool processGroupAlive(int group);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view content);

struct CommandResult
{
    int exitCode = -1;     // the program's exit code, or -signal when killed
    bool timedOut = false; // the deadline passed and the program was killed
    std::string out;       // everything it wrote to stdout
    std::string err;       // everything it wrote to stderr
};

// Runs argv[0] (an absolute path or a name looked up in PATH) with the given
// arguments in its own process group and collects its output. The program is
// killed when the deadline passes or when the calling process dies.
CommandResult runCommand(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

} // namespace velquor::testkit
