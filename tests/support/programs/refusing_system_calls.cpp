// Runs a program as on a file system that refuses some calls, every other
// system call working as before (system_call_refusal.hpp lists the refusals).
// The program and its children keep the refusal.
//   refusing_system_calls no-replace-rename|flush:ERRNO PROGRAM [ARGUMENTS...]
// Exits with 125 when the refusal cannot be put in place or does not work.
#include "system_call_refusal.hpp"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: refusing_system_calls no-replace-rename|flush:ERRNO PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    if (std::string const failure = system_call_refusal::refuse(argv[1]); !failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 125;
    }
    ::execv(argv[2], argv + 2);
    std::perror(argv[2]);
    return 125;
}
