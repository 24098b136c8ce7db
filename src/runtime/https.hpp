#pragma once

#include "platform/error_chain.hpp"
#include "platform/file.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace runtime {

// Limit for establishing the connection, the TLS handshake included.
inline constexpr std::chrono::seconds AGENT_CONNECT_TIMEOUT { 10 };
// Limit for each single wait for data from the server, from the request to
// the last byte of the body. A request as a whole has no limit unless its
// caller sets a deadline.
inline constexpr std::chrono::seconds AGENT_READ_TIMEOUT { 30 };

using RequestDeadline = std::chrono::steady_clock::time_point;

// The one buffer a download reads into.
inline constexpr size_t DOWNLOAD_CHUNK_BYTES = 65'536;
// The largest download accepted; a body of exactly this size passes.
inline constexpr uint64_t MAX_DOWNLOAD_BYTES = 2'147'483'648;

class ConnectionPool;
class Transfer;
struct Response;

// The HTTPS client of one update check: HTTP/1.1 over TLS 1.2 or 1.3 checked
// against the system's trust store, "https" only, no redirects followed, no
// proxy, with its connections kept for reuse by the next request.
class UpdateAgent {
public:
    UpdateAgent(UpdateAgent&&) noexcept;
    UpdateAgent& operator=(UpdateAgent&&) noexcept;
    ~UpdateAgent();

private:
    friend UpdateAgent build_update_agent();
    friend platform::Result<Response> https_get(
        UpdateAgent const& agent, std::string_view url, std::optional<RequestDeadline> deadline);

    explicit UpdateAgent(std::shared_ptr<ConnectionPool> pool);

    std::shared_ptr<ConnectionPool> m_pool;
};

// A response body that is pulled from the server as it is read; at most a
// few chunks of it are ever held in memory.
class ResponseBody {
public:
    ResponseBody(ResponseBody&&) noexcept;
    ResponseBody& operator=(ResponseBody&&) noexcept;
    ~ResponseBody();

    // Reads up to buffer.size() bytes; 0 means the end of the body. Fails
    // when the transfer breaks, the server sends nothing for
    // AGENT_READ_TIMEOUT, or the request's deadline passes.
    platform::Result<size_t> read(std::span<std::byte> buffer);

    // The length that the response's headers announce, when they do.
    [[nodiscard]] std::optional<uint64_t> announced_length() const;

private:
    friend platform::Result<Response> https_get(
        UpdateAgent const& agent, std::string_view url, std::optional<RequestDeadline> deadline);

    explicit ResponseBody(std::unique_ptr<Transfer> transfer);

    std::unique_ptr<Transfer> m_transfer;
};

struct Response {
    long status = 0;
    // Unread; the caller reads it once.
    ResponseBody body;
};

UpdateAgent build_update_agent();

// One GET of `url` through the agent, with no header of the launcher's own.
// Only status 200 gives a response; every other status is an error. With a
// deadline, the request fails once it passes, as a wait past the read
// time-out would, whether the headers or the body are still on their way.
platform::Result<Response> https_get(
    UpdateAgent const& agent, std::string_view url, std::optional<RequestDeadline> deadline = std::nullopt);

// The URL as errors show it: without the user name and password that it may
// carry before its host.
std::string url_for_display(std::string_view url);

// Streams the body into `file` (open, empty, at its start) while hashing it,
// checks the SHA-256 digest against `expected_sha256` with ASCII letter case
// ignored, and rewinds the file. A body whose announced length is over the
// limit is refused before anything is written. Takes the body over and
// releases it.
platform::Status download_verified(ResponseBody body, platform::File& file, std::string_view expected_sha256);

}
