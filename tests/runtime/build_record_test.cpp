/*
 * Checks the build record. serialize_build writes a version and a path as compact JSON through a
 * callback that receives chunks, and deserialize_build reads such bytes back. The writer's output
 * is compared exactly and then fed to the reader for a round trip. The reader is also given a
 * table of inputs it must accept or refuse.
 */
#include "runtime/build_record.hpp"

#include <gtest/gtest.h>

using runtime::Build;
using runtime::deserialize_build;
using runtime::serialize_build;

namespace {

// Gathers every chunk into one string. The callback never fails, so any error here comes from
// serialize_build itself and is passed on unchanged.
platform::Result<std::string> serialized(Build const& build)
{
    std::string bytes;
    auto written = serialize_build([&](std::string_view chunk) -> platform::Status {
        bytes += chunk;
        return {};
    }, build);
    if (!written)
        return platform::fail(written.error());
    return bytes;
}

}

TEST(BuildRecord, SerializesCompactWithJsonEscapesOnly)
{
    struct Case {
        Build build;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { { "1.2.3", "/data/versions/1.2.3" }, R"({"version":"1.2.3","path":"/data/versions/1.2.3"})" },
        { { "1.0.0", "C:\\Games\\v" }, R"({"version":"1.0.0","path":"C:\\Games\\v"})" },
        { { "q\"v", "a\b\t\n\f\rb" }, R"({"version":"q\"v","path":"a\b\t\n\f\rb"})" },
        { { "1.0.0", std::string("x\x01\x1fy") }, R"({"version":"1.0.0","path":"x\u0001\u001fy"})" },
        { { "1.0.0", "/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x8E\xAE/\x7f" }, "{\"version\":\"1.0.0\",\"path\":\"/d\xC3\xA9j\xC3\xA0/\xF0\x9F\x8E\xAE/\x7f\"}" },
    };
    for (auto const& test : cases) {
        auto bytes = serialized(test.build);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, test.expected);
        // Each written form must read back to an equal Build.
        auto back = deserialize_build(*bytes);
        ASSERT_TRUE(back) << *bytes;
        EXPECT_EQ(*back, test.build);
    }
}

// The path is found to be invalid only after the earlier chunks have reached the callback. The
// bytes received therefore stop right after the "path" key, so a failed write can leave a partial
// record with whoever collects the chunks.
TEST(BuildRecord, PathThatIsNotUnicodeCannotBeWritten)
{
    std::string bytes;
    auto written = serialize_build([&](std::string_view chunk) -> platform::Status {
        bytes += chunk;
        return {};
    }, Build { "1.0.0", std::string("/bad\xFF") });
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().chain_text(), "path contains invalid UTF-8 characters");
    EXPECT_EQ(bytes, R"({"version":"1.0.0","path":)");
}

// Accepted: both keys in any order, surrounding whitespace, other keys whose nested values may
// hold "version" and "path" without counting, and a two-string array; escapes are decoded.
// Refused: a repeated key even with an equal value, a missing or wrongly cased key, non-string
// values, other array lengths, scalars, empty input, a leading byte order mark, anything after the
// value, and bytes that are not UTF-8.
TEST(BuildRecord, ReaderAcceptsOnlyTheRecordShapes)
{
    struct Case {
        std::string bytes;
        std::optional<Build> expected;
    };
    std::vector<Case> const cases = {
        { R"({"path":"/p","version":"1.0.0"})", Build { "1.0.0", "/p" } },
        { " \t\r\n{\"version\":\"1.0.0\",\"path\":\"/p\"}\n ", Build { "1.0.0", "/p" } },
        { R"({"version":"1.0.0","extra":{"version":[1,{"path":2}]},"path":"/p","n":null})", Build { "1.0.0", "/p" } },
        { R"(["1.0.0","/p"])", Build { "1.0.0", "/p" } },
        { R"({"version":"1\u002e0.0","path":"\/p"})", Build { "1.0.0", "/p" } },
        { R"({"version":"1.0.0","version":"1.0.0","path":"/p"})", std::nullopt },
        { R"({"version":"1.0.0","path":"/p","path":"/q"})", std::nullopt },
        { R"({"version":"1.0.0"})", std::nullopt },
        { R"({"path":"/p"})", std::nullopt },
        { R"({"Version":"1.0.0","path":"/p"})", std::nullopt },
        { R"({"version":1,"path":"/p"})", std::nullopt },
        { R"({"version":"1.0.0","path":null})", std::nullopt },
        { R"({"version":"1.0.0","path":["/p"]})", std::nullopt },
        { R"(["1.0.0"])", std::nullopt },
        { R"(["1.0.0","/p","x"])", std::nullopt },
        { R"(["1.0.0",2])", std::nullopt },
        { R"("1.0.0")", std::nullopt },
        { "42", std::nullopt },
        { "true", std::nullopt },
        { "null", std::nullopt },
        { "", std::nullopt },
        { "\xEF\xBB\xBF{\"version\":\"1.0.0\",\"path\":\"/p\"}", std::nullopt },
        { R"({"version":"1.0.0","path":"/p"} x)", std::nullopt },
        { R"({"version":"1.0.0","path":"/p"}{})", std::nullopt },
        { "{\"version\":\"1.0.0\",\"path\":\"/\xFF\"}", std::nullopt },
        // A raw NUL byte is no JSON anywhere, also where the reader would
        // take it for the end of its input.
        { std::string(R"({"version":"1.2.3","path":"/x"})") + '\0' + "junk", std::nullopt },
        { std::string(R"({"version":"1.2.3","path":"/x"})") + '\0', std::nullopt },
        { std::string(1, '\0') + R"({"version":"1.2.3","path":"/x"})", std::nullopt },
        { std::string(R"({"version":"1.2.3","path":"/x)") + '\0' + R"("})", std::nullopt },
        // An escaped NUL is a character of the string like any other.
        { R"({"version":"1.2.3","path":"/x\u0000y"})", Build { "1.2.3", std::string("/x\0y", 4) } },
    };
    // Each case either must read to the expected Build or must be refused.
    for (auto const& test : cases) {
        auto build = deserialize_build(test.bytes);
        if (test.expected) {
            ASSERT_TRUE(build) << test.bytes;
            EXPECT_EQ(*build, *test.expected) << test.bytes;
        } else {
            // The size is printed because NUL bytes in the input do not show in the failure
            // message.
            EXPECT_FALSE(build) << test.bytes << " (" << test.bytes.size() << " bytes)";
        }
    }
}
