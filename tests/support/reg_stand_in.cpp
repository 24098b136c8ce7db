/*
 * Writes a shell script as System32/reg.exe below a given root that appends each run's arguments
 * to a log, one line per run, and exits with 5 on chosen runs. logged_reg_runs reads that log back
 * as one string per line.
 */
#include "support/reg_stand_in.hpp"

#include "support/test_environment.hpp"

#include <filesystem>

namespace test_support {

void install_reg_stand_in(platform::Path const& system_root, platform::Path const& log, std::string const& failing_runs)
{
    platform::Path const reg = system_root / "System32/reg.exe";
    // The run number is the log's line count plus one, so any other line in the log shifts it. The
    // failing list is padded with spaces: for "2 4", run 2 matches " 2 " but run 12 does not.
    write_file(reg,
        "#!/bin/sh\n"
        "run=$(( $(cat '" + log.native() + "' 2>/dev/null | wc -l) + 1 ))\n"
        "for argument in \"$@\"; do printf '<%s>' \"$argument\"; done >> '" + log.native() + "'\n"
        "echo >> '" + log.native() + "'\n"
        "case \" " + failing_runs + " \" in *\" $run \"*) exit 5;; esac\n"
        "exit 0\n");
    std::filesystem::permissions(reg, std::filesystem::perms::owner_all);
}

std::vector<std::string> logged_reg_runs(platform::Path const& log)
{
    std::vector<std::string> runs;
    if (!std::filesystem::exists(log))
        return runs;
    std::string const contents = read_file(log);
    size_t start = 0;
    // A last line without a line feed is not returned.
    for (size_t end = contents.find('\n'); end != std::string::npos; end = contents.find('\n', start)) {
        runs.push_back(contents.substr(start, end - start));
        start = end + 1;
    }
    return runs;
}

}
