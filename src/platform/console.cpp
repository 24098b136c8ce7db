/*
 * Writes text to the standard output and error streams with raw write calls, retrying after
 * interrupts and partial writes until all of it is out, and gives any closed standard stream the
 * null device. Each write runs under a guard that blocks SIGPIPE on the calling thread only, so a
 * reader that went away turns into an EPIPE error, and the guard then restores the thread's
 * previous mask.
 */
#include "platform/console.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace platform {

namespace {

// Keeps SIGPIPE from ending the process while the calling thread writes; a
// SIGPIPE that the write raised is taken off the thread again, so the write
// just fails with EPIPE. Other threads keep their signal handling.
class PipeSignalGuard {
public:
    PipeSignalGuard()
    {
        sigemptyset(&m_pipe_signal);
        sigaddset(&m_pipe_signal, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // Remembers whether SIGPIPE was already pending before the write, so that the destructor
        // never takes away a signal the write did not raise.
        m_was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe_signal, &m_previous_mask);
    }

    ~PipeSignalGuard()
    {
        // With a zero timeout, this takes away the SIGPIPE raised by the failed write, so it is
        // not delivered once the old mask returns; the call is repeated only when it is
        // interrupted.
        if (m_raised && !m_was_pending) {
            timespec const no_wait {};
            while (sigtimedwait(&m_pipe_signal, nullptr, &no_wait) < 0 && errno == EINTR) {
            }
        }
        // The mask is restored only after the pending signal was taken, else the signal would end
        // the process here.
        pthread_sigmask(SIG_SETMASK, &m_previous_mask, nullptr);
    }

    PipeSignalGuard(PipeSignalGuard const&) = delete;
    PipeSignalGuard& operator=(PipeSignalGuard const&) = delete;

    void note_broken_pipe() { m_raised = true; }

private:
    sigset_t m_pipe_signal {};
    sigset_t m_previous_mask {};
    bool m_was_pending = false;
    bool m_raised = false;
};

Status write_stream(int descriptor, std::string_view text)
{
    PipeSignalGuard guard;
    while (!text.empty()) {
        ssize_t const written = ::write(descriptor, text.data(), text.size());
        if (written < 0) {
            int const error = errno;
            if (error == EINTR)
                continue;
            // A closed descriptor means the stream does not exist, which counts as written.
            if (error == EBADF)
                return {};
            if (error == EPIPE)
                guard.note_broken_pipe();
            return fail(ErrorChain::from_os_error(error));
        }
        // After a partial write, the rest of the text is left for the next round.
        text.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

}

void attach_missing_standard_streams()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        // Descriptors that are open, or that fail for any reason other than EBADF, are left alone.
        if (::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest free number is the one just found closed.
        int const null_device = ::open("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_device >= 0 && null_device != descriptor) {
            ::dup2(null_device, descriptor);
            ::close(null_device);
        }
    }
}

Status write_standard_output(std::string_view text)
{
    if (auto written = write_stream(STDOUT_FILENO, text); !written)
        return fail(std::move(written.error()).add_context("Could not write to the standard output"));
    return {};
}

Status write_standard_error(std::string_view text)
{
    if (auto written = write_stream(STDERR_FILENO, text); !written)
        return fail(std::move(written.error()).add_context("Could not write to the standard error stream"));
    return {};
}

}
