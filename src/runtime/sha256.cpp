/*
 * Computes SHA-256 with OpenSSL functions loaded at run time. The constructor takes the
 * process-wide OpenSSL table and creates and starts a digest context. update feeds bytes into that
 * context, and finish_text ends the digest and renders it as hexadecimal text.
 */
#include "runtime/sha256.hpp"

#include "platform/panic.hpp"
#include "runtime/system_libraries.hpp"

#include <array>

namespace runtime {

struct Sha256::Context {
    OpenSslLibrary const* openssl = nullptr;
    EVP_MD_CTX* digest = nullptr;

    ~Context()
    {
        // The free function lives in the table, so nothing is freed when the table was never
        // recorded.
        if (openssl)
            openssl->md_context_free(digest);
    }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    // The downloads that are hashed come through libcurl, which has loaded
    // OpenSSL already; these fail only when OpenSSL cannot allocate or lacks
    // SHA-256 altogether.
    auto openssl = openssl_library();
    if (!openssl)
        platform::panic("SHA-256 is not available: " + openssl.error().chain_text());
    OpenSslLibrary const& library = **openssl;
    m_context->openssl = &library;
    m_context->digest = library.md_context_new();
    // The init call returns 1 on success, so a null context or any other result stops the program.
    if (!m_context->digest || library.digest_init(m_context->digest, library.sha256(), nullptr) != 1)
        platform::panic("SHA-256 is not available");
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<std::byte const> bytes)
{
    if (m_context->openssl->digest_update(m_context->digest, bytes.data(), bytes.size()) != 1)
        platform::panic("SHA-256 update failed");
}

std::string Sha256::finish_text()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    if (m_context->openssl->digest_final(m_context->digest, digest.data(), &length) != 1)
        platform::panic("SHA-256 final step failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    // Each digest byte gives two digits, high nibble first: 0xa7 gives "a7", so SHA-256's 32 bytes
    // give 64 characters.
    for (unsigned int index = 0; index < length; ++index) {
        text += digits[digest[index] >> 4];
        text += digits[digest[index] & 0x0f];
    }
    return text;
}

}
