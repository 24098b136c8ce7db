#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace runtime {

// An incremental SHA-256 digest.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<std::byte const> bytes);
    // The digest of everything fed so far as 64 lower-case hexadecimal
    // digits, high nibble first. The digest cannot be fed afterwards.
    [[nodiscard]] std::string finish_text();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

}
