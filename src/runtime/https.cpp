#include "runtime/https.hpp"

#include "platform/panic.hpp"
#include "runtime/sha256.hpp"
#include "runtime/system_libraries.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace runtime {

using platform::ErrorChain;
using platform::fail;
using platform::Result;
using platform::Status;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view SERVER_UNAVAILABLE = "The update server is unavailable";

// The trust store of OpenSSL's default locations, which SSL_CERT_FILE and
// SSL_CERT_DIR replace as they do for every OpenSSL-based program.
CURLcode use_system_trust_store(CURL*, void* ssl_context, void* openssl)
{
    if (static_cast<OpenSslLibrary const*>(openssl)->context_set_default_verify_paths(static_cast<SSL_CTX*>(ssl_context))
        != 1)
        return CURLE_SSL_CACERT_BADFILE;
    return CURLE_OK;
}

// libcurl sends no User-Agent of its own; the client's name and version
// stand in for one.
std::string client_user_agent(CurlLibrary const& curl)
{
    return std::string("libcurl/") + curl.version_info(CURLVERSION_NOW)->version;
}

// What a socket's receive time-out reports when it expires.
ErrorChain read_timeout_error()
{
    return ErrorChain::from_os_error(ETIMEDOUT);
}

struct EasyHandleDeleter {
    CurlLibrary const* curl;
    void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

}

// The agent's multi handle: it drives the transfers and keeps their finished
// connections for reuse.
// Without libcurl or OpenSSL it holds the reason, and every transfer fails
// with it.
class ConnectionPool {
public:
    ConnectionPool()
    {
        auto curl = curl_library();
        if (!curl) {
            m_unavailable = std::move(curl.error());
            return;
        }
        auto openssl = openssl_library();
        if (!openssl) {
            m_unavailable = std::move(openssl.error());
            return;
        }
        m_curl = *curl;
        m_openssl = *openssl;
        m_multi = m_curl->multi_init();
        if (!m_multi)
            platform::panic("libcurl could not create a multi handle");
    }
    ConnectionPool(ConnectionPool const&) = delete;
    ConnectionPool& operator=(ConnectionPool const&) = delete;
    ~ConnectionPool()
    {
        if (m_multi)
            m_curl->multi_cleanup(m_multi);
    }

    [[nodiscard]] Status usable() const
    {
        if (m_unavailable)
            return fail(*m_unavailable);
        return {};
    }
    [[nodiscard]] CurlLibrary const& curl() const { return *m_curl; }
    [[nodiscard]] OpenSslLibrary const& openssl() const { return *m_openssl; }
    [[nodiscard]] CURLM* multi() const { return m_multi; }

    // Runs every transfer of the pool as far as it can go without waiting and
    // hands each finished transfer its result.
    Status perform();

private:
    std::optional<ErrorChain> m_unavailable;
    CurlLibrary const* m_curl = nullptr;
    OpenSslLibrary const* m_openssl = nullptr;
    CURLM* m_multi = nullptr;
};

// One GET request in a pool. The body is handed over as the reader asks for
// it: libcurl's write callback fills the reader's buffer, keeps what does not
// fit (at most one callback's data) and pauses the transfer once it holds
// such a rest, so nothing more is received until the reader asks again.
class Transfer {
public:
    static Result<std::unique_ptr<Transfer>> start(
        std::shared_ptr<ConnectionPool> pool, std::string const& url, std::optional<RequestDeadline> deadline);

    Transfer(Transfer const&) = delete;
    Transfer& operator=(Transfer const&) = delete;
    ~Transfer()
    {
        if (m_in_pool)
            m_pool->curl().multi_remove_handle(m_pool->multi(), m_easy.get());
    }

    // Drives the transfer until the response's headers are in or it ends.
    Status await_headers()
    {
        m_last_activity = Clock::now();
        return drive_until([this] { return m_headers_complete; });
    }

    [[nodiscard]] bool headers_complete() const { return m_headers_complete; }
    // The transfer's failure, once it has ended with one.
    [[nodiscard]] std::optional<ErrorChain> failure() const
    {
        if (!m_result || *m_result == CURLE_OK)
            return std::nullopt;
        return ErrorChain(m_error_buffer[0] != '\0' ? m_error_buffer : m_pool->curl().easy_strerror(*m_result));
    }

    [[nodiscard]] long status() const
    {
        long status = 0;
        m_pool->curl().easy_getinfo(m_easy.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    [[nodiscard]] std::optional<uint64_t> announced_length() const
    {
        curl_off_t length = -1;
        if (m_pool->curl().easy_getinfo(m_easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK
            || length < 0)
            return std::nullopt;
        return static_cast<uint64_t>(length);
    }

    Result<size_t> read(std::span<std::byte> buffer);

    void finish(CURLcode result)
    {
        m_result = result;
        m_pool->curl().multi_remove_handle(m_pool->multi(), m_easy.get());
        m_in_pool = false;
    }

private:
    Transfer(std::shared_ptr<ConnectionPool> pool, EasyHandle easy, std::optional<RequestDeadline> deadline)
        : m_pool(std::move(pool))
        , m_easy(std::move(easy))
        , m_deadline(deadline)
    {
    }

    template<typename Ready>
    Status drive_until(Ready ready);

    size_t take_pending(std::span<std::byte> buffer);

    static size_t on_body(char* data, size_t size, size_t count, void* user);
    static size_t on_header(char* data, size_t size, size_t count, void* user);
    static int on_request(void* user, char*, char*, int, int);

    std::shared_ptr<ConnectionPool> m_pool;
    EasyHandle m_easy;
    bool m_in_pool = false;
    char m_error_buffer[CURL_ERROR_SIZE] = {};
    std::optional<RequestDeadline> m_deadline;

    bool m_headers_complete = false;
    std::optional<CURLcode> m_result;
    std::optional<ErrorChain> m_read_failure;
    Clock::time_point m_last_activity = Clock::now();

    // Where the write callback puts the body while a read waits.
    std::span<std::byte> m_destination;
    size_t m_delivered = 0;
    std::vector<std::byte> m_pending;
    size_t m_pending_offset = 0;
    bool m_paused = false;
};

Status ConnectionPool::perform()
{
    int running = 0;
    if (CURLMcode const code = m_curl->multi_perform(m_multi, &running); code != CURLM_OK)
        return fail(m_curl->multi_strerror(code));
    int queued = 0;
    while (CURLMsg* message = m_curl->multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char* owner = nullptr;
        m_curl->easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        CURLcode const result = message->data.result;
        // Removing the handle invalidates the message.
        reinterpret_cast<Transfer*>(owner)->finish(result);
    }
    return {};
}

Result<std::unique_ptr<Transfer>> Transfer::start(
    std::shared_ptr<ConnectionPool> pool, std::string const& url, std::optional<RequestDeadline> deadline)
{
    // libcurl takes the URL as a C string: a NUL byte would cut it short and
    // send the request somewhere else.
    if (url.find('\0') != std::string::npos)
        return fail("the URL contains a NUL byte");

    if (auto usable = pool->usable(); !usable)
        return fail(std::move(usable.error()));
    CurlLibrary const& curl = pool->curl();
    EasyHandle easy(curl.easy_init(), EasyHandleDeleter { &curl });
    if (!easy)
        return fail(curl.easy_strerror(CURLE_OUT_OF_MEMORY));
    OpenSslLibrary const& openssl = pool->openssl();
    std::unique_ptr<Transfer> transfer(new Transfer(std::move(pool), std::move(easy), deadline));
    CURL* handle = transfer->m_easy.get();
    Transfer* self = transfer.get();

    CURLcode result = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (result == CURLE_OK)
            result = curl.easy_setopt(handle, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy keeps libcurl from taking one from the environment.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::chrono::milliseconds(AGENT_CONNECT_TIMEOUT).count()));
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // No built-in bundle: the trust store comes from OpenSSL's defaults.
    set(CURLOPT_CAINFO, static_cast<char const*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<char const*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &use_system_trust_store);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(const_cast<OpenSslLibrary*>(&openssl)));
    // A store cached from an earlier connection would miss a changed SSL_CERT_FILE.
    set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
    std::string const user_agent = client_user_agent(curl);
    set(CURLOPT_USERAGENT, user_agent.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, self->m_error_buffer);
    set(CURLOPT_WRITEFUNCTION, &Transfer::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(self));
    set(CURLOPT_HEADERFUNCTION, &Transfer::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(self));
    set(CURLOPT_PREREQFUNCTION, &Transfer::on_request);
    set(CURLOPT_PREREQDATA, static_cast<void*>(self));
    set(CURLOPT_PRIVATE, static_cast<void*>(self));
    if (result != CURLE_OK)
        return fail(curl.easy_strerror(result));

    if (CURLMcode const code = curl.multi_add_handle(self->m_pool->multi(), handle); code != CURLM_OK)
        return fail(curl.multi_strerror(code));
    self->m_in_pool = true;
    return transfer;
}

template<typename Ready>
Status Transfer::drive_until(Ready ready)
{
    for (;;) {
        if (ready() || m_result)
            return {};
        if (auto performed = m_pool->perform(); !performed)
            return performed;
        if (ready() || m_result)
            return {};
        // A server that sends a byte now and then keeps the idle rule from
        // firing; the deadline of the whole request ends that as well.
        auto const now = Clock::now();
        auto const idle = now - m_last_activity;
        if (idle >= AGENT_READ_TIMEOUT || (m_deadline && now >= *m_deadline))
            return fail(read_timeout_error());
        auto wait = AGENT_READ_TIMEOUT - idle;
        if (m_deadline)
            wait = std::min<Clock::duration>(wait, *m_deadline - now);
        auto const remaining = std::chrono::ceil<std::chrono::milliseconds>(wait);
        CurlLibrary const& curl = m_pool->curl();
        if (CURLMcode const code = curl.multi_poll(m_pool->multi(), nullptr, 0, static_cast<int>(remaining.count()), nullptr);
            code != CURLM_OK)
            return fail(curl.multi_strerror(code));
    }
}

size_t Transfer::take_pending(std::span<std::byte> buffer)
{
    size_t const count = std::min(buffer.size(), m_pending.size() - m_pending_offset);
    std::copy_n(m_pending.begin() + static_cast<std::ptrdiff_t>(m_pending_offset), count, buffer.begin());
    m_pending_offset += count;
    if (m_pending_offset == m_pending.size()) {
        m_pending.clear();
        m_pending_offset = 0;
    }
    return count;
}

Result<size_t> Transfer::read(std::span<std::byte> buffer)
{
    if (buffer.empty())
        return size_t { 0 };
    if (!m_pending.empty())
        return take_pending(buffer);
    if (m_read_failure)
        return fail(*m_read_failure);

    m_destination = buffer;
    m_delivered = 0;
    m_last_activity = Clock::now();
    Status driven;
    if (m_paused) {
        m_paused = false;
        // Hands the data held back at the pause to the write callback at once.
        CurlLibrary const& curl = m_pool->curl();
        if (CURLcode const code = curl.easy_pause(m_easy.get(), CURLPAUSE_CONT); code != CURLE_OK)
            driven = fail(m_error_buffer[0] != '\0' ? m_error_buffer : curl.easy_strerror(code));
    }
    if (driven)
        driven = drive_until([this] { return m_delivered > 0; });
    m_destination = {};

    if (m_delivered > 0)
        return m_delivered;
    if (!driven) {
        m_read_failure = driven.error();
        return fail(driven.error());
    }
    if (auto failed = failure()) {
        m_read_failure = failed;
        return fail(std::move(*failed));
    }
    return size_t { 0 };
}

size_t Transfer::on_body(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Transfer*>(user);
    size_t const length = size * count;
    self->m_last_activity = Clock::now();
    if (!self->m_pending.empty()) {
        self->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    auto const* bytes = reinterpret_cast<std::byte const*>(data);
    size_t const taken = std::min(length, self->m_destination.size() - self->m_delivered);
    std::copy_n(bytes, taken, self->m_destination.begin() + static_cast<std::ptrdiff_t>(self->m_delivered));
    self->m_delivered += taken;
    self->m_pending.assign(bytes + taken, bytes + length);
    return length;
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* user)
{
    auto* self = static_cast<Transfer*>(user);
    size_t const length = size * count;
    self->m_last_activity = Clock::now();
    std::string_view const line(data, length);
    // The empty line ends a header block; an interim 1xx response has its own.
    if ((line == "\r\n" || line == "\n") && self->status() >= 200)
        self->m_headers_complete = true;
    return length;
}

int Transfer::on_request(void* user, char*, char*, int, int)
{
    // The connection stands, within its own time-out: waiting for the
    // response starts now.
    static_cast<Transfer*>(user)->m_last_activity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

UpdateAgent::UpdateAgent(std::shared_ptr<ConnectionPool> pool)
    : m_pool(std::move(pool))
{
}

UpdateAgent::UpdateAgent(UpdateAgent&&) noexcept = default;
UpdateAgent& UpdateAgent::operator=(UpdateAgent&&) noexcept = default;
UpdateAgent::~UpdateAgent() = default;

ResponseBody::ResponseBody(std::unique_ptr<Transfer> transfer)
    : m_transfer(std::move(transfer))
{
}

ResponseBody::ResponseBody(ResponseBody&&) noexcept = default;
ResponseBody& ResponseBody::operator=(ResponseBody&&) noexcept = default;
ResponseBody::~ResponseBody() = default;

Result<size_t> ResponseBody::read(std::span<std::byte> buffer)
{
    if (!m_transfer)
        return size_t { 0 };
    return m_transfer->read(buffer);
}

std::optional<uint64_t> ResponseBody::announced_length() const
{
    if (!m_transfer)
        return std::nullopt;
    return m_transfer->announced_length();
}

UpdateAgent build_update_agent()
{
    return UpdateAgent(std::make_shared<ConnectionPool>());
}

std::string url_for_display(std::string_view url)
{
    // The authority runs from after "//" to the path, query or fragment; user
    // information ends at its last "@".
    size_t const scheme_end = url.find("//");
    if (scheme_end == std::string_view::npos)
        return std::string(url);
    size_t const authority = scheme_end + 2;
    size_t const authority_end = std::min(url.find_first_of("/?#", authority), url.size());
    size_t const at = url.substr(authority, authority_end - authority).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    return std::string(url.substr(0, authority)) + std::string(url.substr(authority + at + 1));
}

Result<Response> https_get(UpdateAgent const& agent, std::string_view url, std::optional<RequestDeadline> deadline)
{
    if (!url.starts_with("https://"))
        return fail("The update URL must use HTTPS");

    auto transfer = Transfer::start(agent.m_pool, std::string(url), deadline);
    if (!transfer)
        return fail(std::move(transfer.error()).add_context(std::string(SERVER_UNAVAILABLE)));
    if (auto waited = (*transfer)->await_headers(); !waited)
        return fail(std::move(waited.error()).add_context(std::string(SERVER_UNAVAILABLE)));
    if (!(*transfer)->headers_complete()) {
        auto failed = (*transfer)->failure();
        if (!failed)
            failed = ErrorChain("the response ended before its headers");
        return fail(std::move(*failed).add_context(std::string(SERVER_UNAVAILABLE)));
    }

    long const status = (*transfer)->status();
    if (status >= 400) {
        ErrorChain described(url_for_display(url) + ": status code " + std::to_string(status));
        return fail(std::move(described).add_context(std::string(SERVER_UNAVAILABLE)));
    }
    if (status != 200)
        return fail("Unexpected update server response");
    return Response { status, ResponseBody(std::move(*transfer)) };
}

Status download_verified(ResponseBody body, platform::File& file, std::string_view expected_sha256)
{
    // Nothing of a body that announces more than the limit is worth writing.
    if (auto const announced = body.announced_length(); announced && *announced > MAX_DOWNLOAD_BYTES)
        return fail("The update download exceeds its size limit");
    Sha256 digest;
    Status streamed;
    {
        ResponseBody owned = std::move(body);
        auto const buffer = std::make_unique_for_overwrite<std::byte[]>(DOWNLOAD_CHUNK_BYTES);
        std::span<std::byte> const chunk_buffer(buffer.get(), DOWNLOAD_CHUNK_BYTES);
        uint64_t received = 0;
        bool body_ended = false;
        while (!body_ended) {
            // A read hands over what has arrived; the buffer is filled before it
            // is hashed and written, so that every write but the last is whole.
            // What arrived before a failed read is still written.
            size_t filled = 0;
            Status read_status;
            while (filled < chunk_buffer.size()) {
                auto count = owned.read(chunk_buffer.subspan(filled));
                if (!count) {
                    read_status = fail(std::move(count.error()));
                    break;
                }
                if (*count == 0) {
                    body_ended = true;
                    break;
                }
                filled += *count;
            }
            received += filled;
            if (received > MAX_DOWNLOAD_BYTES) {
                streamed = fail("The update download exceeds its size limit");
                break;
            }
            auto const chunk = chunk_buffer.first(filled);
            digest.update(chunk);
            if (streamed = file.write_all(chunk); !streamed)
                break;
            if (!read_status) {
                streamed = std::move(read_status);
                break;
            }
        }
    }
    if (!streamed)
        return streamed;

    auto const fold = [](char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + ('a' - 'A')) : letter; };
    std::string const actual = digest.finish_text();
    bool const matches = expected_sha256.size() == actual.size()
        && std::equal(actual.begin(), actual.end(), expected_sha256.begin(),
            [&](char left, char right) { return fold(left) == fold(right); });
    if (!matches)
        return fail("The downloaded update failed its SHA-256 check");
    return file.rewind();
}

}
