/*
 * Keeps errors as a list of messages, outermost first. Each constructor stores one message and
 * add_context pushes a new outer one to the front, so the list is never empty. The errno set by
 * from_os_error is carried along unchanged. chain_text and debug_text render the same list in two
 * forms.
 */
#include "platform/error_chain.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

ErrorChain::ErrorChain(std::string message)
{
    m_messages.push_back(std::move(message));
}

ErrorChain::ErrorChain(std::string message, std::optional<int> os_error_code)
    : m_os_error_code(os_error_code)
{
    m_messages.push_back(std::move(message));
}

ErrorChain ErrorChain::from_os_error(int code)
{
    // strerror_r's GNU form may return a static string instead of filling the buffer.
    char buffer[256] = {};
    char const* text = strerror_r(code, buffer, sizeof buffer);
    ErrorChain error(std::string(text) + " (os error " + std::to_string(code) + ")");
    error.m_os_error_code = code;
    return error;
}

ErrorChain ErrorChain::last_os_error()
{
    return from_os_error(errno);
}

ErrorChain ErrorChain::add_context(std::string message) &&
{
    // Inserting at the front keeps the outermost message first; the stored errno stays as it was.
    m_messages.insert(m_messages.begin(), std::move(message));
    return std::move(*this);
}

ErrorChain ErrorChain::add_context(std::string message) const&
{
    ErrorChain copy = *this;
    return std::move(copy).add_context(std::move(message));
}

std::string ErrorChain::chain_text() const
{
    std::string text;
    for (auto const& message : m_messages) {
        // Comparing addresses puts the separator only between messages, so {"open config", "No
        // such file"} gives "open config: No such file".
        if (&message != &m_messages.front())
            text += ": ";
        text += message;
    }
    return text;
}

std::string ErrorChain::debug_text() const
{
    std::string text = m_messages.front();
    size_t const cause_count = m_messages.size() - 1;
    if (cause_count == 0)
        return text;

    text += "\n\nCaused by:";
    for (size_t index = 1; index < m_messages.size(); ++index) {
        std::string prefix;
        std::string continuation;
        if (cause_count == 1) {
            prefix = "    ";
            continuation = "    ";
        } else {
            std::string number = std::to_string(index - 1);
            // Cause numbers are right-aligned in five columns: index 1 gives cause 0 and the
            // prefix "    0: ", seven characters wide, the same width as the continuation.
            prefix = std::string(number.size() < 5 ? 5 - number.size() : 0, ' ') + number + ": ";
            continuation = "       ";
        }
        text += '\n';
        text += prefix;
        // Each newline inside a cause is followed by the continuation indent, so the later lines
        // of a multi-line message line up under its first.
        for (char character : m_messages[index]) {
            text += character;
            if (character == '\n')
                text += continuation;
        }
    }
    return text;
}

}
