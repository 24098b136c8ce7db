#pragma once

#include "platform/paths.hpp"

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// ASAN_OPTIONS as this process has them, with LeakSanitizer's check at exit
// turned off: for a program whose exit the check cannot see whole.
std::string sanitizer_options_without_leak_check();

// Sets or unsets an environment variable for one scope, then restores it.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(char const* name, std::optional<std::string> const& value);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(ScopedEnvironmentVariable const&) = delete;
    ScopedEnvironmentVariable& operator=(ScopedEnvironmentVariable const&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// A fresh folder removed with its contents at the end of the scope.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(ScratchFolder const&) = delete;
    ScratchFolder& operator=(ScratchFolder const&) = delete;

    [[nodiscard]] platform::Path const& path() const { return m_path; }
    [[nodiscard]] platform::Path operator/(std::string const& relative) const { return m_path / relative; }

private:
    platform::Path m_path;
};

// A scratch folder that stands in as HOME, XDG_DATA_HOME, XDG_CONFIG_HOME
// and XDG_CACHE_HOME for one scope, so the launcher's data folder lands at
// <scratch>/data/Zarvo2/launcher and nothing the launcher or the desktop's
// tools write reaches the user's own folders.
class TemporaryHome {
public:
    TemporaryHome();

    [[nodiscard]] platform::Path const& home() const { return m_folder.path(); }
    [[nodiscard]] platform::Path data_home() const { return m_folder.path() / "data"; }
    [[nodiscard]] platform::Path config_home() const { return m_folder.path() / "config"; }
    [[nodiscard]] platform::Path data_folder() const { return data_home() / "Zarvo2/launcher"; }

private:
    ScratchFolder m_folder;
    ScopedEnvironmentVariable m_home;
    ScopedEnvironmentVariable m_data_home;
    ScopedEnvironmentVariable m_config_home;
    ScopedEnvironmentVariable m_cache_home;
};

void write_file(platform::Path const& path, std::string const& contents);
std::string read_file(platform::Path const& path);
// Names below `folder` (not recursive), sorted.
std::vector<std::string> folder_names(platform::Path const& folder);
// A program built with the tests, by its target name.
platform::Path test_program(std::string const& name);

}
