#include "runtime/sha256.hpp"

#include "platform/panic.hpp"

#include <array>
#include <openssl/evp.h>

namespace runtime {

struct Sha256::Context {
    EVP_MD_CTX* digest = nullptr;

    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>())
{
    // These fail only when OpenSSL cannot allocate or lacks SHA-256 altogether.
    m_context->digest = EVP_MD_CTX_new();
    if (!m_context->digest || EVP_DigestInit_ex(m_context->digest, EVP_sha256(), nullptr) != 1)
        platform::panic("SHA-256 is not available");
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<std::byte const> bytes)
{
    if (EVP_DigestUpdate(m_context->digest, bytes.data(), bytes.size()) != 1)
        platform::panic("SHA-256 update failed");
}

std::string Sha256::finish_text()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context->digest, digest.data(), &length) != 1)
        platform::panic("SHA-256 final step failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int index = 0; index < length; ++index) {
        text += digits[digest[index] >> 4];
        text += digits[digest[index] & 0x0f];
    }
    return text;
}

}
