#include "platform/shared_library.hpp"

#include <gtest/gtest.h>

#include <string>

using platform::SharedLibrary;

namespace {

// A library that the launcher needs anyway and that these tests do not link,
// so that only the tests' own handles hold it; curl_version needs nothing to
// answer.
constexpr char const* CURL = ZARVO2_CURL_LIBRARY;

bool answers(char* (*version)())
{
    return std::string(version()).starts_with("libcurl/");
}

}

TEST(SharedLibrary, OpensByItsSonameAndBindsAFunctionThatWorks)
{
    auto library = SharedLibrary::open(CURL);
    ASSERT_TRUE(library) << library.error().chain_text();
    char* (*version)() = nullptr;
    auto bound = library->bind(version, "curl_version");
    ASSERT_TRUE(bound) << bound.error().chain_text();
    ASSERT_NE(version, nullptr);
    EXPECT_TRUE(answers(version));
}

TEST(SharedLibrary, FailuresNameWhatIsMissing)
{
    auto missing = SharedLibrary::open("libzarvo2-nowhere.so.7");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().chain_text().find("libzarvo2-nowhere.so.7"), std::string::npos)
        << missing.error().chain_text();
    EXPECT_FALSE(SharedLibrary::open(std::string(CURL) + std::string(1, '\0') + "/tmp/other.so"));

    auto library = SharedLibrary::open(CURL);
    ASSERT_TRUE(library);
    int (*absent)() = nullptr;
    auto bound = library->bind(absent, "zarvo2_no_such_function");
    ASSERT_FALSE(bound);
    EXPECT_NE(bound.error().chain_text().find("zarvo2_no_such_function"), std::string::npos)
        << bound.error().chain_text();
    EXPECT_EQ(absent, nullptr);
}

// A handle dropped does not unload the library under functions bound from it.
TEST(SharedLibrary, StaysLoadedAfterItsHandleIsDropped)
{
    char* (*version)() = nullptr;
    {
        auto library = SharedLibrary::open(CURL);
        ASSERT_TRUE(library);
        ASSERT_TRUE(library->bind(version, "curl_version"));
    }
    EXPECT_TRUE(answers(version));
}
