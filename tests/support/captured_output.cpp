/*
 * Runs a program with its standard output and error on pipes and collects what it writes under
 * time limits. The constructor spawns the child; read_output_line takes standard output a line at
 * a time, keeping unread bytes in m_output_read; finish drains both pipes until they close or the
 * limit passes, killing the process tree when it does, then reaps the child and returns both
 * streams and the exit status. finish hands over the buffered output too, so lines not yet read
 * are not lost. The destructor runs finish with a zero limit if it was never called.
 */
#include "support/captured_output.hpp"

#include "support/child_processes.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace test_support {

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

Pipe make_pipe()
{
    int ends[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 copies onto descriptors 1 and 2 do
    // not carry the flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    return { ends[0], ends[1] };
}

void close_descriptor(int& descriptor)
{
    // Setting -1 makes repeat calls do nothing, which the error and destructor paths rely on.
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

}

CapturedChild::CapturedChild(
    platform::Path const& program, std::vector<std::string> const& arguments, StandardOutput standard_output)
{
    Pipe output = make_pipe();
    Pipe error = make_pipe();
    // Closing the only read end before spawning makes every write the child makes to standard
    // output fail with a broken pipe.
    if (standard_output == StandardOutput::BrokenPipe)
        close_descriptor(output.read_end);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Missing leaves descriptor 1 closed in the child instead of pointing it at a pipe.
    if (standard_output == StandardOutput::Missing)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else
        posix_spawn_file_actions_adddup2(&actions, output.write_end, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error.write_end, STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // SIGPIPE is reset to its default in the child, since an ignored signal stays ignored across
    // exec and the test process may ignore it.
    sigset_t default_signals;
    sigemptyset(&default_signals);
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argument_vector;
    argument_vector.push_back(const_cast<char*>(program.c_str()));
    for (auto const& argument : arguments)
        argument_vector.push_back(const_cast<char*>(argument.c_str()));
    argument_vector.push_back(nullptr);

    int const spawned = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argument_vector.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write ends must close, or reads would never see end of file once the child
    // closes its own.
    close_descriptor(output.write_end);
    close_descriptor(error.write_end);
    m_output = output.read_end;
    m_error = error.read_end;
    // The destructor does not run after a throw from the constructor, so the read ends are closed
    // here.
    if (spawned != 0) {
        m_pid = -1;
        close_descriptor(m_output);
        close_descriptor(m_error);
        throw std::runtime_error("could not start " + program.native());
    }
}

CapturedChild::~CapturedChild()
{
    // A zero limit makes finish kill the process tree at once and then wait up to five seconds for
    // the streams to close.
    if (m_pid > 0)
        (void)finish(std::chrono::milliseconds(0));
    close_descriptor(m_output);
    close_descriptor(m_error);
}

std::string CapturedChild::read_output_line(std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    size_t end = m_output_read.find('\n');
    // Reads until a newline is buffered, the stream closes or the limit passes; a poll timeout or
    // interruption loops back to the deadline check.
    while (end == std::string::npos && m_output >= 0) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd stream { m_output, POLLIN, 0 };
        if (::poll(&stream, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        ssize_t const count = ::read(m_output, buffer, sizeof buffer);
        if (count > 0)
            m_output_read.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            close_descriptor(m_output);
        end = m_output_read.find('\n');
    }
    // Without a newline this returns all buffered text, possibly empty, and clears the buffer.
    std::string line = m_output_read.substr(0, end);
    m_output_read.erase(0, end == std::string::npos ? std::string::npos : end + 1);
    return line;
}

bool CapturedChild::has_error_output()
{
    if (m_error < 0)
        return true;
    pollfd stream { m_error, POLLIN, 0 };
    // A hangup also makes poll report the stream, so this is true once the child has closed
    // standard error as well as when it has written.
    return ::poll(&stream, 1, 0) > 0;
}

CapturedRun CapturedChild::finish(std::chrono::milliseconds limit)
{
    // Once the child has been killed, its streams get this long to end: a
    // program that it started and that left its tree (the started game, say)
    // may hold them on.
    constexpr std::chrono::seconds STREAMS_AFTER_KILL { 5 };

    CapturedRun run;
    run.standard_output = std::exchange(m_output_read, {});
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    while (m_output >= 0 || m_error >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The first expiry kills the tree and allows five more seconds; a second expiry gives up
        // on streams still open.
        if (left.count() <= 0) {
            if (killed)
                break;
            // Its error box and whatever else it started go with it, or they
            // would keep the streams open.
            end_process_tree(m_pid);
            killed = true;
            deadline = std::chrono::steady_clock::now() + STREAMS_AFTER_KILL;
            left = STREAMS_AFTER_KILL;
        }
        // A closed stream is passed as -1, which poll ignores.
        pollfd streams[2] = { { m_output, POLLIN, 0 }, { m_error, POLLIN, 0 } };
        int const ready = ::poll(streams, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            break;
        for (int index = 0; index < 2; ++index) {
            if (streams[index].fd < 0 || streams[index].revents == 0)
                continue;
            char buffer[4096];
            ssize_t const count = ::read(streams[index].fd, buffer, sizeof buffer);
            if (count > 0) {
                (index == 0 ? run.standard_output : run.standard_error).append(buffer, static_cast<size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close_descriptor(index == 0 ? m_output : m_error);
            }
        }
    }
    close_descriptor(m_output);
    close_descriptor(m_error);
    // A child can close its streams and run on: it gets what is left of the
    // limit to end as well.
    std::optional<int> exit_code;
    // After a kill no exit code is sought; otherwise the child gets the rest of the limit to exit
    // and is killed if it does not.
    if (!killed) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        exit_code = exit_code_within(m_pid, std::max(left, std::chrono::milliseconds(0)));
        if (!exit_code)
            end_process_tree(m_pid);
    }
    // A killed or late child is still reaped, and its status is reported as -1.
    if (!exit_code)
        (void)wait_for_child(m_pid);
    // Marks the child finished so the destructor does not run finish again.
    m_pid = -1;
    run.exit_status = exit_code.value_or(-1);
    return run;
}

CapturedRun run_captured(
    platform::Path const& program, std::vector<std::string> const& arguments, StandardOutput standard_output)
{
    CapturedChild child(program, arguments, standard_output);
    // Uses finish's default limit.
    return child.finish();
}

}
