#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {

namespace {

ExitStatus exit_status_from_wait_status(int wait_status)
{
    if (WIFSIGNALED(wait_status))
        return { static_cast<std::uint32_t>(128 + WTERMSIG(wait_status)) };
    return { static_cast<std::uint32_t>(WEXITSTATUS(wait_status)) };
}

ExitStatus exit_status_from_signal_information(siginfo_t const& info)
{
    if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
        return { static_cast<std::uint32_t>(128 + info.si_status) };
    return { static_cast<std::uint32_t>(info.si_status) };
}

// Waits for the child in the background so that it is collected when it
// ends. The launcher never learns how it ended: nobody asks any more.
void hand_to_reaper(pid_t pid) noexcept
{
    try {
        std::thread([pid] {
            int wait_status = 0;
            while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (std::system_error const&) {
        // Without a thread the child can only be collected now, if it has
        // already ended; otherwise it stays a zombie until the launcher exits
        // and the system collects it.
        int wait_status = 0;
        (void)::waitpid(pid, &wait_status, WNOHANG);
    }
}

class SpawnActions {
public:
    SpawnActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(SpawnActions const&) = delete;
    SpawnActions& operator=(SpawnActions const&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions {};
};

class SpawnAttributes {
public:
    SpawnAttributes() { ::posix_spawnattr_init(&m_attributes); }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(SpawnAttributes const&) = delete;
    SpawnAttributes& operator=(SpawnAttributes const&) = delete;
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes {};
};

}

std::string exit_status_text(ExitStatus status)
{
    if (static_cast<std::int32_t>(status.code) >= 0)
        return "exit code: " + std::to_string(status.code);
    constexpr char digits[] = "0123456789abcdef";
    std::string hexadecimal;
    for (std::uint32_t rest = status.code; rest != 0; rest /= 16)
        hexadecimal.insert(hexadecimal.begin(), digits[rest % 16]);
    return "exit code: 0x" + hexadecimal;
}

Process::Process(Process&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_group(other.m_group)
    , m_exit_status(std::exchange(other.m_exit_status, std::nullopt))
    , m_collected(std::exchange(other.m_collected, false))
{
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_group = other.m_group;
        m_exit_status = std::exchange(other.m_exit_status, std::nullopt);
        m_collected = std::exchange(other.m_collected, false);
    }
    return *this;
}

Process::~Process()
{
    release();
}

Result<Process> Process::start(Path const& program, std::vector<std::string> const& arguments,
    std::optional<Path> const& working_folder, ProcessGroup group)
{
    if (auto usable = check_system_path(program); !usable)
        return fail(std::move(usable.error()));
    if (working_folder) {
        if (auto usable = check_system_path(*working_folder); !usable)
            return fail(std::move(usable.error()));
    }
    // An argument is handed over as a C string as well.
    for (auto const& argument : arguments) {
        if (argument.find('\0') != std::string::npos)
            return fail("an argument contains a NUL byte");
    }

    // The child resolves a relative program path after changing its folder;
    // resolve it against ours first.
    std::error_code absolute_error;
    Path const absolute_program = program.is_absolute() ? program : std::filesystem::absolute(program, absolute_error);
    if (absolute_error)
        return fail(ErrorChain::from_os_error(absolute_error.value()));

    // The child gets the standard streams and nothing else: a pipe that the
    // launcher's own caller handed it would otherwise stay open as long as
    // the game runs, and keep that caller waiting for its end.
    SpawnActions actions;
    if (int const error = ::posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1))
        return fail(ErrorChain::from_os_error(error));
    if (working_folder) {
        if (int const error = ::posix_spawn_file_actions_addchdir_np(actions.get(), working_folder->c_str()))
            return fail(ErrorChain::from_os_error(error));
    }

    // A thread's blocked signals and an ignored SIGPIPE or SIGXFSZ (which the
    // launcher ignores itself) would otherwise carry over into the new program.
    SpawnAttributes attributes;
    sigset_t no_signals;
    sigemptyset(&no_signals);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    sigaddset(&default_signals, SIGXFSZ);
    ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    ::posix_spawnattr_setsigdefault(attributes.get(), &default_signals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (group == ProcessGroup::OwnGroup) {
        // Group 0: a new group whose id is the child's own.
        ::posix_spawnattr_setpgroup(attributes.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<char*> argument_vector;
    argument_vector.reserve(arguments.size() + 2);
    argument_vector.push_back(const_cast<char*>(absolute_program.c_str()));
    for (auto const& argument : arguments)
        argument_vector.push_back(const_cast<char*>(argument.c_str()));
    argument_vector.push_back(nullptr);

    pid_t pid = -1;
    if (int const error = ::posix_spawn(&pid, absolute_program.c_str(), actions.get(), attributes.get(),
            argument_vector.data(), environ))
        return fail(ErrorChain::from_os_error(error));
    return Process(pid, group);
}

Result<std::optional<ExitStatus>> Process::try_wait()
{
    if (m_exit_status)
        return m_exit_status;
    if (m_pid <= 0)
        return fail(ErrorChain::from_os_error(ECHILD));
    if (m_group == ProcessGroup::OwnGroup) {
        // Looked at without collecting it: until it is collected, its id
        // stays taken, so the group it led can still be signalled safely.
        siginfo_t info {};
        int result = -1;
        do {
            result = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
        } while (result < 0 && errno == EINTR);
        if (result < 0)
            return fail(ErrorChain::last_os_error());
        if (info.si_pid == 0)
            return std::optional<ExitStatus>();
        m_exit_status = exit_status_from_signal_information(info);
        return m_exit_status;
    }
    int wait_status = 0;
    pid_t result = -1;
    do {
        result = ::waitpid(m_pid, &wait_status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return fail(ErrorChain::last_os_error());
    if (result == 0)
        return std::optional<ExitStatus>();
    m_exit_status = exit_status_from_wait_status(wait_status);
    m_collected = true;
    return m_exit_status;
}

Result<ExitStatus> Process::wait()
{
    if (m_collected)
        return *m_exit_status;
    if (m_pid <= 0)
        return fail(ErrorChain::from_os_error(ECHILD));
    int wait_status = 0;
    pid_t result = -1;
    do {
        result = ::waitpid(m_pid, &wait_status, 0);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return fail(ErrorChain::last_os_error());
    m_exit_status = exit_status_from_wait_status(wait_status);
    m_collected = true;
    return *m_exit_status;
}

Status Process::terminate()
{
    if (m_collected)
        return {};
    if (m_pid <= 0)
        return fail(ErrorChain::from_os_error(ESRCH));
    // Until it is collected, an ended child stays a zombie and keeps its id,
    // and with it the id of the group it leads, so the signal cannot reach
    // another process.
    pid_t const receiver = m_group == ProcessGroup::OwnGroup ? -m_pid : m_pid;
    if (::kill(receiver, SIGKILL) != 0)
        return fail(ErrorChain::last_os_error());
    return {};
}

void Process::release()
{
    if (m_pid > 0 && !m_collected)
        hand_to_reaper(m_pid);
    disown();
}

void Process::disown()
{
    m_pid = -1;
    m_exit_status.reset();
    m_collected = false;
}

Result<std::optional<ProcessObserver>> ProcessObserver::open(std::uint32_t process_id)
{
    // Ids outside the range of the system's process ids name no process.
    if (process_id == 0 || process_id > static_cast<std::uint32_t>(INT_MAX))
        return std::optional<ProcessObserver>();
    // Called directly: this C library's declaration of pidfd_open lacks C
    // linkage for C++ callers.
    int const descriptor = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(process_id), 0u));
    if (descriptor < 0) {
        if (errno == ESRCH)
            return std::optional<ProcessObserver>();
        return fail(ErrorChain::last_os_error());
    }
    return std::optional<ProcessObserver>(ProcessObserver(descriptor));
}

ProcessObserver::ProcessObserver(ProcessObserver&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

ProcessObserver::~ProcessObserver()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Result<bool> ProcessObserver::wait_for_exit(std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto const remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int const remaining_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(remaining.count(), 0));
        pollfd entry { m_descriptor, POLLIN, 0 };
        int const ready = ::poll(&entry, 1, remaining_ms);
        if (ready > 0) {
            if ((entry.revents & POLLIN) != 0)
                return true;
            return fail(ErrorChain::from_os_error(EIO));
        }
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return fail(ErrorChain::last_os_error());
    }
}

void ignore_file_size_limit_signal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

std::uint32_t current_process_id()
{
    return static_cast<std::uint32_t>(::getpid());
}

void sleep_for(std::chrono::milliseconds duration)
{
    std::this_thread::sleep_for(duration);
}

}
