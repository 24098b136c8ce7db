// Flushes a folder's entries and then its whole file system in a process of
// its own, for tests that run it where their own process cannot be: in a
// mount namespace of its own, or with flushes refused.
//   flush_runner FOLDER
// Writes "flushed", or "error: " and the error's chain form, on a line.
#include "platform/file.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: flush_runner FOLDER\n", stderr);
        return 2;
    }
    platform::Path const folder(argv[1]);
    auto flushed = platform::sync_folder(folder);
    if (flushed)
        flushed = platform::sync_file_system(folder);
    std::string const line = flushed ? "flushed\n" : "error: " + flushed.error().chain_text() + "\n";
    std::fputs(line.c_str(), stdout);
    return flushed ? 0 : 1;
}
