#pragma once

#include "platform/paths.hpp"
#include "support/test_environment.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace test_support {

// The local HTTPS server of tools/https_server, started for one scope on
// 127.0.0.1 with a free port and a certificate authority made for it.
// See https_server.py for the paths it serves. To trust it, point
// SSL_CERT_FILE at ca_file() (ScopedEnvironmentVariable).
class HttpsTestServer {
public:
    // Serves `files_folder` below /files/ when given.
    explicit HttpsTestServer(std::optional<platform::Path> const& files_folder = std::nullopt);
    // Kills the server and waits for it.
    ~HttpsTestServer();
    HttpsTestServer(HttpsTestServer const&) = delete;
    HttpsTestServer& operator=(HttpsTestServer const&) = delete;

    // "https://127.0.0.1:PORT", without a trailing slash.
    [[nodiscard]] std::string const& base_url() const { return m_base_url; }
    // The base URL followed by `path`, which begins with "/".
    [[nodiscard]] std::string url(std::string_view path) const { return m_base_url + std::string(path); }
    [[nodiscard]] int port() const { return m_port; }
    // The certificate authority that signed the server's certificate (PEM).
    [[nodiscard]] platform::Path ca_file() const { return m_certificates.path() / "ca.pem"; }

private:
    void stop();

    ScratchFolder m_certificates;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
    std::string m_base_url;
};

// The path of a file of the source tree, given relative to its root.
platform::Path source_path(std::string_view relative);

}
