/*
 * Runs the demo endpoint script as a child whose standard input and output are pipes. The
 * constructor reads the script's "NAME=value" lines into a map and keeps the write end of the
 * script's input open for as long as the object lives. stop() closes that end to make the script
 * finish, waits up to ten seconds, and kills it after that.
 */
#include "support/demo_endpoint.hpp"

#include "support/child_processes.hpp"
#include "support/https_test_server.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace test_support {

namespace {

// The lines the script prints once it serves; see its header.
constexpr char const* PRINTED_NAMES[] = { "ZARVO2_UPDATE_MANIFEST", "SSL_CERT_FILE", "ZARVO2_DEMO_PORT",
    "ZARVO2_DEMO_VERSION" };

}

DemoEndpoint::DemoEndpoint(std::string const& version, platform::Path const& game)
{
    int input[2];
    int output[2];
    // O_CLOEXEC keeps this process's pipe ends out of the child, and spawn_command's dup2 hands
    // the child only its own two ends.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = spawn_command({ "bash", source_path("tools/demo_endpoint/serve.sh").native(), "--version", version,
                              "--game", game.native() },
        input[0], output[1]);
    ::close(input[0]);
    ::close(output[1]);
    // The script keeps running for as long as this write end stays open.
    m_stdin = input[1];

    try {
        for (size_t index = 0; index < std::size(PRINTED_NAMES); ++index) {
            // Exactly as many lines are read as there are names, and each one may take up to 60
            // seconds.
            std::string const line = read_line_within(output[0], std::chrono::seconds(60));
            auto const equals = line.find('=');
            if (equals == std::string::npos)
                throw std::runtime_error("unexpected line from serve.sh: " + line);
            // The line splits at its first '=': "ZARVO2_DEMO_PORT=8443" stores 8443 under
            // ZARVO2_DEMO_PORT.
            m_values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        // A repeated or unexpected name uses up one of the line slots, so this catches a name that
        // never arrived.
        for (char const* name : PRINTED_NAMES) {
            if (!m_values.contains(name))
                throw std::runtime_error(std::string("serve.sh printed no ") + name);
        }
    } catch (...) {
        ::close(output[0]);
        // The destructor does not run when the constructor throws, so stop() is called here to end
        // the script.
        stop();
        throw;
    }
    ::close(output[0]);
}

DemoEndpoint::~DemoEndpoint()
{
    stop();
}

void DemoEndpoint::stop()
{
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
    if (m_pid <= 0)
        return;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    // waitpid gives 0 while the script runs, and any other answer ends the wait.
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            wait_for_child(m_pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
}

platform::Path demo_game_program()
{
    // ZARVO2_BINARY_DIR is the build folder, defined when this file is compiled.
    return platform::Path(ZARVO2_BINARY_DIR) / "demo/zarvo2-demo-game";
}

}
