#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One error value for the whole launcher: a message with the chain of causes
// beneath it. Each layer that passes an error up wraps it in a sentence of its
// own with add_context(); users see the chain form, the final report on the
// standard error stream uses the debug form.
class ErrorChain {
public:
    explicit ErrorChain(std::string message);
    ErrorChain(std::string message, std::optional<int> os_error_code);

    // The system's text for an errno value followed by " (os error N)".
    static ErrorChain from_os_error(int code);
    // The same for the calling thread's current errno.
    static ErrorChain last_os_error();

    // Wraps this error as the cause of a new outer message.
    [[nodiscard]] ErrorChain add_context(std::string message) &&;
    [[nodiscard]] ErrorChain add_context(std::string message) const&;

    // Messages outermost first, joined by ": ".
    [[nodiscard]] std::string chain_text() const;
    // The outer message, then "Caused by:" and the causes, one a line.
    [[nodiscard]] std::string debug_text() const;

    [[nodiscard]] std::string const& message() const { return m_messages.front(); }
    // Outermost first; never empty.
    [[nodiscard]] std::vector<std::string> const& messages() const { return m_messages; }
    // The errno behind the innermost cause, when it came from the system.
    [[nodiscard]] std::optional<int> os_error_code() const { return m_os_error_code; }

private:
    std::vector<std::string> m_messages;
    std::optional<int> m_os_error_code;
};

template<typename T>
using Result = std::expected<T, ErrorChain>;

using Status = std::expected<void, ErrorChain>;

inline std::unexpected<ErrorChain> fail(std::string message)
{
    return std::unexpected(ErrorChain(std::move(message)));
}

inline std::unexpected<ErrorChain> fail(ErrorChain error)
{
    return std::unexpected(std::move(error));
}

}
