#pragma once
// Makes the calling process (and the programs it starts) meet some system
// calls as on a file system that refuses them, every other call working as
// before, through a seccomp filter:
//   no-replace-rename  renameat2 with RENAME_NOREPLACE answers EINVAL, as on
//                      NFS and several FUSE file systems
//   flush:ERRNO        fsync, fdatasync and syncfs answer the error ERRNO
//   close:ERRNO        close answers ERRNO, as on a network file system that
//                      reports a full disk only when a file is closed (the
//                      descriptor stays open); the dynamic loader checks its
//                      own closes, so this one suits a program that is
//                      already running
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <string_view>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#if !defined(__x86_64__)
#error "the filters below are written for x86-64 system call numbers"
#endif

namespace system_call_refusal {

constexpr unsigned int answer(int error)
{
    return SECCOMP_RET_ERRNO | static_cast<unsigned int>(error);
}

// Every filter starts by letting calls of other architectures through and
// loading the call's number.
inline std::vector<sock_filter> filter_start()
{
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
}

inline std::vector<sock_filter> no_replace_rename_filter()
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

inline std::vector<sock_filter> flush_filter(int error)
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

inline std::vector<sock_filter> close_filter(int error)
{
    auto instructions = filter_start();
    instructions.insert(instructions.end(), {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, answer(error)),
    });
    return instructions;
}

// The error number after `prefix` in `what`: 0 when `what` does not begin
// with it, -1 when no error number follows.
inline int error_number(std::string_view what, std::string_view prefix)
{
    if (!what.starts_with(prefix))
        return 0;
    int const error = std::atoi(std::string(what.substr(prefix.size())).c_str());
    return error > 0 && error < 4096 ? error : -1;
}

// Installs the refusal that `what` names (see above) and checks it with a
// call that could not succeed otherwise, so that only the filter can give
// the answer looked for. Gives an explanation when that fails, else nothing.
inline std::string refuse(std::string_view what)
{
    int const flush_error = error_number(what, "flush:");
    int const close_error = error_number(what, "close:");
    if (flush_error < 0 || close_error < 0)
        return "ERRNO must be a positive error number";
    std::vector<sock_filter> instructions;
    if (what == "no-replace-rename")
        instructions = no_replace_rename_filter();
    else if (flush_error > 0)
        instructions = flush_filter(flush_error);
    else if (close_error > 0)
        instructions = close_filter(close_error);
    else
        return "unknown refusal '" + std::string(what) + "'";

    sock_fprog const program { static_cast<unsigned short>(instructions.size()), instructions.data() };
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return std::string("no_new_privs: ") + std::strerror(errno);
    if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return std::string("seccomp: ") + std::strerror(errno);

    bool works = false;
    if (flush_error > 0)
        works = ::fsync(-1) != 0 && errno == flush_error;
    else if (close_error > 0)
        works = ::close(-1) != 0 && errno == close_error;
    else
        works = ::renameat2(AT_FDCWD, "/nonexistent/a", AT_FDCWD, "/nonexistent/b", RENAME_NOREPLACE) != 0
            && errno == EINVAL;
    if (!works)
        return "the filter did not take effect";
    return {};
}

}
