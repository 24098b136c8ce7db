/*
 * Starts the local HTTPS test server for one scope. The constructor first runs a certificate
 * script into a scratch folder, then starts the Python server with pipes on its standard input and
 * output, and takes the port from the first line it prints. The object keeps the write end of the
 * input pipe, which lets the server end once that end closes. stop() kills and reaps the server,
 * closes that end and resets both fields, so calling it a second time does nothing.
 */
#include "support/https_test_server.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace test_support {

namespace {

// Starts `arguments` (looked up in PATH) with the given descriptors as its
// standard input and output (-1 keeps this process's own).
pid_t spawn(std::vector<std::string> const& arguments, int input, int output)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0)
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    std::vector<char*> argv;
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for argv[0]. The argv pointers point into `arguments`, so it must
    // outlive this call.
    int const error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The actions are destroyed before the error check, so they are released on both paths.
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + arguments[0]);
    return pid;
}

int wait_for(pid_t pid)
{
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The first line the server prints: its port.
std::string read_port_line(int descriptor, std::chrono::milliseconds limit)
{
    auto const deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        // The time left is worked out again on each pass, so the whole line must arrive within
        // `limit`. For example, with 20 s given and 5 s already spent, poll waits at most 15000
        // ms.
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("the HTTPS test server did not report its port");
        pollfd ready { descriptor, POLLIN, 0 };
        // A timeout or an interrupted poll loops back, so the deadline is checked again.
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char character = 0;
        // Reads one byte at a time, so nothing past the newline is taken from the pipe.
        ssize_t const count = ::read(descriptor, &character, 1);
        // Zero means end of file: the server closed its output or ended.
        if (count <= 0)
            throw std::runtime_error("the HTTPS test server ended before it reported its port");
        if (character == '\n')
            return line;
        line += character;
    }
}

}

platform::Path source_path(std::string_view relative)
{
    return platform::Path(ZARVO2_SOURCE_DIR) / relative;
}

HttpsTestServer::HttpsTestServer(std::optional<platform::Path> const& files_folder)
{
    pid_t const maker = spawn({ "bash", source_path("tools/https_server/make_certificates.sh").native(),
                                  m_certificates.path().native() }, -1, -1);
    // The script must end normally with status 0. Ending by a signal counts as a failure.
    if (int const status = wait_for(maker); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("make_certificates.sh failed");

    int input[2];
    int output[2];
    // O_CLOEXEC keeps other children from inheriting these ends. The dup2 in spawn gives the
    // server its own copies without the flag.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments = { "python3", source_path("tools/https_server/https_server.py").native(),
        "--certificate", (m_certificates / "server.pem").native(), "--key", (m_certificates / "server.key").native(),
        "--exit-with-stdin" };
    if (files_folder) {
        arguments.push_back("--files");
        arguments.push_back(files_folder->native());
    }
    // The server's ends are closed right after the start, so a server that dies shows up as end of
    // file on the output pipe.
    m_pid = spawn(arguments, input[0], output[1]);
    ::close(input[0]);
    ::close(output[1]);
    // The server ends by itself once this end closes, even when this process dies.
    m_stdin = input[1];

    try {
        // std::stoi throws on a line that is not a number, and that is handled below like any
        // other failure.
        m_port = std::stoi(read_port_line(output[0], std::chrono::seconds(20)));
    } catch (...) {
        ::close(output[0]);
        // Kills the server and closes the input end before the error goes on.
        stop();
        throw;
    }
    ::close(output[0]);
    m_base_url = "https://127.0.0.1:" + std::to_string(m_port);
}

HttpsTestServer::~HttpsTestServer()
{
    stop();
}

void HttpsTestServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        wait_for(m_pid);
        m_pid = -1;
    }
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

}
