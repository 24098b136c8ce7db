/*
 * Checks runtime::Sha256 by feeding it inputs with known digests and comparing the lower-case
 * hexadecimal text that finish_text gives, both for whole inputs and for one input fed in pieces.
 */
#include "runtime/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

using runtime::Sha256;

namespace {

// Borrows the string's characters as bytes without copying, so the span is valid only while text
// lives.
std::span<std::byte const> bytes_of(std::string const& text)
{
    return std::as_bytes(std::span(text.data(), text.size()));
}

}

TEST(Sha256, KnownDigestsAsLowerCaseHexadecimal)
{
    struct Case {
        std::string input;
        std::string digest;
    };
    std::vector<Case> const cases = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    for (auto const& test : cases) {
        Sha256 digest;
        digest.update(bytes_of(test.input));
        EXPECT_EQ(digest.finish_text(), test.digest) << test.input.size() << " bytes";
    }
}

TEST(Sha256, PiecesGiveTheDigestOfTheWhole)
{
    std::string const text = "The quick brown fox jumps over the lazy dog";
    Sha256 digest;
    // Feeds the 43 characters five at a time, as eight pieces of 5 and then "dog"; each substring
    // is a temporary that update must read before the statement ends.
    for (size_t start = 0; start < text.size(); start += 5)
        digest.update(bytes_of(text.substr(start, 5)));
    EXPECT_EQ(digest.finish_text(), "d7a8fbb307d7809469ca9abcb0082e4f8d5651e46d3cdb762d02d0bf37c9e592");
}
