// Downloads one URL through the launcher's own HTTPS client into a new file
// and checks its SHA-256 digest, exactly as an update download does.
//
//   zarvo2-bench-download URL SHA256 OUTPUT_FILE
//
// Exit status 0 when the file is complete and its digest matches.

#include "platform/file.hpp"
#include "runtime/https.hpp"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL SHA256 OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    std::string_view const url = argv[1];
    std::string_view const digest = argv[2];
    platform::Path const output = argv[3];

    auto report = [](char const* step, platform::ErrorChain const& error) {
        std::fprintf(stderr, "%s: %s\n", step, error.chain_text().c_str());
        return 1;
    };

    auto file = platform::File::create_new(output);
    if (!file)
        return report("create", file.error());
    runtime::UpdateAgent const agent = runtime::build_update_agent();
    auto response = runtime::https_get(agent, url);
    if (!response)
        return report("request", response.error());
    if (auto verified = runtime::download_verified(std::move(response->body), *file, digest); !verified)
        return report("download", verified.error());
    if (auto closed = file->close(); !closed)
        return report("close", closed.error());
    return 0;
}
