/*
 * Opens libcurl, OpenSSL's crypto and ssl libraries, and libzip by soname, and binds the functions
 * each table needs. Each public accessor keeps its loader's Result in a function-local static. The
 * first call therefore loads the library, and every later call answers from that one stored
 * outcome. A Binder stops binding at the first missing symbol and adds the soname to that error.
 */
#include "runtime/system_libraries.hpp"

#include <string>
#include <utility>

namespace runtime {

namespace {

using platform::fail;
using platform::Result;
using platform::SharedLibrary;
using platform::Status;

// Used as context on both open and bind failures, so every error names the soname that could not
// be used.
std::string could_not_load(char const* name)
{
    return std::string("Could not load ") + name;
}

// Binds one function after another from the library of that soname and keeps
// the first failure.
class Binder {
public:
    Binder(SharedLibrary const& library, char const* name)
        : m_library(library)
        , m_name(name)
    {
    }

    template<typename Function>
    void operator()(Function*& function, char const* name)
    {
        // After one bind fails, later names are skipped, so status reports the first failure
        // rather than the last.
        if (m_status)
            m_status = m_library.bind(function, name);
    }

    [[nodiscard]] Status status() const
    {
        // A failed bind comes back wrapped as "Could not load <soname>" above the library's own
        // error.
        if (!m_status)
            return fail(m_status.error().add_context(could_not_load(m_name)));
        return {};
    }

private:
    // A reference: the Binder must not outlive the table member it binds from, which holds here
    // because each Binder is local to its loader.
    SharedLibrary const& m_library;
    char const* m_name;
    Status m_status;
};

// The sonames come from the libraries the program was built against.
Result<SharedLibrary> open_library(char const* name)
{
    auto library = SharedLibrary::open(name);
    if (!library)
        return fail(std::move(library.error()).add_context(could_not_load(name)));
    return library;
}

Result<CurlLibrary> load_curl()
{
    auto library = open_library(ZARVO2_CURL_LIBRARY);
    if (!library)
        return fail(std::move(library.error()));
    CurlLibrary curl { std::move(*library) };
    // Binds from the handle already moved into the table, so the function pointers come from the
    // handle the table keeps open.
    Binder bind(curl.library, ZARVO2_CURL_LIBRARY);
    bind(curl.easy_init, "curl_easy_init");
    bind(curl.easy_cleanup, "curl_easy_cleanup");
    bind(curl.easy_setopt, "curl_easy_setopt");
    bind(curl.easy_getinfo, "curl_easy_getinfo");
    bind(curl.easy_pause, "curl_easy_pause");
    bind(curl.easy_strerror, "curl_easy_strerror");
    bind(curl.multi_init, "curl_multi_init");
    bind(curl.multi_cleanup, "curl_multi_cleanup");
    bind(curl.multi_add_handle, "curl_multi_add_handle");
    bind(curl.multi_remove_handle, "curl_multi_remove_handle");
    bind(curl.multi_perform, "curl_multi_perform");
    bind(curl.multi_poll, "curl_multi_poll");
    bind(curl.multi_info_read, "curl_multi_info_read");
    bind(curl.multi_strerror, "curl_multi_strerror");
    bind(curl.version_info, "curl_version_info");
    // Kept in a local rather than the table because it is called only here, once, during loading.
    decltype(&::curl_global_init) global_init = nullptr;
    bind(global_init, "curl_global_init");
    // Every symbol must be bound before global_init is called, so a partly bound table never runs
    // set-up.
    if (auto bound = bind.status(); !bound)
        return fail(std::move(bound.error()));
    // libcurl's global set-up must run once before its first handle; this
    // runs once per process, under the static's initialisation.
    if (CURLcode const result = global_init(CURL_GLOBAL_DEFAULT); result != CURLE_OK)
        return fail(std::string("libcurl could not be initialised: ") + curl.easy_strerror(result));
    return curl;
}

Result<OpenSslLibrary> load_openssl()
{
    auto crypto = open_library(ZARVO2_CRYPTO_LIBRARY);
    if (!crypto)
        return fail(std::move(crypto.error()));
    // The crypto library is opened first, and a failure of either library returns before any
    // function is bound.
    auto ssl = open_library(ZARVO2_SSL_LIBRARY);
    if (!ssl)
        return fail(std::move(ssl.error()));
    OpenSslLibrary openssl { std::move(*crypto), std::move(*ssl) };
    Binder bind_crypto(openssl.crypto, ZARVO2_CRYPTO_LIBRARY);
    bind_crypto(openssl.md_context_new, "EVP_MD_CTX_new");
    bind_crypto(openssl.md_context_free, "EVP_MD_CTX_free");
    bind_crypto(openssl.sha256, "EVP_sha256");
    bind_crypto(openssl.digest_init, "EVP_DigestInit_ex");
    bind_crypto(openssl.digest_update, "EVP_DigestUpdate");
    bind_crypto(openssl.digest_final, "EVP_DigestFinal_ex");
    if (auto bound = bind_crypto.status(); !bound)
        return fail(std::move(bound.error()));
    // A second Binder is used so that a missing ssl symbol is reported under the ssl soname, not
    // the crypto one.
    Binder bind_ssl(openssl.ssl, ZARVO2_SSL_LIBRARY);
    bind_ssl(openssl.context_set_default_verify_paths, "SSL_CTX_set_default_verify_paths");
    if (auto bound = bind_ssl.status(); !bound)
        return fail(std::move(bound.error()));
    return openssl;
}

Result<ZipLibrary> load_zip()
{
    auto library = open_library(ZARVO2_ZIP_LIBRARY);
    if (!library)
        return fail(std::move(library.error()));
    ZipLibrary zip { std::move(*library) };
    Binder bind(zip.library, ZARVO2_ZIP_LIBRARY);
    bind(zip.fdopen, "zip_fdopen");
    bind(zip.discard, "zip_discard");
    bind(zip.get_num_entries, "zip_get_num_entries");
    bind(zip.get_name, "zip_get_name");
    bind(zip.file_get_external_attributes, "zip_file_get_external_attributes");
    bind(zip.stat_init, "zip_stat_init");
    bind(zip.stat_index, "zip_stat_index");
    bind(zip.fopen_index, "zip_fopen_index");
    bind(zip.entry_fread, "zip_fread");
    bind(zip.entry_fclose, "zip_fclose");
    bind(zip.archive_strerror, "zip_strerror");
    bind(zip.file_strerror, "zip_file_strerror");
    bind(zip.file_get_error, "zip_file_get_error");
    bind(zip.error_code_zip, "zip_error_code_zip");
    bind(zip.error_init_with_code, "zip_error_init_with_code");
    bind(zip.error_strerror, "zip_error_strerror");
    bind(zip.error_fini, "zip_error_fini");
    if (auto bound = bind.status(); !bound)
        return fail(std::move(bound.error()));
    return zip;
}

// Converts the stored Result into a pointer to the static table, or a copy of its error. The
// pointer stays valid because the static lives until the process exits.
template<typename Library>
Result<Library const*> loaded(Result<Library> const& library)
{
    if (!library)
        return fail(library.error());
    return &*library;
}

}

Result<CurlLibrary const*> curl_library()
{
    // C++ initialises a function-local static once, even when threads race to the first call. A
    // failed load is stored like a success, so later calls return the same error without trying
    // again.
    static Result<CurlLibrary> const library = load_curl();
    return loaded(library);
}

Result<OpenSslLibrary const*> openssl_library()
{
    static Result<OpenSslLibrary> const library = load_openssl();
    return loaded(library);
}

Result<ZipLibrary const*> zip_library()
{
    static Result<ZipLibrary> const library = load_zip();
    return loaded(library);
}

}
