/*
 * Writes a build as a JSON object with the string members version and path. It reads a record back
 * through a SAX reader that accepts either that object or a two-string array [version, path].
 * RecordReader tracks nesting depth and which top-level member is current, refuses duplicate
 * version or path keys and non-string values where they stand, and ignores other members and
 * anything nested. It marks the record finished when the top container closes. deserialize_build
 * rejects a byte-order mark or a NUL byte before parsing.
 */
#include "runtime/build_record.hpp"

#include "platform/text.hpp"

#include <nlohmann/json.hpp>

namespace runtime {

using platform::fail;
using platform::Status;

namespace {

std::string json_string(std::string_view text)
{
    // dump quotes and escapes the text as a JSON string; by default it throws on invalid UTF-8, so
    // both callers check the text first.
    return nlohmann::json(std::string(text)).dump();
}

// Accepts exactly the record's two shapes and nothing else. Returning false
// from any callback stops the parse.
class RecordReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> version;
    std::optional<std::string> path;

    // m_finished alone is not enough: {"version":"1"} closes cleanly but has no path.
    [[nodiscard]] bool complete() const { return m_finished && version && path; }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, string_t const&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override
    {
        // Strings inside nested values are ignored, and a bare string as the whole document is
        // refused.
        if (m_depth > 1)
            return true;
        if (m_depth == 0)
            return false;
        if (m_shape == Shape::array) {
            // In the array form the first string is the version and the second the path, and a
            // third string refuses the record.
            if (m_array_count == 0)
                version = value;
            else if (m_array_count == 1)
                path = value;
            else
                return false;
            ++m_array_count;
            return true;
        }
        // A string under any other key is allowed and dropped.
        if (m_current == Member::version)
            version = value;
        else if (m_current == Member::path)
            path = value;
        return true;
    }

    bool start_object(std::size_t) override
    {
        if (!enter_container())
            return false;
        if (m_depth == 1)
            m_shape = Shape::object;
        return true;
    }

    bool key(string_t& name) override
    {
        if (m_depth != 1)
            return true;
        m_current = Member::other;
        if (name == "version") {
            // A repeated version or path key refuses the record, so neither copy can silently win.
            if (m_seen_version)
                return false;
            m_seen_version = true;
            m_current = Member::version;
        } else if (name == "path") {
            if (m_seen_path)
                return false;
            m_seen_path = true;
            m_current = Member::path;
        }
        return true;
    }

    bool end_object() override { return leave_container(); }

    bool start_array(std::size_t) override
    {
        if (!enter_container())
            return false;
        if (m_depth == 1)
            m_shape = Shape::array;
        return true;
    }

    bool end_array() override
    {
        // An array closing at depth 1 with other than two strings, for example ["1.0"], is refused
        // here.
        if (m_depth == 1 && m_array_count != 2)
            return false;
        return leave_container();
    }

    bool parse_error(std::size_t, std::string const&, nlohmann::detail::exception const&) override { return false; }

private:
    enum class Shape { none, object, array };
    enum class Member { other, version, path };

    // A value at depth 1 that is not a string breaks the record only where it
    // stands for version or path, or anywhere in the array form.
    bool value_at_top_is_allowed() const
    {
        if (m_shape == Shape::array)
            return false;
        return m_current == Member::other;
    }

    bool scalar()
    {
        if (m_depth == 0)
            return false;
        if (m_depth == 1)
            return value_at_top_is_allowed();
        return true;
    }

    bool enter_container()
    {
        // At the top level, only a member that is neither version nor path may hold an object or
        // array.
        if (m_depth == 1 && !value_at_top_is_allowed())
            return false;
        ++m_depth;
        return true;
    }

    bool leave_container()
    {
        --m_depth;
        if (m_depth == 0)
            m_finished = true;
        return true;
    }

    size_t m_depth = 0;
    Shape m_shape = Shape::none;
    Member m_current = Member::other;
    bool m_seen_version = false;
    bool m_seen_path = false;
    size_t m_array_count = 0;
    bool m_finished = false;
};

}

Status serialize_build(ByteSink const& sink, Build const& build)
{
    // The version is checked before anything reaches the sink. The sink is called twice, once with
    // the text before the path and once with the path and the closing brace.
    if (!platform::is_valid_utf8(build.version))
        return fail("version contains invalid UTF-8 characters");
    if (auto written = sink("{\"version\":" + json_string(build.version) + ",\"path\":"); !written)
        return written;
    std::string const& path_text = build.path.native();
    if (!platform::is_valid_utf8(path_text))
        return fail("path contains invalid UTF-8 characters");
    return sink(json_string(path_text) + "}");
}

platform::Result<Build> deserialize_build(std::string_view bytes)
{
    // The JSON reader would skip a byte-order mark; the record must not have one.
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return fail("the record starts with a byte-order mark");
    // The JSON reader takes a NUL byte for the end of its input and would
    // never look at what follows; JSON text can hold none anywhere.
    if (bytes.find('\0') != std::string_view::npos)
        return fail("the record holds a NUL byte");
    RecordReader reader;
    // With strict set to true, any content after the record makes the parse fail.
    bool const parsed = nlohmann::json::sax_parse(bytes, &reader, nlohmann::json::input_format_t::json, true);
    if (!parsed || !reader.complete()) {
        // Only a parse that succeeded without a path gets its own message, for example for
        // {"version":"1.0"}.
        if (parsed && reader.version && !reader.path)
            return fail("missing field `path`");
        return fail("the record is not a version and path");
    }
    return Build { std::move(*reader.version), platform::Path(std::move(*reader.path)) };
}

}
