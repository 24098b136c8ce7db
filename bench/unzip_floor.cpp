// The floor of unpacking a ZIP archive: the least work that writing out every
// entry takes. libzip, one 64 KiB buffer, every file created new, folders made
// as entries need them; no checks of names, sizes or types.
//
//   zarvo2-bench-unzip-floor ARCHIVE FOLDER
//
// FOLDER must exist (and should be empty). Exit status 0 on success.

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t BUFFER_BYTES = 64 * 1024;

// Makes `path` and its missing parents; remembers the last folder it made,
// since an archive lists the files of one folder together.
bool make_folders(std::string const& path, std::string& last_made)
{
    if (path.empty() || path == last_made)
        return true;
    for (size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        std::string const prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    last_made = path;
    return true;
}

bool write_all(int descriptor, char const* data, size_t length)
{
    while (length > 0) {
        ssize_t const count = ::write(descriptor, data, length);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        data += count;
        length -= static_cast<size_t>(count);
    }
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    int error = 0;
    zip_t* archive = zip_open(argv[1], ZIP_RDONLY, &error);
    if (!archive) {
        std::fprintf(stderr, "%s: cannot open (libzip error %d)\n", argv[1], error);
        return 1;
    }
    std::string const root = argv[2];
    std::string last_made;
    std::vector<char> buffer(BUFFER_BYTES);

    zip_int64_t const count = zip_get_num_entries(archive, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        char const* entry_name = zip_get_name(archive, static_cast<zip_uint64_t>(index), 0);
        if (!entry_name) {
            std::fprintf(stderr, "%s: %s\n", argv[1], zip_strerror(archive));
            return 1;
        }
        std::string const name = entry_name;
        std::string const path = root + "/" + name;
        if (name.ends_with('/')) {
            if (!make_folders(path.substr(0, path.size() - 1), last_made)) {
                std::perror(path.c_str());
                return 1;
            }
            continue;
        }
        if (!make_folders(path.substr(0, path.rfind('/')), last_made)) {
            std::perror(path.c_str());
            return 1;
        }
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (!entry || descriptor < 0) {
            std::fprintf(stderr, "%s: cannot open\n", path.c_str());
            return 1;
        }
        for (;;) {
            zip_int64_t const read = zip_fread(entry, buffer.data(), buffer.size());
            if (read < 0) {
                std::fprintf(stderr, "%s: %s\n", name.c_str(), zip_file_strerror(entry));
                return 1;
            }
            if (read == 0)
                break;
            if (!write_all(descriptor, buffer.data(), static_cast<size_t>(read))) {
                std::perror(path.c_str());
                return 1;
            }
        }
        zip_fclose(entry);
        if (::close(descriptor) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    zip_discard(archive);
    return 0;
}
