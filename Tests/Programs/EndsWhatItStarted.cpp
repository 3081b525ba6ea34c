// Runs a test program (its command line is this program's arguments) as the reaper of whatever it starts: a
// program that the test started and left running when it ended would run on unseen, in a home already
// deleted, and pass. Each one left is named with its command line, ended, and fails the run; a zombie ended
// and counts not. Ends with the test program's own status, or 1 when that was 0 (or the skipped status) and
// it left one.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Process {
    pid_t parent = 0;
    bool zombie = false;
};

std::string contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::map<pid_t, Process> allProcesses() {
    std::map<pid_t, Process> processes;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return processes;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        // "<pid> (<name>) <state> <parent> ...": the name may hold spaces and parentheses.
        const std::string stat = contents("/proc/" + std::to_string(pid) + "/stat");
        const auto nameEnd = stat.rfind(')');
        if (nameEnd == std::string::npos || nameEnd + 4 > stat.size())
            continue;
        Process process;
        process.zombie = stat[nameEnd + 2] == 'Z';
        process.parent = pid_t(std::atoi(stat.c_str() + nameEnd + 4));
        processes[pid] = process;
    }
    ::closedir(proc);
    return processes;
}

// The processes that descend from this one and still run.
std::vector<pid_t> runningDescendants() {
    const auto processes = allProcesses();
    std::vector<pid_t> found;
    for (const auto& [pid, process] : processes) {
        if (process.zombie)
            continue;
        for (pid_t parent = process.parent; parent > 1;) {
            if (parent == ::getpid()) {
                found.push_back(pid);
                break;
            }
            const auto next = processes.find(parent);
            parent = next == processes.end() ? 0 : next->second.parent;
        }
    }
    return found;
}

std::string describe(pid_t pid) {
    std::string line = contents("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    char executable[4096] = {};
    const ssize_t length =
        ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), executable, sizeof executable - 1);
    return std::string(length > 0 ? executable : "?") + " (pid " + std::to_string(pid) + "): " + line;
}

// Ends every process that descends from this one, through a hold on each (its number may be another's by the
// time it is signalled), and takes the status of each that became this process's child.
void endAndReapDescendants() {
    for (int round = 0; round < 100; ++round) {
        const auto left = runningDescendants();
        for (const pid_t pid : left) {
            const int hold = int(::syscall(SYS_pidfd_open, pid, 0));
            if (hold >= 0) {
                ::syscall(SYS_pidfd_send_signal, hold, SIGKILL, nullptr, 0);
                ::close(hold);
            }
        }
        // Those killed leave their own children to this process, which the next round finds.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (left.empty())
            return;
        ::usleep(20000);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <test program> [arguments]\n", argv[0]);
        return 2;
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid_t test = 0;
    if (::posix_spawn(&test, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
        std::fprintf(stderr, "EndsWhatItStarted: %s could not start: %s\n", argv[1], std::strerror(errno));
        return 127;
    }
    int status = 0;
    while (::waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    // Left by the test, judged as it ends: a helper in its idle grace counts too, since it ends only later.
    const auto left = runningDescendants();
    std::string command;
    for (int index = 1; index < argc; ++index)
        command += std::string(index > 1 ? " " : "") + argv[index];
    for (const pid_t pid : left)
        std::fprintf(stderr, "EndsWhatItStarted: %s left a program running, ended now: %s\n", command.c_str(),
                     describe(pid).c_str());
    endAndReapDescendants();
    const int ownStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (!left.empty() && (ownStatus == 0 || ownStatus == 77)) {
        std::fprintf(stderr, "EndsWhatItStarted: %zu program(s) left running, which fails %s\n", left.size(),
                     command.c_str());
        return 1;
    }
    return ownStatus;
}
