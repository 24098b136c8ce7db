// Runs a program as on a file system that refuses some calls, every other
// system call working as before. A seccomp filter does it, which the program
// and its children keep.
//   refusing_system_calls no-replace-rename PROGRAM [ARGUMENTS...]
//       renameat2 with RENAME_NOREPLACE answers EINVAL, as on NFS and several
//       FUSE file systems
//   refusing_system_calls flush:ERRNO PROGRAM [ARGUMENTS...]
//       fsync, fdatasync and syncfs answer the error number ERRNO
// Exits with 125 when the filter cannot be installed or does not work.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if !defined(__x86_64__)
#error "the filters below are written for x86-64 system call numbers"
#endif

namespace {

int refuse(char const* what)
{
    std::perror(what);
    return 125;
}

constexpr unsigned int answer(int error)
{
    return SECCOMP_RET_ERRNO | static_cast<unsigned int>(error);
}

// Every filter starts by letting calls of other architectures through and
// loading the call's number.
std::vector<sock_filter> filter_start()
{
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
}

std::vector<sock_filter> no_replace_rename_filter()
{
    auto instructions = filter_start();
    instructions.insert(instructions.end(), {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // The flags are the fifth argument; their low half holds the flag.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, answer(EINVAL)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
    return instructions;
}

std::vector<sock_filter> flush_filter(int error)
{
    auto instructions = filter_start();
    instructions.insert(instructions.end(), {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fsync, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fdatasync, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_syncfs, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, answer(error)),
    });
    return instructions;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: refusing_system_calls no-replace-rename|flush:ERRNO PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    std::string_view const what = argv[1];
    std::vector<sock_filter> instructions;
    int flush_error = 0;
    if (what == "no-replace-rename") {
        instructions = no_replace_rename_filter();
    } else if (what.starts_with("flush:")) {
        flush_error = std::atoi(argv[1] + 6);
        if (flush_error <= 0 || flush_error >= 4096) {
            std::fputs("ERRNO must be a positive error number\n", stderr);
            return 125;
        }
        instructions = flush_filter(flush_error);
    } else {
        std::fprintf(stderr, "unknown refusal '%s'\n", argv[1]);
        return 125;
    }

    sock_fprog const program { static_cast<unsigned short>(instructions.size()), instructions.data() };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return refuse("no_new_privs");
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return refuse("seccomp");

    // Calls that could not succeed otherwise, so that only the filter can
    // give the answer looked for.
    bool const works = flush_error == 0
        ? ::renameat2(AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b", RENAME_NOREPLACE) != 0 && errno == EINVAL
        : ::fsync(-1) != 0 && errno == flush_error;
    if (!works) {
        std::fputs("the filter did not take effect\n", stderr);
        return 125;
    }
    ::execv(argv[2], argv + 2);
    return refuse(argv[2]);
}
