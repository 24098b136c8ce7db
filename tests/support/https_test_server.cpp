#include "support/https_test_server.hpp"

#include "support/child_processes.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

platform::Path source_path(std::string_view relative)
{
    return platform::Path(ZARVO2_SOURCE_DIR) / relative;
}

HttpsTestServer::HttpsTestServer(std::optional<platform::Path> const& files_folder)
{
    pid_t const maker = spawn_command(
        { "bash", source_path("tools/https_server/make_certificates.sh").native(), m_certificates.path().native() });
    if (int const status = wait_for_child(maker); !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("make_certificates.sh failed");

    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> arguments = { "python3", source_path("tools/https_server/https_server.py").native(),
        "--certificate", (m_certificates / "server.pem").native(), "--key", (m_certificates / "server.key").native(),
        "--exit-with-stdin" };
    if (files_folder) {
        arguments.push_back("--files");
        arguments.push_back(files_folder->native());
    }
    m_pid = spawn_command(arguments, input[0], output[1]);
    ::close(input[0]);
    ::close(output[1]);
    // The server ends by itself once this end closes, even when this process dies.
    m_stdin = input[1];

    try {
        m_port = std::stoi(read_line_within(output[0], std::chrono::seconds(20)));
    } catch (...) {
        ::close(output[0]);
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
        wait_for_child(m_pid);
        m_pid = -1;
    }
    if (m_stdin >= 0) {
        ::close(m_stdin);
        m_stdin = -1;
    }
}

}
