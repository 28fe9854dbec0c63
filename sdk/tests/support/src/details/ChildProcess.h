#pragma once
// A child program in its own process group, killed with its whole group when
// this object goes away, and sent SIGTERM by the kernel should the parent die.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velquor::testkit::details
{

class ChildProcess
{
public:
    // argv[0] is resolved through PATH when it holds no "/". The child's
    // stdin is /dev/null; stdout and stderr go to the given descriptors
    // (-1: /dev/null). Throws std::runtime_error when it cannot be started.
    ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // True until the child has exited (reaps it when it has).
    bool running();
    // Exit code, or -signal; empty while running.
    std::optional<int> exitStatus() const { return status_; }
    // SIGTERM to the child, SIGKILL to its group after `grace`; returns once
    // no process of the group runs any more.
    void terminate(std::chrono::milliseconds grace = std::chrono::seconds(3));

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Absolute path of a program found in PATH ("" when not found).
std::string findProgram(const std::string& name);

// True when process `pid` holds a socket listening on 127.0.0.1:port.
bool listensOn(pid_t pid, std::uint16_t port);

} // namespace velquor::testkit::details
