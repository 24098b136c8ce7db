#include "runtime/manifest.hpp"

#include "platform/environment.hpp"
#include "platform/text.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

namespace runtime {

using platform::ErrorChain;
using platform::fail;
using platform::Result;

namespace {

constexpr std::string_view UPDATE_BASE = ZARVO2_DEFAULT_UPDATE_BASE;
static_assert(UPDATE_BASE.starts_with("https://") && UPDATE_BASE.ends_with("/release"),
    "the update base URL must begin with https:// and its path end in /release");

constexpr std::array<std::string_view, 5> FIELD_NAMES = { "version", "platform", "url", "sha256", "executable" };
constexpr size_t NO_FIELD = FIELD_NAMES.size();

// How far the JSON parser has read. The parser pulls bytes one by one
// through ByteIterator, which counts them.
struct ReadProgress {
    size_t consumed = 0;
    // Set once the parser has looked past the last byte.
    bool reached_end = false;
};

// The library's lexer takes a NUL byte for the end of its input, so a value
// followed by a NUL would pass and what follows would never be looked at. The
// parser is shown this other control byte in the NUL's place, which it
// refuses wherever it stands; the message then names the NUL again.
constexpr char NUL_STAND_IN = '\x01';

class ByteIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = char const*;
    using reference = char;

    ByteIterator() = default;
    ByteIterator(char const* at, ReadProgress* progress)
        : m_at(at)
        , m_progress(progress)
    {
    }

    reference operator*() const { return *m_at == '\0' ? NUL_STAND_IN : *m_at; }
    ByteIterator& operator++()
    {
        ++m_at;
        ++m_progress->consumed;
        return *this;
    }
    ByteIterator operator++(int)
    {
        ByteIterator before = *this;
        ++*this;
        return before;
    }

    // The parser compares only with the end, right before it reads a byte.
    friend bool operator==(ByteIterator const& left, ByteIterator const& right)
    {
        bool const same = left.m_at == right.m_at;
        if (same && left.m_progress)
            left.m_progress->reached_end = true;
        return same;
    }

private:
    char const* m_at = nullptr;
    ReadProgress* m_progress = nullptr;
};

// " at line L column C" for the position after `consumed` bytes: lines count
// from 1, columns count the bytes read on the line so far. The parser counts
// its look at the end of the input as a byte read; the position stays at the
// end instead.
std::string position_text(std::string_view bytes, size_t consumed)
{
    consumed = std::min(consumed, bytes.size());
    size_t line = 1;
    size_t line_start = 0;
    for (size_t index = 0; index < consumed; ++index) {
        if (bytes[index] == '\n') {
            ++line;
            line_start = index + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(consumed - line_start);
}

// The JSON library's own text without its identifier and position prefix.
std::string library_message(std::string_view text)
{
    if (auto close = text.find("] "); text.starts_with("[json.exception.") && close != std::string_view::npos)
        text.remove_prefix(close + 2);
    if (auto colon = text.find(": "); text.starts_with("parse error") && colon != std::string_view::npos)
        text.remove_prefix(colon + 2);
    return std::string(text);
}

// The library's message about the stand-in byte, about the NUL byte that
// really stood there.
std::string naming_the_nul(std::string message)
{
    auto replace_last = [&](std::string_view from, std::string_view to) {
        if (auto at = message.rfind(from); at != std::string::npos)
            message.replace(at, from.size(), to);
    };
    replace_last("U+0001 (SOH) must be escaped to \\u0001", "U+0000 (NUL) must be escaped to \\u0000");
    replace_last("<U+0001>", "<U+0000>");
    return message;
}

// Takes the manifest's two forms and nothing else; the first problem stops
// the parse with its message and position.
class ManifestReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    ManifestReader(std::string_view bytes, ReadProgress const& progress)
        : m_bytes(bytes)
        , m_progress(progress)
    {
    }

    std::array<std::optional<std::string>, FIELD_NAMES.size()> fields;
    std::optional<std::string> error;

    bool null() override { return scalar("null", m_progress.consumed); }
    bool boolean(bool value) override { return scalar(value ? "boolean `true`" : "boolean `false`", m_progress.consumed); }
    bool number_integer(number_integer_t value) override { return number("integer `" + std::to_string(value) + "`"); }
    bool number_unsigned(number_unsigned_t value) override { return number("integer `" + std::to_string(value) + "`"); }
    bool number_float(number_float_t, string_t const& text) override { return number("floating point `" + text + "`"); }
    bool binary(binary_t&) override { return scalar("binary data", m_progress.consumed); }

    bool string(string_t& value) override
    {
        if (m_depth == 1 && m_form == Form::array && m_elements < FIELD_NAMES.size()) {
            fields[m_elements++] = std::move(value);
            m_last_element_end = m_progress.consumed;
            return true;
        }
        if (m_depth == 1 && m_form == Form::object && m_current != NO_FIELD) {
            fields[m_current] = std::move(value);
            return true;
        }
        return scalar("string " + nlohmann::json(value).dump(), m_progress.consumed);
    }

    bool start_object(std::size_t) override { return start_container(Form::object, "object"); }
    bool start_array(std::size_t) override { return start_container(Form::array, "array"); }

    bool key(string_t& name) override
    {
        if (m_depth != 1)
            return true;
        auto const found = std::find(FIELD_NAMES.begin(), FIELD_NAMES.end(), name);
        m_current = static_cast<size_t>(found - FIELD_NAMES.begin());
        if (m_current != NO_FIELD && fields[m_current])
            return fail_at("duplicate field `" + name + "`", m_progress.consumed);
        return true;
    }

    bool end_object() override
    {
        if (m_depth == 1) {
            for (size_t index = 0; index < FIELD_NAMES.size(); ++index) {
                if (!fields[index])
                    return fail_at("missing field `" + std::string(FIELD_NAMES[index]) + "`", m_progress.consumed);
            }
        }
        --m_depth;
        return true;
    }

    bool end_array() override
    {
        if (m_depth == 1 && m_elements < FIELD_NAMES.size())
            return fail_at("invalid length " + std::to_string(m_elements) + ", expected struct Manifest with 5 elements",
                m_progress.consumed);
        --m_depth;
        return true;
    }

    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const& exception) override
    {
        std::string message = library_message(exception.what());
        if (position > 0 && position <= m_bytes.size() && m_bytes[position - 1] == '\0')
            message = naming_the_nul(std::move(message));
        return fail_at(std::move(message), position);
    }

private:
    enum class Form { none, object, array };

    // The message for a value that stands where a field's string belongs,
    // or where the manifest itself belongs. Anything deeper is skipped.
    bool scalar(std::string const& found, size_t consumed)
    {
        if (m_depth == 0)
            return fail_at("invalid type: " + found + ", expected struct Manifest", consumed);
        if (m_depth > 1)
            return true;
        if (m_form == Form::array) {
            if (m_elements == FIELD_NAMES.size())
                return sixth_element();
            return fail_at("invalid type: " + found + ", expected a string", consumed);
        }
        if (m_current != NO_FIELD)
            return fail_at("invalid type: " + found + ", expected a string", consumed);
        return true;
    }

    // The parser has read one byte past a number before it reports it,
    // unless the number ended the input.
    bool number(std::string const& found)
    {
        return scalar(found, m_progress.consumed - (m_progress.reached_end ? 0 : 1));
    }

    bool start_container(Form form, char const* found)
    {
        if (m_depth == 0) {
            m_form = form;
            ++m_depth;
            return true;
        }
        if (m_depth == 1 && !scalar(found, m_progress.consumed))
            return false;
        ++m_depth;
        return true;
    }

    // The array must end after its fifth element: the separator that
    // follows it is where the reading fails.
    bool sixth_element()
    {
        size_t separator = m_last_element_end;
        while (separator < m_bytes.size() && std::string_view(" \t\n\r").find(m_bytes[separator]) != std::string_view::npos)
            ++separator;
        return fail_at("syntax error while parsing array - unexpected ','; expected ']' after 5 elements", separator + 1);
    }

    bool fail_at(std::string message, size_t consumed)
    {
        error = std::move(message) + position_text(m_bytes, consumed);
        return false;
    }

    std::string_view m_bytes;
    ReadProgress const& m_progress;
    size_t m_depth = 0;
    Form m_form = Form::none;
    size_t m_current = NO_FIELD;
    size_t m_elements = 0;
    size_t m_last_element_end = 0;
};

}

std::string_view const DEFAULT_UPDATE_BASE = UPDATE_BASE;

std::string default_manifest_url(LauncherConfig const& config)
{
    return std::string(DEFAULT_UPDATE_BASE) + "/" + std::string(config.platform) + "-manifest.json";
}

std::string manifest_url(LauncherConfig const& config)
{
    if (auto value = platform::environment_variable(MANIFEST_URL_VARIABLE); value && platform::is_valid_utf8(*value))
        return std::move(*value);
    return default_manifest_url(config);
}

Result<Manifest> fetch_manifest(LauncherConfig const& config, UpdateAgent const& agent)
{
    auto response = https_get(agent, manifest_url(config), std::chrono::steady_clock::now() + MANIFEST_DEADLINE);
    if (!response)
        return fail(std::move(response.error()));

    // One byte more than the limit tells a body that is too long.
    std::string bytes(MAX_MANIFEST_BYTES + 1, '\0');
    size_t filled = 0;
    {
        ResponseBody body = std::move(response->body);
        while (filled < bytes.size()) {
            auto count = body.read(std::as_writable_bytes(std::span(bytes)).subspan(filled));
            if (!count)
                return fail(std::move(count.error()));
            if (*count == 0)
                break;
            filled += *count;
        }
    }
    if (filled > MAX_MANIFEST_BYTES)
        return fail("The update manifest is too large");
    bytes.resize(filled);

    auto manifest = deserialize_manifest(bytes);
    if (!manifest)
        return fail(std::move(manifest.error()).add_context("Invalid update manifest"));
    return manifest;
}

Result<Manifest> deserialize_manifest(std::string_view bytes)
{
    // The JSON library would skip a byte-order mark; JSON text has none.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return fail("syntax error while parsing value - unexpected byte-order mark" + position_text(bytes, 1));

    ReadProgress progress;
    ManifestReader reader(bytes, progress);
    ByteIterator const first(bytes.data(), &progress);
    ByteIterator const last(bytes.data() + bytes.size(), nullptr);
    bool const parsed = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json, true);
    if (!parsed) {
        if (reader.error)
            return fail(std::move(*reader.error));
        return fail("the JSON reader stopped" + position_text(bytes, progress.consumed));
    }
    auto& fields = reader.fields;
    return Manifest { std::move(*fields[0]), std::move(*fields[1]), std::move(*fields[2]), std::move(*fields[3]),
        std::move(*fields[4]) };
}

Result<VersionTriple> check_manifest(Manifest const& manifest, LauncherConfig const& config)
{
    auto const version = parse_version(manifest.version);
    if (!version)
        return fail("Invalid update version");
    if (manifest.platform != config.platform)
        return fail("The update is for another platform");
    if (manifest.executable != config.game_executable)
        return fail("Unexpected game executable in the update manifest");
    auto const is_hex_digit = [](char digit) {
        return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f') || (digit >= 'A' && digit <= 'F');
    };
    if (manifest.sha256.size() != 64 || !std::all_of(manifest.sha256.begin(), manifest.sha256.end(), is_hex_digit))
        return fail("Invalid update checksum");
    return *version;
}

}
