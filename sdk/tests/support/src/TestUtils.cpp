/*
 * Helpers for tests: temporary directories, whole-file reads and writes, a loopback port, and
 * running a command with its output captured. runCommand does the most: it starts a child on two
 * pipes, drains both until they close or the deadline passes, then ends the child's process group
 * and reports the exit status.
 */
#include <velquor/testkit/TestUtils.h>

#include "details/ChildProcess.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velquor::testkit
{

TempDir::TempDir(std::string_view prefix)
{
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real directory name afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // The error_code overload does not throw on a failed removal, which in a destructor would end
    // the program.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const
{
    return path_ + "/" + std::string(name);
}

std::uint16_t freeLoopbackPort()
{
    namespace ip = boost::asio::ip;
    boost::asio::io_context context;
    // Port 0 lets the kernel choose. The acceptor closes on return, so the caller can bind the
    // port, but nothing reserves it meanwhile.
    ip::tcp::acceptor acceptor(context, ip::tcp::endpoint(ip::make_address_v4("127.0.0.1"), 0));
    return acceptor.local_endpoint().port();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, std::string_view content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out write errors that the destructor would swallow. A failed open is
    // caught too, as the stream is already in a failed state.
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
}

CommandResult runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    if (pipe2(errPipe, O_CLOEXEC) != 0)
    {
        const int e = errno;
        close(outPipe[0]);
        close(outPipe[1]);
        throw std::system_error(e, std::generic_category(), "pipe2");
    }
    CommandResult result;
    std::optional<details::ChildProcess> child;
    try
    {
        child.emplace(argv, outPipe[1], errPipe[1]);
    }
    catch (...)
    {
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        throw;
    }
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(outPipe[1]);
    close(errPipe[1]);

    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (open > 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
        {
            result.timedOut = true;
            break;
        }
        // Waiting on both pipes at once keeps the child from blocking on a full stderr pipe while
        // only stdout is read, or the reverse.
        const int ready = poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[16384];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
            {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
            else if (n == 0 || errno != EINTR)
            {
                close(fds[i].fd);
                // poll skips negative descriptors, so the other pipe can still be waited for
                // alone.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);
    if (result.timedOut)
    {
        child->terminate(std::chrono::milliseconds(500));
    }
    else
    {
        // Output closed: the program is exiting; give it the rest of the deadline.
        while (child->running() && std::chrono::steady_clock::now() < deadline)
            usleep(1000);
        if (child->running())
            result.timedOut = true;
        // Needed even after a normal exit: it also kills whatever the command left running in its
        // group.
        child->terminate(std::chrono::milliseconds(500));
    }
    // A child ended by a signal gives the negated number, for example -15 for SIGTERM; -1 stands
    // for no known status.
    result.exitCode = child->exitStatus().value_or(-1);
    return result;
}

} // namespace velquor::testkit
