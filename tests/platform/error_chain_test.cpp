/*
 * Tests ErrorChain's one-line and debug texts, built from lists of messages, and checks that the
 * OS error code survives added context.
 */
#include "platform/error_chain.hpp"

#include <cerrno>
#include <gtest/gtest.h>

using platform::ErrorChain;

namespace {

// Builds a chain from a list given outermost first: the last entry becomes the root and each
// earlier entry is added as context around it. The list must not be empty, because back() is read.
ErrorChain chain_of(std::vector<std::string> const& outermost_first)
{
    ErrorChain error(outermost_first.back());
    for (auto it = outermost_first.rbegin() + 1; it != outermost_first.rend(); ++it)
        error = std::move(error).add_context(*it);
    return error;
}

}

TEST(ErrorChain, ChainTextJoinsOutermostFirst)
{
    EXPECT_EQ(chain_of({ "only" }).chain_text(), "only");
    EXPECT_EQ(chain_of({ "outer", "middle", "inner" }).chain_text(), "outer: middle: inner");
    // An empty outer message still keeps its ": " separator.
    EXPECT_EQ(chain_of({ "", "inner" }).chain_text(), ": inner");
}

TEST(ErrorChain, DebugFormByCauseCount)
{
    struct Case {
        std::vector<std::string> messages;
        std::string expected;
    };
    std::vector<Case> const cases = {
        { { "Invalid splash dimensions" }, "Invalid splash dimensions" },
        { { "outer", "cause" }, "outer\n\nCaused by:\n    cause" },
        { { "outer", "first", "second" }, "outer\n\nCaused by:\n    0: first\n    1: second" },
        { { "outer", "two\nlines" }, "outer\n\nCaused by:\n    two\n    lines" },
        { { "outer", "a\nb", "c" }, "outer\n\nCaused by:\n    0: a\n       b\n    1: c" },
    };
    for (auto const& test : cases)
        EXPECT_EQ(chain_of(test.messages).debug_text(), test.expected);
}

TEST(ErrorChain, DebugFormAlignsTwoDigitPositions)
{
    std::vector<std::string> messages { "outer" };
    for (int index = 0; index < 11; ++index)
        messages.push_back("c" + std::to_string(index));
    std::string const text = chain_of(messages).debug_text();
    // Eleven causes are numbered 0 to 10, right-aligned, so "9:" gets one more leading space than
    // "10:".
    EXPECT_NE(text.find("\n    9: c9\n   10: c10"), std::string::npos) << text;
}

TEST(ErrorChain, OsErrorTextAndCode)
{
    ErrorChain const error = ErrorChain::from_os_error(ENOENT);
    EXPECT_EQ(error.chain_text(), "No such file or directory (os error 2)");
    EXPECT_EQ(error.os_error_code(), ENOENT);
    ErrorChain const wrapped = error.add_context("Could not open");
    EXPECT_EQ(wrapped.os_error_code(), ENOENT);
    EXPECT_EQ(wrapped.chain_text(), "Could not open: No such file or directory (os error 2)");
    EXPECT_EQ(error.messages().size(), 1u) << "the const overload must leave the original alone";
}
