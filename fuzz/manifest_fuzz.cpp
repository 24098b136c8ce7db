// The manifest comes from the network. The reader must never crash, and
// whatever it accepts must pass or fail the checks without crashing; a
// manifest the checks pass has a version that reads back as the same triple.
// JSON text never holds a raw NUL byte, so no accepted manifest does.

#include "fuzz_support.hpp"
#include "runtime/config.hpp"
#include "runtime/manifest.hpp"
#include "runtime/version.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto const bytes = fuzz_support::as_text(data, size);
    auto const manifest = runtime::deserialize_manifest(bytes);
    if (!manifest) {
        require(!manifest.error().messages().empty(), "a refused manifest says why");
        return 0;
    }
    require(bytes.find('\0') == std::string_view::npos, "JSON text holds no raw NUL byte");
    runtime::LauncherConfig const config {};
    auto const version = runtime::check_manifest(*manifest, config);
    if (!version)
        return 0;
    require(manifest->platform == config.platform, "an accepted manifest is for this platform");
    require(manifest->executable == config.game_executable, "an accepted manifest names the game executable");
    require(manifest->sha256.size() == 64, "an accepted digest has 64 digits");
    auto const again = runtime::parse_version(manifest->version);
    require(again && *again == *version, "the checked version is the manifest's version");
    return 0;
}
