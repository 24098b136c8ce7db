// Runs a program as on a file system that has no no-replace rename (NFS and
// several FUSE file systems): renameat2 with RENAME_NOREPLACE answers EINVAL,
// every other system call works as before. A seccomp filter does it, which
// the program and its children keep.
//   without_no_replace_rename PROGRAM [ARGUMENTS...]
// Exits with 125 when the filter cannot be installed or does not work.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "the filter below is written for x86-64 system call numbers"
#endif

namespace {

int refuse(char const* what)
{
    std::perror(what);
    return 125;
}

}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: without_no_replace_rename PROGRAM [ARGUMENTS...]\n", stderr);
        return 125;
    }
    sock_filter instructions[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 3),
        // The flags are the fifth argument; their low half holds the flag.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_NOREPLACE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog const program { static_cast<unsigned short>(sizeof instructions / sizeof instructions[0]), instructions };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return refuse("no_new_privs");
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return refuse("seccomp");

    // Nothing exists at either path, so only the filter can answer EINVAL.
    if (::renameat2(AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b", RENAME_NOREPLACE) == 0 || errno != EINVAL) {
        std::fputs("the filter did not take effect\n", stderr);
        return 125;
    }
    ::execv(argv[1], argv + 1);
    return refuse(argv[1]);
}
