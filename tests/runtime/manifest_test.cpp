/*
 * Tests the update-manifest layer end to end. deserialize_manifest maps JSON text onto a Manifest
 * and reports its errors with a line and column, and check_manifest then validates the fields
 * against a LauncherConfig in a fixed order and yields a VersionTriple. manifest_url chooses
 * between the default base and an environment override, and fetch_manifest combines these over
 * HTTPS with a size limit and a deadline. The fetch tests share one scratch folder and one local
 * HTTPS server, created once for the suite and torn down after it.
 */
#include "runtime/manifest.hpp"

#include "support/https_test_server.hpp"
#include "support/test_environment.hpp"

#include <gtest/gtest.h>

#include <memory>

using runtime::check_manifest;
using runtime::DEFAULT_UPDATE_BASE;
using runtime::deserialize_manifest;
using runtime::fetch_manifest;
using runtime::LauncherConfig;
using runtime::Manifest;
using runtime::MANIFEST_URL_VARIABLE;
using runtime::manifest_url;
using runtime::MAX_MANIFEST_BYTES;
using runtime::VersionTriple;
using test_support::HttpsTestServer;
using test_support::ScopedEnvironmentVariable;
using test_support::ScratchFolder;

namespace {

// Sixty-four lowercase hex digits: the length check_manifest accepts, since the 63- and 65-digit
// cases below are refused.
std::string const DIGEST = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Aggregate order here matches the five-element array form in the reading test, which
// deserialize_manifest maps to the same fields.
Manifest valid_manifest()
{
    return { "1.2.3", "windows-x86_64", "https://updates.example.com/zarvo2/1.2.3.zip", DIGEST, "zarvo2.exe" };
}

// Object form of valid_manifest(). Its size sets the expected columns of trailing data in the
// syntax, NUL and fetch tests, so editing it moves those positions too.
std::string const VALID_JSON = R"({"version":"1.2.3","platform":"windows-x86_64",)"
                               R"("url":"https://updates.example.com/zarvo2/1.2.3.zip",)"
                               R"("sha256":")" + DIGEST + R"(","executable":"zarvo2.exe"})";

}

// Keys match exactly, so "Version" and "url " are unknown keys and are skipped rather than
// refused. An unknown key may repeat ("notes" appears twice) and may hold any nested value. A bare
// array of five strings in field order is also accepted.
TEST(ManifestReading, ObjectInAnyOrderWithOtherKeysSkipped)
{
    std::vector<std::string> const bodies = {
        VALID_JSON,
        " \t\r\n" + VALID_JSON + "\n\r\t ",
        R"({"executable":"zarvo2.exe","sha256":")" + DIGEST + R"(","url":"https://updates.example.com/zarvo2/1.2.3.zip",)"
            R"("platform":"windows-x86_64","version":"1.2.3"})",
        R"({"notes":{"version":1,"list":[null,true,{"sha256":[]}]},"Version":7,"url ":false,"version":"1.2.3",)"
            R"("platform":"windows-x86_64","extra":-1.5e3,"url":"https://updates.example.com/zarvo2/1.2.3.zip",)"
            R"("sha256":")" + DIGEST + R"(","executable":"zarvo2.exe","notes":"again"})",
        // Escapes are decoded before keys are compared.
        R"({"\u0076ersion":"1.2.3","platform":"windows-x86_64","url":"https:\/\/updates.example.com\/zarvo2\/1.2.3.zip",)"
            R"("sha256":")" + DIGEST + R"(","executable":"zarvo2.exe"})",
        R"(["1.2.3","windows-x86_64","https://updates.example.com/zarvo2/1.2.3.zip",")" + DIGEST + R"(","zarvo2.exe"])",
    };
    for (auto const& body : bodies) {
        auto manifest = deserialize_manifest(body);
        ASSERT_TRUE(manifest) << body << ": " << manifest.error().chain_text();
        EXPECT_EQ(*manifest, valid_manifest()) << body;
    }
}

// Reading does not refuse empty strings; rejecting them is left to check_manifest.
TEST(ManifestReading, EmptyTextsAreReadForTheChecksToJudge)
{
    auto manifest = deserialize_manifest(R"(["","","","",""])");
    ASSERT_TRUE(manifest) << manifest.error().chain_text();
    EXPECT_EQ(*manifest, Manifest {});
}

// The column is that of the last character consumed. The duplicate `version` key ends at column
// 24, the `1` in {"version":1} sits at column 12, and in {} the missing field is reported at the
// closing brace, column 2. When several fields are absent, the first one in field order is named.
TEST(ManifestReading, EachFailureNamesItsKindAndPosition)
{
    struct Case {
        std::string body;
        std::string error;
    };
    std::vector<Case> const cases = {
        { R"({"version":"1","version":"1"})", "duplicate field `version` at line 1 column 24" },
        { "{\"url\":\"u\",\n  \"url\":{}}", "duplicate field `url` at line 2 column 7" },
        { R"({})", "missing field `version` at line 1 column 2" },
        { R"({"version":"1","platform":"p","url":"u"})", "missing field `sha256` at line 1 column 40" },
        { R"({"Version":"1","platform":"p","url":"u","sha256":"s","executable":"e"})",
            "missing field `version` at line 1 column 70" },
        { "{\"version\":\"1\"\n\n}", "missing field `platform` at line 3 column 1" },
        { R"({"version":1})", "invalid type: integer `1`, expected a string at line 1 column 12" },
        { R"({"version":-1 })", "invalid type: integer `-1`, expected a string at line 1 column 13" },
        { R"({"version":1.25})", "invalid type: floating point `1.25`, expected a string at line 1 column 15" },
        { R"({"sha256":null})", "invalid type: null, expected a string at line 1 column 14" },
        { R"({"url":true})", "invalid type: boolean `true`, expected a string at line 1 column 11" },
        { R"({"platform":{"a":1}})", "invalid type: object, expected a string at line 1 column 13" },
        { R"({"executable":["zarvo2.exe"]})", "invalid type: array, expected a string at line 1 column 15" },
        { R"("1.2.3")", "invalid type: string \"1.2.3\", expected struct Manifest at line 1 column 7" },
        { "7", "invalid type: integer `7`, expected struct Manifest at line 1 column 1" },
        { " false", "invalid type: boolean `false`, expected struct Manifest at line 1 column 6" },
        { R"(["a","b","c","d"])", "invalid length 4, expected struct Manifest with 5 elements at line 1 column 17" },
        { R"([])", "invalid length 0, expected struct Manifest with 5 elements at line 1 column 2" },
        { R"(["a",2,"c","d","e"])", "invalid type: integer `2`, expected a string at line 1 column 6" },
    };
    for (auto const& test : cases) {
        auto manifest = deserialize_manifest(test.body);
        ASSERT_FALSE(manifest) << test.body;
        EXPECT_EQ(manifest.error().chain_text(), test.error) << test.body;
    }
}

// These errors come from the JSON reader rather than from the mapping onto Manifest, so only their
// position suffix is fixed, and none may start like a mapping error. Empty input reports column 0.
// A six-element array fails at the comma after the fifth string (column 21, or 22 with a space
// before it), before the sixth is read. Comments and any data after a complete value are refused.
TEST(ManifestReading, SyntaxErrorsOfTheReaderCarryItsPosition)
{
    struct Case {
        std::string body;
        std::string position;
    };
    std::vector<Case> const cases = {
        { "", " at line 1 column 0" },
        { "  \n ", " at line 2 column 1" },
        { "\xEF\xBB\xBF" + VALID_JSON, " at line 1 column 1" },
        { R"(["a","b","c","d","e","f"])", " at line 1 column 21" },
        { "[\"a\",\"b\",\"c\",\"d\",\"e\" ,\n\"f\"]", " at line 1 column 22" },
        { VALID_JSON + " x", " at line 1 column " + std::to_string(VALID_JSON.size() + 2) },
        { VALID_JSON + "{}", " at line 1 column " + std::to_string(VALID_JSON.size() + 1) },
        { R"({"version":"1",})", " at line 1 column 16" },
        { "// note\n" + VALID_JSON, " at line 1 column 1" },
        { R"({"version":"1)", " at line 1 column 13" },
        { "{\"version\":\"\xff\"}", " at line 1 column 13" },
    };
    for (auto const& test : cases) {
        auto manifest = deserialize_manifest(test.body);
        ASSERT_FALSE(manifest) << test.body;
        std::string const& message = manifest.error().chain_text();
        EXPECT_TRUE(message.ends_with(test.position)) << test.body << ": " << message;
        EXPECT_FALSE(message.starts_with("invalid") || message.starts_with("missing") || message.starts_with("duplicate"))
            << message;
    }
}

// Each message must name the offending character as <U+0000>, whether the NUL lies inside a
// string, after a complete value or before it.
TEST(ManifestReading, NulByteIsRefusedWhereverItStands)
{
    using namespace std::string_literals;
    // Column of the first byte after VALID_JSON, where the NUL is placed in the first two cases.
    std::string const position = std::to_string(VALID_JSON.size() + 1);
    struct Case {
        std::string body;
        std::string message_begins;
        std::string position;
    };
    std::vector<Case> const cases = {
        // The reader would otherwise take the NUL for the end of the input.
        { VALID_JSON + "\0{\"x\":"s, "syntax error while parsing value - invalid literal", " at line 1 column " + position },
        { VALID_JSON + "\0"s, "syntax error while parsing value - invalid literal", " at line 1 column " + position },
        { "\0"s + VALID_JSON, "syntax error while parsing value - invalid literal", " at line 1 column 1" },
        { "{\"version\":\0}"s, "syntax error while parsing value - invalid literal", " at line 1 column 12" },
        { "{\"version\":\"1\0\"}"s,
            "syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to "
            "\\u0000",
            " at line 1 column 14" },
    };
    for (auto const& test : cases) {
        auto manifest = deserialize_manifest(test.body);
        ASSERT_FALSE(manifest) << test.message_begins;
        std::string const& message = manifest.error().chain_text();
        EXPECT_TRUE(message.starts_with(test.message_begins)) << message;
        EXPECT_TRUE(message.ends_with(test.position)) << message;
        EXPECT_NE(message.find("<U+0000>"), std::string::npos) << message;
        EXPECT_EQ(message.find("0001"), std::string::npos) << message;
    }
}

// check_manifest does not look at url. Version parts are read as numbers, so "01.002.3" gives {1,
// 2, 3}, and hex digits may be either case. The default LauncherConfig accepts valid_manifest's
// platform and executable.
TEST(ManifestChecks, AcceptTheConfigurationsBuildAndGiveItsVersion)
{
    Manifest manifest = valid_manifest();
    manifest.version = "01.002.3";
    manifest.sha256 = "0123456789ABCDEF0123456789abcdefABCDEF0123456789abcdef0123456789";
    manifest.url = "http://not-checked-here";
    auto version = check_manifest(manifest, LauncherConfig {});
    ASSERT_TRUE(version) << version.error().chain_text();
    EXPECT_EQ(*version, (VersionTriple { 1, 2, 3 }));
}

// Checks run in the order version, platform, executable, checksum, and only the first failure
// comes back, as a single message with no cause. Platform and executable are compared
// case-sensitively. The checksum must be exactly 64 hex digits, with no prefix and no surrounding
// spaces.
TEST(ManifestChecks, FirstFailingCheckInOrderIsReported)
{
    struct Case {
        std::string description;
        void (*change)(Manifest&);
        std::string error;
    };
    std::vector<Case> const cases = {
        { "bad version", [](Manifest& m) { m.version = "1.2"; }, "Invalid update version" },
        { "everything wrong", [](Manifest& m) { m = { "v", "linux", "", "xyz", "game.exe" }; }, "Invalid update version" },
        { "platform case", [](Manifest& m) { m.platform = "Windows-x86_64"; }, "The update is for another platform" },
        { "platform and executable", [](Manifest& m) { m.platform = ""; m.executable = ""; m.sha256 = ""; },
            "The update is for another platform" },
        { "executable case", [](Manifest& m) { m.executable = "ZARVO2.exe"; },
            "Unexpected game executable in the update manifest" },
        { "executable and checksum", [](Manifest& m) { m.executable = "zarvo2"; m.sha256 = ""; },
            "Unexpected game executable in the update manifest" },
        { "63 digits", [](Manifest& m) { m.sha256.pop_back(); }, "Invalid update checksum" },
        { "65 digits", [](Manifest& m) { m.sha256 += "0"; }, "Invalid update checksum" },
        { "0x prefix", [](Manifest& m) { m.sha256 = "0x" + m.sha256.substr(2); }, "Invalid update checksum" },
        { "spaces", [](Manifest& m) { m.sha256 = " " + m.sha256.substr(2) + " "; }, "Invalid update checksum" },
        { "not hexadecimal", [](Manifest& m) { m.sha256[10] = 'g'; }, "Invalid update checksum" },
    };
    for (auto const& test : cases) {
        Manifest manifest = valid_manifest();
        test.change(manifest);
        auto version = check_manifest(manifest, LauncherConfig {});
        ASSERT_FALSE(version) << test.description;
        EXPECT_EQ(version.error().messages(), std::vector<std::string> { test.error }) << test.description;
    }
}

// With the variable unset, the URL is DEFAULT_UPDATE_BASE, a slash, the platform, and
// "-manifest.json".
TEST(ManifestUrl, DefaultIsTheBaseUrlThenThePlatformsManifest)
{
    ScopedEnvironmentVariable unset(MANIFEST_URL_VARIABLE, std::nullopt);
    EXPECT_EQ(manifest_url(LauncherConfig {}), std::string(DEFAULT_UPDATE_BASE) + "/windows-x86_64-manifest.json");
}

// An accepted override is used verbatim: it is not trimmed, an empty value is kept, and http is
// not refused here (fetch_manifest refuses it later). The last two values come back as the default
// URL instead.
TEST(ManifestUrl, OverrideIsTakenAsSetWhenItIsUnicode)
{
    std::string const fallback = std::string(DEFAULT_UPDATE_BASE) + "/windows-x86_64-manifest.json";
    struct Case {
        std::string value;
        std::string url;
    };
    std::vector<Case> const cases = {
        { "https://mirror.example.net/m.json", "https://mirror.example.net/m.json" },
        { " https://mirror.example.net/m.json\n", " https://mirror.example.net/m.json\n" },
        { "", "" },
        { "http://mirror.example.net/m.json", "http://mirror.example.net/m.json" },
        { "https://mirror.example.net/caf\xC3\xA9.json", "https://mirror.example.net/caf\xC3\xA9.json" },
        { "https://mirror.example.net/caf\xE9.json", fallback },
        { "https://mirror.example.net/\xED\xA0\x80.json", fallback },
    };
    for (auto const& test : cases) {
        ScopedEnvironmentVariable override(MANIFEST_URL_VARIABLE, test.value);
        EXPECT_EQ(manifest_url(LauncherConfig {}), test.url) << test.value;
    }
}

namespace {

// SetUpTestSuite runs before any test, so all tests share the files and the server. Each test gets
// its own SSL_CERT_FILE setting, pointing at the server's CA, and its own agent.
class ManifestFetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_files = std::make_unique<ScratchFolder>();
        // Pads with spaces to exactly `size` bytes. Trailing whitespace is valid JSON, so
        // largest.json still parses and differs from too-large.json only in length. `size` must
        // not be below VALID_JSON.size(), or the subtraction wraps.
        auto padded = [](size_t size) { return VALID_JSON + std::string(size - VALID_JSON.size(), ' '); };
        test_support::write_file(s_files->path() / "manifest.json", VALID_JSON);
        test_support::write_file(s_files->path() / "largest.json", padded(MAX_MANIFEST_BYTES));
        test_support::write_file(s_files->path() / "too-large.json", padded(MAX_MANIFEST_BYTES + 1));
        test_support::write_file(s_files->path() / "duplicate.json", R"({"version":"1","version":"1"})");
        // The explicit length of 6 keeps the embedded NUL and the bytes after it, which a
        // constructor reading a plain C string would drop.
        test_support::write_file(s_files->path() / "nul-trailer.json", VALID_JSON + std::string("\0{\"x\":", 6));
        s_server = std::make_unique<HttpsTestServer>(s_files->path());
    }

    static void TearDownTestSuite()
    {
        // The server is reset before the folder it serves is removed.
        s_server.reset();
        s_files.reset();
    }

    // The override lasts only for this one call, so tests can fetch several URLs in turn.
    platform::Result<Manifest> fetch_from(std::string const& url)
    {
        ScopedEnvironmentVariable override(MANIFEST_URL_VARIABLE, url);
        return fetch_manifest(LauncherConfig {}, agent);
    }

    static std::string url(std::string const& path) { return s_server->url(path); }

    // Declared before agent: members initialize in declaration order, so the variable is already
    // set when build_update_agent runs.
    ScopedEnvironmentVariable trust { "SSL_CERT_FILE", s_server->ca_file().native() };
    runtime::UpdateAgent agent = runtime::build_update_agent();

private:
    static inline std::unique_ptr<ScratchFolder> s_files;
    static inline std::unique_ptr<HttpsTestServer> s_server;
};

}

// largest.json is exactly MAX_MANIFEST_BYTES long, so the limit is inclusive.
TEST_F(ManifestFetch, ReadsTheManifestUpToItsSizeLimit)
{
    for (std::string const path : { "/files/manifest.json", "/files/largest.json" }) {
        auto manifest = fetch_from(url(path));
        ASSERT_TRUE(manifest) << path << ": " << manifest.error().chain_text();
        EXPECT_EQ(*manifest, valid_manifest());
    }
}

// too-large.json holds a valid manifest plus one space, yet it gets the same bare "too large"
// message as the generated body. Size is judged before content.
TEST_F(ManifestFetch, LongerBodiesAreTooLargeWhateverTheyHold)
{
    for (std::string const path : { "/files/too-large.json", "/generated/50000000" }) {
        auto manifest = fetch_from(url(path));
        ASSERT_FALSE(manifest) << path;
        EXPECT_EQ(manifest.error().messages(), std::vector<std::string> { "The update manifest is too large" });
    }
}

// Reader errors are wrapped under "Invalid update manifest". For the NUL trailer, the position
// again points just past VALID_JSON.
TEST_F(ManifestFetch, UnreadableManifestIsInvalid)
{
    auto manifest = fetch_from(url("/files/duplicate.json"));
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().chain_text(), "Invalid update manifest: duplicate field `version` at line 1 column 24");

    auto trailer = fetch_from(url("/files/nul-trailer.json"));
    ASSERT_FALSE(trailer);
    EXPECT_EQ(trailer.error().messages().front(), "Invalid update manifest");
    EXPECT_TRUE(trailer.error().chain_text().ends_with(" at line 1 column " + std::to_string(VALID_JSON.size() + 1)))
        << trailer.error().chain_text();
}

// An empty value, plain http and an upper-case scheme all fail the same HTTPS check, so the scheme
// comparison is case-sensitive. A 404 reports the URL and status code, and a 302 is not followed
// but refused as an unexpected response.
TEST_F(ManifestFetch, RequestErrorsArePassedOnUnchanged)
{
    for (std::string const value : { "", "http://127.0.0.1/m.json", "HTTPS://127.0.0.1/m.json" }) {
        auto manifest = fetch_from(value);
        ASSERT_FALSE(manifest) << value;
        EXPECT_EQ(manifest.error().messages(), std::vector<std::string> { "The update URL must use HTTPS" });
    }
    auto missing = fetch_from(url("/files/missing.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain_text(),
        "The update server is unavailable: " + url("/files/missing.json") + ": status code 404");
    auto moved = fetch_from(url("/status/302?location=" + url("/files/manifest.json")));
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().chain_text(), "Unexpected update server response");
}

// When the connection drops partway through the body, the transfer error comes back alone, with no
// "Invalid update manifest" or other context added.
TEST_F(ManifestFetch, BodyReadErrorIsReturnedWithoutContext)
{
    auto manifest = fetch_from(url("/generated/1000?send=500"));
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().messages(), std::vector<std::string> { "transfer closed with 500 bytes remaining to read" });
}

// The one test that waits for the manifest's deadline (about a minute): a
// server that drips three bytes every five seconds never idles for the read
// time-out and would take over an hour for a body of this size.
TEST_F(ManifestFetch, ServerThatDripsTheManifestIsGivenUpAtTheDeadline)
{
    // Measured on the steady clock, so changes to the wall clock cannot distort the time waited.
    auto const started = std::chrono::steady_clock::now();
    auto manifest = fetch_from(url("/files/largest.json?drip=3&every=5"));
    auto const waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error().chain_text(), "Connection timed out (os error 110)");
    // The full deadline must have passed. The upper bound leaves room for at most one read
    // time-out beyond it, since the drip resets the idle timer every five seconds.
    EXPECT_GE(waited, runtime::MANIFEST_DEADLINE);
    EXPECT_LT(waited, runtime::MANIFEST_DEADLINE + runtime::AGENT_READ_TIMEOUT);
}
