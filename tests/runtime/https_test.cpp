#include "runtime/https.hpp"

#include "runtime/sha256.hpp"
#include "support/https_test_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::File;
using runtime::build_update_agent;
using runtime::download_verified;
using runtime::https_get;
using runtime::MAX_DOWNLOAD_BYTES;
using runtime::ResponseBody;
using runtime::UpdateAgent;
using test_support::HttpsTestServer;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

namespace {

std::string const SHA256_OF_NOTHING = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string sha256_text(std::string const& bytes)
{
    runtime::Sha256 digest;
    digest.update(std::as_bytes(std::span(bytes.data(), bytes.size())));
    return digest.finish_text();
}

// Every body byte, read `chunk` bytes at a time; checks that no read gives
// more than it was asked for.
platform::Result<std::string> read_all(ResponseBody& body, size_t chunk = 65'536)
{
    std::string text;
    std::string buffer(chunk, '\0');
    for (;;) {
        auto count = body.read(std::as_writable_bytes(std::span(buffer)));
        if (!count)
            return platform::fail(count.error());
        EXPECT_LE(*count, chunk);
        if (*count == 0)
            return text;
        text.append(buffer, 0, *count);
    }
}

uint64_t file_size(File const& file)
{
    struct stat status {};
    EXPECT_EQ(::fstat(file.descriptor(), &status), 0);
    return static_cast<uint64_t>(status.st_size);
}

// AddressSanitizer holds freed memory in quarantine, so under it the peak
// grows with everything ever allocated rather than with what is kept.
#ifdef __SANITIZE_ADDRESS__
constexpr bool peak_memory_tells_what_is_kept = false;
#else
constexpr bool peak_memory_tells_what_is_kept = true;
#endif

long peak_resident_kilobytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string file_contents(File& file)
{
    EXPECT_TRUE(file.rewind());
    std::string contents(file_size(file), '\0');
    auto count = file.read_up_to(std::as_writable_bytes(std::span(contents)));
    EXPECT_TRUE(count);
    return contents;
}

class Https : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_files = std::make_unique<ScratchFolder>();
        test_support::write_file(s_files->path() / "empty", "");
        test_support::write_file(s_files->path() / "hello.txt", "Hello, update!\n");
        std::string large;
        for (int line = 0; large.size() < 300'000; ++line)
            large += "line " + std::to_string(line) + " of a body that arrives in pieces\n";
        test_support::write_file(s_files->path() / "large.txt", large);
        s_server = std::make_unique<HttpsTestServer>(s_files->path());
    }

    static void TearDownTestSuite()
    {
        s_server.reset();
        s_files.reset();
    }

    static HttpsTestServer& server() { return *s_server; }
    static platform::Path files() { return s_files->path(); }

    // The digest the server computes for one of its generated bodies.
    std::string generated_digest(uint64_t size)
    {
        auto response = https_get(agent, server().url("/generated-sha256/" + std::to_string(size)));
        EXPECT_TRUE(response) << response.error().chain_text();
        if (!response)
            return {};
        return read_all(response->body).value_or("");
    }

    // A download file like the launcher's: nameless, deleted once closed.
    File nameless_file()
    {
        auto const path = scratch / "download";
        auto file = File::create_new(path);
        EXPECT_TRUE(file);
        EXPECT_TRUE(platform::remove_file(path));
        return std::move(*file);
    }

    platform::Status download(std::string const& path, File& file, std::string const& digest)
    {
        auto response = https_get(agent, server().url(path));
        if (!response)
            return platform::fail(response.error());
        return download_verified(std::move(response->body), file, digest);
    }

    ScopedEnvironmentVariable trust { "SSL_CERT_FILE", server().ca_file().native() };
    ScratchFolder scratch;
    UpdateAgent agent = build_update_agent();

private:
    static inline std::unique_ptr<ScratchFolder> s_files;
    static inline std::unique_ptr<HttpsTestServer> s_server;
};

}

TEST_F(Https, OnlyUrlsThatBeginWithLowerCaseHttpsAreRequested)
{
    for (std::string const url : { "http://127.0.0.1/", "HTTPS://127.0.0.1/", "Https://127.0.0.1/", "https:/",
             "https:", "", "ftp://127.0.0.1/", " https://127.0.0.1/" }) {
        auto response = https_get(agent, url);
        ASSERT_FALSE(response) << url;
        EXPECT_EQ(response.error().messages(), std::vector<std::string> { "The update URL must use HTTPS" }) << url;
    }
}

TEST_F(Https, UrlsTheClientCannotUseAreUnavailableWithTheClientsDescription)
{
    for (std::string const& url : { std::string("https://"), std::string("https://127.0.0.1:1/"),
             server().url("/files/hello.txt") + std::string(1, '\0') + "x" }) {
        auto response = https_get(agent, url);
        ASSERT_FALSE(response) << url;
        auto const& messages = response.error().messages();
        ASSERT_EQ(messages.size(), 2u) << response.error().chain_text();
        EXPECT_EQ(messages[0], "The update server is unavailable");
        EXPECT_FALSE(messages[1].empty());
    }
}

TEST_F(Https, StatusesOtherThan200AreRefused)
{
    std::string const target = server().url("/files/hello.txt");
    for (int status : { 204, 206, 301, 302, 304, 307 }) {
        std::string const url = server().url("/status/" + std::to_string(status) + "?location=" + target + "&body=x");
        auto response = https_get(agent, url);
        ASSERT_FALSE(response) << status;
        EXPECT_EQ(response.error().messages(), std::vector<std::string> { "Unexpected update server response" }) << status;
    }
    for (int status : { 400, 404, 503 }) {
        std::string const url = server().url("/status/" + std::to_string(status) + "?body=not+here");
        auto response = https_get(agent, url);
        ASSERT_FALSE(response) << status;
        EXPECT_EQ(response.error().chain_text(),
            "The update server is unavailable: " + url + ": status code " + std::to_string(status));
    }
    // A password in the URL is never shown.
    std::string const shown = server().url("/status/404");
    std::string const with_password = "https://player:s3cret@" + shown.substr(std::string("https://").size());
    auto response = https_get(agent, with_password);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().chain_text(), "The update server is unavailable: " + shown + ": status code 404");
}

TEST(UrlForDisplay, LeavesOutTheUserInformation)
{
    struct Case {
        char const* url;
        char const* shown;
    };
    Case const cases[] = {
        { "https://user:s3cret@example.com/release/a.json", "https://example.com/release/a.json" },
        { "https://user@example.com:8443/a", "https://example.com:8443/a" },
        { "https://a@b:c@example.com/a?x=1", "https://example.com/a?x=1" },
        { "https://example.com/a@b/c", "https://example.com/a@b/c" },
        { "https://example.com/a?mail=a@b", "https://example.com/a?mail=a@b" },
        { "https://example.com#a@b", "https://example.com#a@b" },
        { "https://@example.com", "https://example.com" },
        { "https://user:pass@", "https://" },
        { "not a url", "not a url" },
    };
    for (auto const& entry : cases)
        EXPECT_EQ(runtime::url_for_display(entry.url), entry.shown) << entry.url;
}

TEST_F(Https, DeadlineEndsARequestThatDripsItsHeadersOrItsBody)
{
    using std::chrono::steady_clock;
    // The head alone would take about eight seconds.
    auto head = https_get(agent, server().url("/generated/10?drip_head=0.2"), steady_clock::now() + std::chrono::seconds(1));
    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().chain_text(), "The update server is unavailable: Connection timed out (os error 110)");

    // The body, a hundred seconds' worth, fails like a read past the time-out.
    auto const started = steady_clock::now();
    auto body = https_get(agent, server().url("/generated/1000?drip=1&every=0.1"), started + std::chrono::seconds(3));
    ASSERT_TRUE(body) << body.error().chain_text();
    auto read = read_all(body->body);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().chain_text(), "Connection timed out (os error 110)");
    EXPECT_LT(steady_clock::now() - started, std::chrono::seconds(20));

    // Without a deadline, only the idle rule holds.
    auto slow = https_get(agent, server().url("/generated/20?drip=1&every=0.05"));
    ASSERT_TRUE(slow) << slow.error().chain_text();
    auto all = read_all(slow->body);
    ASSERT_TRUE(all) << all.error().chain_text();
    EXPECT_EQ(all->size(), 20u);
}

TEST_F(Https, BodyIsPulledInReadsNoLargerThanAsked)
{
    std::string const expected = test_support::read_file(files() / "large.txt");
    for (size_t chunk : { size_t { 1 }, size_t { 1000 }, size_t { 70'000 } }) {
        auto response = https_get(agent, server().url("/files/large.txt"));
        ASSERT_TRUE(response) << response.error().chain_text();
        EXPECT_EQ(response->status, 200);
        if (chunk == 1) {
            // Byte by byte through the whole body would take long; the start shows the pattern.
            std::array<std::byte, 1> byte {};
            for (size_t index = 0; index < 100; ++index) {
                auto count = response->body.read(byte);
                ASSERT_TRUE(count);
                ASSERT_EQ(*count, 1u);
                EXPECT_EQ(static_cast<char>(byte[0]), expected[index]);
            }
            continue;
        }
        auto body = read_all(response->body, chunk);
        ASSERT_TRUE(body) << body.error().chain_text();
        EXPECT_EQ(*body, expected);
        std::array<std::byte, 16> after {};
        EXPECT_EQ(response->body.read(after).value_or(99), 0u) << "the end stays the end";
    }
}

TEST_F(Https, TrustsOnlyTheSystemStoreOrTheFileThatSslCertFileNames)
{
    ScopedEnvironmentVariable no_directory("SSL_CERT_DIR", std::nullopt);
    {
        ScopedEnvironmentVariable untrusted("SSL_CERT_FILE", std::nullopt);
        auto response = https_get(agent, server().url("/files/hello.txt"));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().messages().size(), 2u);
        EXPECT_EQ(response.error().message(), "The update server is unavailable");
    }
    auto response = https_get(agent, server().url("/files/hello.txt"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(read_all(response->body).value_or(""), "Hello, update!\n");
}

TEST_F(Https, TakesNoProxyFromTheEnvironment)
{
    std::string const nowhere = "http://127.0.0.1:1";
    ScopedEnvironmentVariable https_proxy("https_proxy", nowhere);
    ScopedEnvironmentVariable upper_https_proxy("HTTPS_PROXY", nowhere);
    ScopedEnvironmentVariable all_proxy("ALL_PROXY", nowhere);
    ScopedEnvironmentVariable lower_all_proxy("all_proxy", nowhere);
    ScopedEnvironmentVariable no_proxy("NO_PROXY", std::nullopt);
    ScopedEnvironmentVariable lower_no_proxy("no_proxy", std::nullopt);
    auto response = https_get(agent, server().url("/files/hello.txt"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(read_all(response->body).value_or(""), "Hello, update!\n");
}

TEST_F(Https, SendsTheClientsUserAgentAndNoHeaderOfItsOwn)
{
    auto response = https_get(agent, server().url("/echo-headers"));
    ASSERT_TRUE(response) << response.error().chain_text();
    auto const request = read_all(response->body).value_or("");
    EXPECT_TRUE(request.starts_with("GET /echo-headers HTTP/1.1\r\n")) << request;
    EXPECT_NE(request.find("\nUser-Agent: libcurl/"), std::string::npos) << request;
    EXPECT_EQ(request.find("\nConnection:"), std::string::npos) << request;
    EXPECT_EQ(request.find("\nAccept-Encoding:"), std::string::npos) << request;
}

TEST_F(Https, OneAgentReusesItsConnection)
{
    auto connection_of = [&](UpdateAgent const& through) {
        auto response = https_get(through, server().url("/connection"));
        EXPECT_TRUE(response);
        return response ? read_all(response->body).value_or("") : std::string();
    };
    std::string const first = connection_of(agent);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(connection_of(agent), first);
    EXPECT_NE(connection_of(build_update_agent()), first);
}

TEST_F(Https, VerifiedDownloadChecksTheDigestWithLetterCaseIgnored)
{
    std::string const body = "Hello, update!\n";
    std::string const digest = sha256_text(body);
    std::string mixed = digest;
    for (size_t index = 0; index < mixed.size(); index += 2)
        mixed[index] = static_cast<char>(std::toupper(mixed[index]));
    std::string upper = digest;
    for (char& letter : upper)
        letter = static_cast<char>(std::toupper(letter));
    std::string other = digest;
    other[0] = other[0] == '0' ? '1' : '0';

    struct Case {
        std::string path;
        std::string expected_digest;
        bool matches;
    };
    std::vector<Case> const cases = {
        { "/files/hello.txt", digest, true },
        { "/files/hello.txt", upper, true },
        { "/files/hello.txt", mixed, true },
        { "/files/hello.txt", other, false },
        { "/files/hello.txt", digest.substr(0, 63), false },
        { "/files/hello.txt", digest + "0", false },
        { "/files/hello.txt", "", false },
        { "/files/empty", SHA256_OF_NOTHING, true },
        { "/files/empty", digest, false },
    };
    for (auto const& test : cases) {
        File file = nameless_file();
        auto downloaded = download(test.path, file, test.expected_digest);
        std::string const expected_body = test.path == "/files/empty" ? "" : body;
        if (test.matches) {
            ASSERT_TRUE(downloaded) << test.expected_digest << ": " << downloaded.error().chain_text();
            // Rewound: the next read gives the body from its first byte.
            std::string start(expected_body.size() + 1, '\0');
            auto count = file.read_up_to(std::as_writable_bytes(std::span(start)));
            ASSERT_TRUE(count);
            EXPECT_EQ(start.substr(0, *count), expected_body);
        } else {
            ASSERT_FALSE(downloaded) << test.expected_digest;
            EXPECT_EQ(downloaded.error().messages(),
                std::vector<std::string> { "The downloaded update failed its SHA-256 check" });
            EXPECT_EQ(file_contents(file), expected_body);
        }
    }
}

TEST_F(Https, BodyLongerThanItsContentLengthIsCutToIt)
{
    File file = nameless_file();
    auto downloaded = download("/generated/100000?send=150000", file, generated_digest(100'000));
    ASSERT_TRUE(downloaded) << downloaded.error().chain_text();
    EXPECT_EQ(file_size(file), 100'000u);
}

TEST_F(Https, BrokenTransfersEndTheDownloadWithTheReadError)
{
    std::string const digest = generated_digest(1'000'000);
    for (std::string const path : { "/generated/1000000?send=300000", "/generated/1000000?reset_at=300000" }) {
        File file = nameless_file();
        auto downloaded = download(path, file, digest);
        ASSERT_FALSE(downloaded) << path;
        // The transfer's own error, without any context.
        EXPECT_EQ(downloaded.error().messages().size(), 1u) << downloaded.error().chain_text();
        EXPECT_NE(downloaded.error().message(), "The downloaded update failed its SHA-256 check");
        EXPECT_LE(file_size(file), 300'000u) << path;
    }
}

TEST_F(Https, FileErrorsEndTheDownloadUnchanged)
{
    std::string const body = "Hello, update!\n";
    {
        test_support::write_file(scratch / "read-only", "");
        auto file = File::open_for_reading(scratch / "read-only");
        ASSERT_TRUE(file);
        auto downloaded = download("/files/hello.txt", *file, sha256_text(body));
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().chain_text(), "Bad file descriptor (os error 9)");
    }
    {
        // A pipe takes the bytes but cannot be rewound.
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        File reading(ends[0]);
        File writing(ends[1]);
        auto downloaded = download("/files/hello.txt", writing, sha256_text(body));
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error().chain_text(), "Illegal seek (os error 29)");
        std::string received(body.size(), '\0');
        auto count = reading.read_up_to(std::as_writable_bytes(std::span(received)));
        ASSERT_TRUE(count);
        EXPECT_EQ(received, body);
    }
}

TEST_F(Https, DownloadOfExactlyTheLimitPasses)
{
    std::string const digest = generated_digest(MAX_DOWNLOAD_BYTES);
    File file = nameless_file();
    long const peak_before = peak_resident_kilobytes();
    auto downloaded = download("/generated/" + std::to_string(MAX_DOWNLOAD_BYTES), file, digest);
    ASSERT_TRUE(downloaded) << downloaded.error().chain_text();
    EXPECT_EQ(file_size(file), MAX_DOWNLOAD_BYTES);
    EXPECT_EQ(::lseek(file.descriptor(), 0, SEEK_CUR), 0);
    // The body streams through: memory never grows with the download's size.
    if (peak_memory_tells_what_is_kept) {
        EXPECT_LT(peak_resident_kilobytes() - peak_before, 64 * 1024);
    }
}

TEST_F(Https, DownloadOneByteOverTheLimitFailsWithoutTheBreakingChunk)
{
    File file = nameless_file();
    // No length is announced, so the count of what arrives is what stops it.
    // The digest is never looked at: the size ends the download first.
    auto downloaded
        = download("/generated/" + std::to_string(MAX_DOWNLOAD_BYTES + 1) + "?undeclared=1", file, SHA256_OF_NOTHING);
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().messages(), std::vector<std::string> { "The update download exceeds its size limit" });
    EXPECT_LE(file_size(file), MAX_DOWNLOAD_BYTES);
}

TEST_F(Https, DownloadAnnouncedOverTheLimitIsRefusedBeforeAnythingIsWritten)
{
    for (uint64_t announced : { MAX_DOWNLOAD_BYTES + 1, uint64_t { 3'000'000'000 } }) {
        File file = nameless_file();
        auto downloaded = download("/generated/" + std::to_string(announced) + "?send=100000", file, SHA256_OF_NOTHING);
        ASSERT_FALSE(downloaded) << announced;
        EXPECT_EQ(downloaded.error().messages(), std::vector<std::string> { "The update download exceeds its size limit" });
        EXPECT_EQ(file_size(file), 0u) << announced;
    }
}

TEST_F(Https, ServerSilentForTheReadTimeOutEndsTheDownload)
{
    auto const started = std::chrono::steady_clock::now();
    File file = nameless_file();
    auto downloaded = download("/generated/100000?stall_at=40000&stall=40", file, generated_digest(100'000));
    auto const waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error().chain_text(), "Connection timed out (os error 110)");
    EXPECT_GE(waited, runtime::AGENT_READ_TIMEOUT);
    EXPECT_EQ(file_size(file), 40'000u);
}
