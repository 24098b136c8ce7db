// Stands in for the game: records how it was started, then exits with a
// chosen code at once or stays alive for a while.
//
//   ZARVO2_FAKE_GAME_REPORT       file to write: the working folder, the program
//                                 path it was given and each argument, each
//                                 followed by a NUL byte
//   ZARVO2_FAKE_GAME_EXIT         exit at once with this code
//   ZARVO2_FAKE_GAME_LIFETIME_MS  otherwise stay alive this long (60 s when unset)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

// A child that outlives the test must not hold the test runner's output pipe open.
void detach_output()
{
    int const null_device = ::open("/dev/null", O_WRONLY);
    if (null_device >= 0) {
        ::dup2(null_device, STDOUT_FILENO);
        ::dup2(null_device, STDERR_FILENO);
        ::close(null_device);
    }
}

void write_report(char const* report_path, int argc, char** argv)
{
    std::string contents;
    char folder[4096] = {};
    if (::getcwd(folder, sizeof folder))
        contents += folder;
    contents += '\0';
    for (int index = 0; index < argc; ++index) {
        contents += argv[index];
        contents += '\0';
    }
    std::string const partial = std::string(report_path) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file)
        std::exit(90);
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::fclose(file);
    std::rename(partial.c_str(), report_path);
}

}

int main(int argc, char** argv)
{
    detach_output();
    if (char const* report = std::getenv("ZARVO2_FAKE_GAME_REPORT"))
        write_report(report, argc, argv);
    if (char const* code = std::getenv("ZARVO2_FAKE_GAME_EXIT"))
        return std::atoi(code);
    long lifetime = 60'000;
    if (char const* text = std::getenv("ZARVO2_FAKE_GAME_LIFETIME_MS"))
        lifetime = std::atol(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(lifetime));
    return 0;
}
