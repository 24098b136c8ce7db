#include "runtime/extract_archive.hpp"

#include "support/test_environment.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>

using platform::Path;
using runtime::ArchiveKind;

namespace {

// Written at build time by tools/malicious-archives/make_corpus.py, which
// describes the layout.
Path corpus_folder()
{
    return Path(ZARVO2_BINARY_DIR) / "malicious-archives";
}

struct CorpusArchive {
    std::string file;
    ArchiveKind kind = ArchiveKind::zip;
    std::string about;
    // The error's chain form; nothing when the archive must unpack.
    std::optional<std::string> error;
    std::vector<std::string> unpacked;
};

struct Corpus {
    Path escape_folder;
    std::vector<CorpusArchive> archives;
};

Corpus read_corpus()
{
    auto const manifest = nlohmann::json::parse(test_support::read_file(corpus_folder() / "manifest.json"));
    Corpus corpus { manifest.at("escape_folder").get<std::string>(), {} };
    for (auto const& entry : manifest.at("archives")) {
        CorpusArchive archive;
        archive.file = entry.at("file").get<std::string>();
        archive.kind = entry.at("kind").get<std::string>() == "zip" ? ArchiveKind::zip : ArchiveKind::tar_gzip;
        archive.about = entry.at("about").get<std::string>();
        if (!entry.at("error").is_null())
            archive.error = entry.at("error").get<std::string>();
        archive.unpacked = entry.at("unpacked").get<std::vector<std::string>>();
        corpus.archives.push_back(std::move(archive));
    }
    return corpus;
}

// Every path below `folder` except what lies below `skip`, relative and
// sorted, folders ending in "/"; links and other special files are listed
// with their kind, and files with more than one name with their link count,
// so that neither can pass for an ordinary entry.
std::vector<std::string> tree_of(Path const& folder, Path const& skip = {})
{
    std::vector<std::string> paths;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        std::string path = it->path().lexically_relative(folder).native();
        struct stat status {};
        if (::lstat(it->path().c_str(), &status) != 0)
            path += " (unreadable)";
        else if (S_ISDIR(status.st_mode))
            path += "/";
        else if (!S_ISREG(status.st_mode))
            path += " (special file " + std::to_string(status.st_mode & S_IFMT) + ")";
        else if (status.st_nlink != 1)
            path += " (" + std::to_string(status.st_nlink) + " names)";
        if (it->path() == skip)
            it.disable_recursion_pending();
        paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string const VICTIM_CONTENTS = "the player's own file\n";

// Unpacks one archive into a fresh folder three levels below a scratch folder
// that also holds the file the links and climbing names aim at. Gives whether
// it was refused.
bool unpacks_as_the_manifest_says(Corpus const& corpus, CorpusArchive const& archive)
{
    test_support::ScratchFolder scratch;
    test_support::write_file(scratch / "victim.txt", VICTIM_CONTENTS);
    Path const unpack = scratch / "outer/inner/unpack";
    std::filesystem::create_directories(unpack);

    auto file = platform::File::open_for_reading(corpus_folder() / archive.file);
    EXPECT_TRUE(file);
    if (!file)
        return false;
    auto const status = runtime::extract_archive(std::move(*file), unpack, archive.kind);

    if (archive.error) {
        EXPECT_FALSE(status) << "unpacked although it should have been refused";
        if (!status) {
            EXPECT_EQ(status.error().chain_text(), *archive.error);
        }
    } else {
        EXPECT_TRUE(status) << status.error().chain_text();
    }
    EXPECT_EQ(tree_of(unpack), archive.unpacked);
    EXPECT_EQ(tree_of(scratch.path(), unpack),
        (std::vector<std::string> { "outer/", "outer/inner/", "outer/inner/unpack/", "victim.txt" }))
        << "something was written outside the unpack folder";
    EXPECT_EQ(test_support::read_file(scratch / "victim.txt"), VICTIM_CONTENTS);
    EXPECT_FALSE(std::filesystem::exists(corpus.escape_folder)) << corpus.escape_folder;
    return !status;
}

}

TEST(MaliciousArchive, EveryCorpusArchiveEndsAsItsManifestSaysAndNothingLeavesTheUnpackFolder)
{
    Corpus const corpus = read_corpus();
    std::map<ArchiveKind, size_t> refused;
    for (auto const& archive : corpus.archives) {
        SCOPED_TRACE(archive.file + ": " + archive.about);
        if (unpacks_as_the_manifest_says(corpus, archive))
            ++refused[archive.kind];
    }
    // A corpus that went missing must not pass for one that was all refused.
    EXPECT_GE(refused[ArchiveKind::zip], 40u);
    EXPECT_GE(refused[ArchiveKind::tar_gzip], 40u);
}
