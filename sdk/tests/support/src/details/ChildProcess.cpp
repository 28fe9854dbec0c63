#include "details/ChildProcess.h"

#include <velquor/testkit/TestUtils.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velquor::testkit::details
{

namespace
{

int decodeStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return -1;
}

// Only async-signal-safe calls between fork and exec: the parent has threads.
[[noreturn]] void execChild(pid_t parent, const char* path, char* const* argv, int in, int out, int err)
{
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Nothing of ours (listening sockets above all) may stay open in the daemon.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
    {
        for (int fd = 3; fd < 65536; ++fd)
            close(fd);
    }
    execv(path, argv);
    _exit(127);
}

} // namespace

std::string findProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    path += ":/usr/sbin:/sbin"; // daemons live here and PATH may lack it
    std::istringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
    {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, int stdoutFd, int stderrFd)
{
    if (argv.empty())
        throw std::invalid_argument("ChildProcess: empty command line");
    const std::string path = findProgram(argv[0]);
    if (path.empty())
        throw std::runtime_error(argv[0] + " is not installed (scripts/install-deps installs it)");

    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);

    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        throw std::runtime_error("ChildProcess: cannot open /dev/null");
    const int out = stdoutFd >= 0 ? stdoutFd : devNull;
    const int err = stderrFd >= 0 ? stderrFd : devNull;

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        execChild(parent, path.c_str(), cargs.data(), devNull, out, err);
    const int forkErrno = errno;
    close(devNull);
    if (pid < 0)
        throw std::runtime_error(std::string("ChildProcess: fork failed: ") + std::strerror(forkErrno));
    // Also set here so that a kill of the group right after fork reaches it.
    setpgid(pid, pid);
    pid_ = pid;
}

ChildProcess::~ChildProcess()
{
    terminate();
}

bool ChildProcess::running()
{
    if (status_ || pid_ <= 0)
        return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_)
    {
        status_ = decodeStatus(status);
        return false;
    }
    return r == 0;
}

void ChildProcess::terminate(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return;
    // The leader first, alone: a daemon that forks helpers (danted) then stops
    // and reaps them itself. Signalling the whole group at once would orphan
    // them, and where init does not reap they would stay as zombies.
    if (running())
    {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        // Polls for the exit until the grace ends.
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (running())
        {
            kill(-pid_, SIGKILL);
            int status = 0;
            if (waitpid(pid_, &status, 0) == pid_)
                status_ = decodeStatus(status);
        }
    }
    // Whatever is left of the group goes too. The id cannot have been reused
    // while any member lives.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (processGroupAlive(pid_) && std::chrono::steady_clock::now() < deadline)
    {
        kill(-pid_, SIGKILL);
        // Polls the group until it is gone or the grace ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

bool listensOn(pid_t pid, std::uint16_t port)
{
    // /proc/net/tcp: "sl local rem st ... inode"; 127.0.0.1 is 0100007F, LISTEN is 0A.
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::vector<std::string> inodes;
    std::getline(table, line);
    while (std::getline(table, line))
    {
        std::istringstream fields(line);
        std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == wanted && state == "0A")
            inodes.push_back("socket:[" + inode + "]");
    }
    if (inodes.empty())
        return false;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir))
    {
        char target[256];
        const std::string link = fdDir + "/" + entry->d_name;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        target[n] = '\0';
        for (const auto& inode : inodes)
            found = found || inode == target;
    }
    closedir(dir);
    return found;
}

} // namespace velquor::testkit::details

namespace velquor::testkit
{

bool processGroupAlive(int group)
{
    DIR* proc = opendir("/proc");
    if (!proc)
        return false;
    bool alive = false;
    while (dirent* entry = readdir(proc))
    {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        std::ifstream statFile(std::string("/proc/") + entry->d_name + "/stat");
        std::string stat;
        std::getline(statFile, stat);
        // "pid (comm) state ppid pgrp …"; comm may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        fields >> state >> parent >> pgrp;
        if (pgrp == group && state != 'Z' && state != 'X')
        {
            alive = true;
            break;
        }
    }
    closedir(proc);
    return alive;
}

} // namespace velquor::testkit
