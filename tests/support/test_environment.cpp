/*
 * Scope helpers for tests: an environment variable set and later restored, a temporary folder made
 * with mkdtemp and removed recursively, and a home made from both, plus whole-file read and write
 * helpers. TemporaryHome relies on its folder being declared before its variables. The folder
 * therefore exists when their values are built, and it is removed only after they are restored.
 */
#include "support/test_environment.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

std::string sanitizer_options_without_leak_check()
{
    // An unset or empty ASAN_OPTIONS gives just detect_leaks=0. Otherwise, for example,
    // halt_on_error=1 becomes halt_on_error=1:detect_leaks=0.
    char const* const options = std::getenv("ASAN_OPTIONS");
    // The last setting of an option counts.
    return options && *options ? std::string(options) + ":detect_leaks=0" : "detect_leaks=0";
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(char const* name, std::optional<std::string> const& value)
    : m_name(name)
{
    // The old value is copied before setenv can replace the string that getenv pointed to.
    if (char const* previous = std::getenv(name))
        m_previous = previous;
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_previous)
        ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else
        ::unsetenv(m_name.c_str());
}

ScratchFolder::ScratchFolder()
{
    auto base = std::filesystem::temp_directory_path() / "zarvo2-test-XXXXXX";
    std::string pattern = base.native();
    // mkdtemp replaces the trailing XXXXXX in place, so it is given a writable copy, and the
    // created path is read back from that copy.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    // Canonical, so that paths the launcher canonicalises compare equal.
    m_path = std::filesystem::canonical(pattern);
}

ScratchFolder::~ScratchFolder()
{
    // Every call takes an error code, so the destructor never throws, even when the folder is
    // already gone.
    std::error_code ignored;
    // Make everything removable again in case a test took permissions away.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Symlinks are skipped so that permissions are never changed on a target outside the
        // folder.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(m_path, ignored);
}

TemporaryHome::TemporaryHome()
    : m_home("HOME", m_folder.path().native())
    , m_data_home("XDG_DATA_HOME", (m_folder.path() / "data").native())
    , m_config_home("XDG_CONFIG_HOME", (m_folder.path() / "config").native())
    , m_cache_home("XDG_CACHE_HOME", (m_folder.path() / "cache").native())
{
}

void write_file(platform::Path const& path, std::string const& contents)
{
    std::filesystem::create_directories(path.parent_path());
    // trunc replaces a file that is already there, and binary keeps line ends exactly as given.
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
    if (!stream)
        throw std::runtime_error("cannot write " + path.native());
}

std::string read_file(platform::Path const& path)
{
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + path.native());
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::vector<std::string> folder_names(platform::Path const& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // With the error code, a folder that cannot be listed gives no names instead of throwing.
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().native());
    // directory_iterator gives entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

platform::Path test_program(std::string const& name)
{
    return platform::Path(ZARVO2_TEST_PROGRAM_DIR) / name;
}

}
