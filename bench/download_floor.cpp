// The floor of a verified download: the least work that fetching a body over
// HTTPS, hashing it and writing it to a file takes. libcurl's easy interface,
// OpenSSL's SHA-256 and 64 KiB writes, all on one thread, no checks beyond
// the digest.
//
//   zarvo2-bench-download-floor URL SHA256 OUTPUT_FILE
//
// Trusts the authority in SSL_CERT_FILE when that is set, like the launcher.

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Bodies are gathered to this size, so every write call except the last is handed a full 64 KiB.
constexpr size_t WRITE_BYTES = 64 * 1024;

// State shared between libcurl's body callback and main: `filled` counts buffered bytes not yet
// hashed or written, and `failed` marks a write error that made the callback stop the transfer.
struct Sink {
    int descriptor = -1;
    EVP_MD_CTX* digest = nullptr;
    std::vector<char> buffer = std::vector<char>(WRITE_BYTES);
    size_t filled = 0;
    bool failed = false;

    bool flush()
    {
        // Hashing just before writing keeps the digest over exactly the bytes written, in order;
        // with `filled` at 0 this hashes and writes nothing.
        EVP_DigestUpdate(digest, buffer.data(), filled);
        size_t written = 0;
        while (written < filled) {
            ssize_t const count = ::write(descriptor, buffer.data() + written, filled - written);
            // An interrupted write is retried; a zero count or any other error fails the flush.
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            written += static_cast<size_t>(count);
        }
        filled = 0;
        return true;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* sink = static_cast<Sink*>(user);
    size_t const length = size * count;
    size_t taken = 0;
    while (taken < length) {
        // For example, with 60000 bytes buffered and 10000 arriving, 5536 fill the buffer and
        // flush it, and the other 4464 start a fresh one.
        size_t const part = std::min(length - taken, WRITE_BYTES - sink->filled);
        std::memcpy(sink->buffer.data() + sink->filled, data + taken, part);
        sink->filled += part;
        taken += part;
        if (sink->filled == WRITE_BYTES && !sink->flush()) {
            sink->failed = true;
            // Returning less than `length` makes libcurl abort the transfer, so curl_easy_perform
            // returns an error.
            return 0;
        }
    }
    return length;
}

std::string hex(unsigned char const* bytes, unsigned length)
{
    static char const digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned index = 0; index < length; ++index) {
        // High nibble first, in lowercase, so the expected digest must be given in lowercase to
        // match.
        text += digits[bytes[index] >> 4];
        text += digits[bytes[index] & 15];
    }
    return text;
}

}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s URL SHA256 OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    Sink sink;
    // O_EXCL makes the open fail when the output file already exists.
    sink.descriptor = ::open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (sink.descriptor < 0) {
        std::perror(argv[3]);
        return 1;
    }
    sink.digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(sink.digest, EVP_sha256(), nullptr);

    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // An HTTP status of 400 or above makes the transfer fail instead of saving the error page.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (char const* authority = std::getenv("SSL_CERT_FILE"))
        curl_easy_setopt(curl, CURLOPT_CAINFO, authority);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    CURLcode const result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) {
        std::fprintf(stderr, "download: %s\n", curl_easy_strerror(result));
        return 1;
    }
    // The final flush writes the last partial buffer; the file is closed only after it succeeds.
    if (sink.failed || !sink.flush() || ::close(sink.descriptor) != 0) {
        std::perror("write");
        return 1;
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(sink.digest, digest, &length);
    EVP_MD_CTX_free(sink.digest);
    // The hex text must equal the argument exactly.
    if (hex(digest, length) != argv[2]) {
        std::fprintf(stderr, "digest mismatch\n");
        return 1;
    }
    return 0;
}
