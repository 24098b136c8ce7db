// Stands in for a launcher taking part in a self-upgrade. Every start appends
// one line to the file named by ZARVO2_FAKE_LAUNCHER_REPORT: the process id,
// the working folder and each argument, separated by tabs.
//
// Started with "--launcher-update-ready <receipt>", it then carries out the
// comma-separated actions in ZARVO2_FAKE_LAUNCHER_ACTIONS, in order:
//   ready      create the receipt file (create-new)
//   ready-after-exit
//              leave the receipt to a child that creates it as soon as this
//              process has ended (to be followed by exit:N), so that the
//              receipt never exists while this process still runs
//   pin        make its own program file immutable, so it cannot be renamed
//   sleep:MS   wait MS milliseconds
//   exit:N     exit with code N
//   signal:N   end by signal N
//   stay       stay alive (for at most 60 s)
// Started with no arguments, as a restored previous launcher is, it only
// reports and exits.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

void detach_output()
{
    int const null_device = ::open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
        ::dup2(null_device, STDOUT_FILENO);
        ::dup2(null_device, STDERR_FILENO);
        ::close(null_device);
    }
}

void report(int argc, char** argv)
{
    char const* report_path = std::getenv("ZARVO2_FAKE_LAUNCHER_REPORT");
    if (!report_path)
        return;
    std::string line = std::to_string(::getpid());
    char folder[4096] = {};
    line += '\t';
    if (::getcwd(folder, sizeof folder))
        line += folder;
    for (int index = 1; index < argc; ++index) {
        line += '\t';
        line += argv[index];
    }
    line += '\n';
    int const file = ::open(report_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (file < 0 || ::write(file, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::exit(90);
    ::close(file);
}

void pin(char const* program)
{
    int const file = ::open(program, O_RDONLY);
    int flags = 0;
    if (file < 0 || ::ioctl(file, FS_IOC_GETFLAGS, &flags) != 0)
        std::exit(91);
    flags |= FS_IMMUTABLE_FL;
    if (::ioctl(file, FS_IOC_SETFLAGS, &flags) != 0)
        std::exit(92);
    ::close(file);
}

}

int main(int argc, char** argv)
{
    detach_output();
    report(argc, argv);
    if (argc != 3 || std::strcmp(argv[1], "--launcher-update-ready") != 0)
        return 0;

    std::string actions = std::getenv("ZARVO2_FAKE_LAUNCHER_ACTIONS") ? std::getenv("ZARVO2_FAKE_LAUNCHER_ACTIONS") : "";
    size_t start = 0;
    while (start < actions.size()) {
        size_t end = actions.find(',', start);
        if (end == std::string::npos)
            end = actions.size();
        std::string const action = actions.substr(start, end - start);
        start = end + 1;
        if (action == "ready") {
            int const file = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (file < 0)
                return 93;
            ::close(file);
        } else if (action == "ready-after-exit") {
            pid_t const parent = ::getpid();
            if (::fork() == 0) {
                while (::getppid() == parent)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                int const file = ::open(argv[2], O_WRONLY | O_CREAT | O_EXCL, 0644);
                std::_Exit(file < 0 ? 93 : 0);
            }
        } else if (action == "pin") {
            pin(argv[0]);
        } else if (action.starts_with("sleep:")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(action.c_str() + 6)));
        } else if (action.starts_with("exit:")) {
            // No exit handlers: under LeakSanitizer they scan the heap, which
            // would leave a gap between "ready" and the exit long enough for
            // the receipt to be seen first.
            std::_Exit(std::atoi(action.c_str() + 5));
        } else if (action.starts_with("signal:")) {
            std::signal(std::atoi(action.c_str() + 7), SIG_DFL);
            std::raise(std::atoi(action.c_str() + 7));
        } else if (action == "stay") {
            std::this_thread::sleep_for(std::chrono::seconds(60));
        } else {
            return 94;
        }
    }
    return 0;
}
