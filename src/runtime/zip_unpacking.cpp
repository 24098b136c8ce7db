#include "runtime/zip_unpacking.hpp"

#include "runtime/extract_archive.hpp"
#include "runtime/system_libraries.hpp"

#include <memory>

namespace runtime {

namespace {

struct ArchiveDiscarder {
    ZipLibrary const* zip;
    void operator()(zip_t* archive) const { zip->discard(archive); }
};

struct EntryCloser {
    ZipLibrary const* zip;
    void operator()(zip_file_t* entry) const { zip->entry_fclose(entry); }
};

platform::ErrorChain open_error(ZipLibrary const& zip, int code)
{
    zip_error_t error;
    zip.error_init_with_code(&error, code);
    platform::ErrorChain chain(zip.error_strerror(&error));
    zip.error_fini(&error);
    return chain;
}

platform::ErrorChain archive_error(ZipLibrary const& zip, zip_t* archive)
{
    return platform::ErrorChain(zip.archive_strerror(archive));
}

// Only entries made on a Unix host record a file type worth checking: their
// mode sits in the upper half of the external attributes.
bool has_supported_type(zip_uint8_t host_system, zip_uint32_t external_attributes)
{
    if (external_attributes == 0 || host_system != ZIP_OPSYS_UNIX)
        return true;
    zip_uint32_t const file_type = (external_attributes >> 16) & 0xF000;
    return file_type == 0 || file_type == 0x4000 || file_type == 0x8000;
}

bool names_folder(std::string_view name)
{
    return name.ends_with('/') || name.ends_with('\\');
}

}

platform::Status unpack_zip(platform::File archive, EntryUnpacker& unpacker)
{
    auto library = zip_library();
    if (!library)
        return platform::fail(std::move(library.error()));
    ZipLibrary const& libzip = **library;
    int open_code = 0;
    zip_t* opened = libzip.fdopen(archive.descriptor(), 0, &open_code);
    if (!opened)
        return platform::fail(open_error(libzip, open_code));
    // libzip has closed this descriptor and reads through a copy of its own,
    // which discarding the archive closes.
    (void)archive.release();
    std::unique_ptr<zip_t, ArchiveDiscarder> const zip(opened, ArchiveDiscarder { &libzip });

    zip_int64_t const entry_count = libzip.get_num_entries(zip.get(), 0);
    if (entry_count < 0)
        return platform::fail(archive_error(libzip, zip.get()));
    if (static_cast<zip_uint64_t>(entry_count) > MAX_ARCHIVE_ENTRIES)
        return platform::fail("The update archive has too many files");

    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entry_count); ++index) {
        std::unique_ptr<zip_file_t, EntryCloser> const data(
            libzip.fopen_index(zip.get(), index, 0), EntryCloser { &libzip });
        if (!data)
            return platform::fail(archive_error(libzip, zip.get()));

        // Names without the UTF-8 flag are code page 437, as the format says.
        char const* name = libzip.get_name(zip.get(), index, ZIP_FL_ENC_STRICT);
        if (!name)
            return platform::fail(archive_error(libzip, zip.get()));
        auto target = unpacker.target_of(name);
        if (!target)
            return platform::fail(std::move(target.error()));

        zip_uint8_t host_system = 0;
        zip_uint32_t external_attributes = 0;
        if (libzip.file_get_external_attributes(zip.get(), index, 0, &host_system, &external_attributes) != 0)
            return platform::fail(archive_error(libzip, zip.get()));
        if (!has_supported_type(host_system, external_attributes))
            return platform::fail("Unsupported ZIP entry type");

        if (names_folder(name)) {
            if (auto created = unpacker.unpack_folder(*target); !created)
                return created;
            continue;
        }

        zip_stat_t stat;
        libzip.stat_init(&stat);
        if (libzip.stat_index(zip.get(), index, 0, &stat) != 0)
            return platform::fail(archive_error(libzip, zip.get()));
        if ((stat.valid & ZIP_STAT_SIZE) == 0)
            return platform::fail("The ZIP entry has no size");

        zip_uint64_t delivered = 0;
        auto read = [&](std::span<std::byte> buffer) -> platform::Result<size_t> {
            zip_int64_t const count = libzip.entry_fread(data.get(), buffer.data(), buffer.size());
            if (count < 0) {
                // When the data ends, libzip checks the CRC-32 and then the
                // length itself, and calls data that ended early inconsistent.
                // That is the end of the data here: the length check reports it.
                if (libzip.error_code_zip(libzip.file_get_error(data.get())) == ZIP_ER_INCONS && delivered < stat.size)
                    return 0;
                return platform::fail(libzip.file_strerror(data.get()));
            }
            delivered += static_cast<zip_uint64_t>(count);
            return static_cast<size_t>(count);
        };
        if (auto unpacked = unpacker.unpack_file(*target, stat.size, read); !unpacked)
            return unpacked;
    }
    return {};
}

}
