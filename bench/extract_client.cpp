// Unpacks one archive through the launcher's own unpacking code, exactly as an
// update install does.
//
//   zarvo2-bench-extract zip|tar-gzip ARCHIVE FOLDER
//
// FOLDER must exist (and should be empty). Exit status 0 on success.

#include "platform/file.hpp"
#include "runtime/extract_archive.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s zip|tar-gzip ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    std::string_view const kind_name = argv[1];
    runtime::ArchiveKind kind;
    if (kind_name == "zip")
        kind = runtime::ArchiveKind::zip;
    else if (kind_name == "tar-gzip")
        kind = runtime::ArchiveKind::tar_gzip;
    else {
        std::fprintf(stderr, "unknown archive kind: %s\n", argv[1]);
        return 2;
    }

    auto archive = platform::File::open_for_reading(argv[2]);
    if (!archive) {
        std::fprintf(stderr, "open: %s\n", archive.error().chain_text().c_str());
        return 1;
    }
    if (auto extracted = runtime::extract_archive(std::move(*archive), argv[3], kind); !extracted) {
        std::fprintf(stderr, "extract: %s\n", extracted.error().chain_text().c_str());
        return 1;
    }
    return 0;
}
