#include "runtime/entry_unpacker.hpp"

#include "platform/file.hpp"
#include "platform/path_parts.hpp"
#include "runtime/archive_entry_path.hpp"
#include "runtime/extract_archive.hpp"

#include <algorithm>

namespace runtime {

namespace {

constexpr size_t COPY_BUFFER_BYTES = 64 * 1024;

// Files get every permission the umask allows: on Windows any file of a build
// may be started, and without the execute bit an installed game never could be
// here. The mode the archive records is never applied.
constexpr mode_t UNPACKED_FILE_MODE = 0777;

}

EntryUnpacker::EntryUnpacker(platform::Path unpack_folder)
    : m_unpack_folder(std::move(unpack_folder))
    , m_remaining_budget(MAX_EXPANDED_BYTES)
{
}

platform::Result<platform::Path> EntryUnpacker::target_of(std::string_view entry_name) const
{
    auto relative = safe_entry_path(entry_name);
    if (!relative)
        return platform::fail(std::move(relative.error()));
    if (relative->empty())
        return m_unpack_folder;
    return platform::join_path(m_unpack_folder, relative->native());
}

platform::Status EntryUnpacker::unpack_folder(platform::Path const& target) const
{
    return platform::create_directories(target);
}

platform::Status EntryUnpacker::unpack_file(platform::Path const& target, uint64_t declared_size, ReadData const& read)
{
    if (declared_size > m_remaining_budget)
        return platform::fail("The expanded update exceeds its size limit");
    m_remaining_budget -= declared_size;

    auto const parent = platform::parent_folder(target);
    if (!parent)
        return platform::fail("Invalid archive entry parent");
    if (!parent->empty()) {
        if (auto created = platform::create_directories(*parent); !created)
            return created;
    }

    auto file = platform::File::create_new(target, UNPACKED_FILE_MODE);
    if (!file)
        return platform::fail(std::move(file.error()));

    if (m_buffer.empty())
        m_buffer.resize(COPY_BUFFER_BYTES);
    // The budget keeps declared sizes far below the top of the range.
    uint64_t const limit = declared_size + 1;
    uint64_t copied = 0;
    while (copied < limit) {
        size_t const wanted = static_cast<size_t>(std::min<uint64_t>(m_buffer.size(), limit - copied));
        auto count = read(std::span(m_buffer).first(wanted));
        if (!count)
            return platform::fail(std::move(count.error()));
        if (*count == 0)
            break;
        if (auto written = file->write_all(std::span<std::byte const>(m_buffer).first(*count)); !written)
            return written;
        copied += *count;
    }
    if (copied != declared_size)
        return platform::fail("Unexpected archive entry length");
    return file->close();
}

}
