#pragma once

#include "platform/error_chain.hpp"
#include "platform/shared_library.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <zip.h>

// The libraries that only the launch flow needs (HTTPS, hashing and ZIP)
// are opened the first time the flow asks for one, not when the launcher
// starts: together with what they pull in they are some forty libraries,
// whose loading would otherwise delay the window of every start. Each table
// is loaded once per process and never changes afterwards; the function
// types come from the libraries' own headers.

namespace runtime {

struct CurlLibrary {
    platform::SharedLibrary library;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    decltype(&::curl_version_info) version_info = nullptr;
};

struct OpenSslLibrary {
    platform::SharedLibrary crypto;
    platform::SharedLibrary ssl;
    decltype(&::EVP_MD_CTX_new) md_context_new = nullptr;
    decltype(&::EVP_MD_CTX_free) md_context_free = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) digest_init = nullptr;
    decltype(&::EVP_DigestUpdate) digest_update = nullptr;
    decltype(&::EVP_DigestFinal_ex) digest_final = nullptr;
    decltype(&::SSL_CTX_set_default_verify_paths) context_set_default_verify_paths = nullptr;
};

struct ZipLibrary {
    platform::SharedLibrary library;
    decltype(&::zip_fdopen) fdopen = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_get_num_entries) get_num_entries = nullptr;
    decltype(&::zip_get_name) get_name = nullptr;
    decltype(&::zip_file_get_external_attributes) file_get_external_attributes = nullptr;
    decltype(&::zip_stat_init) stat_init = nullptr;
    decltype(&::zip_stat_index) stat_index = nullptr;
    decltype(&::zip_fopen_index) fopen_index = nullptr;
    decltype(&::zip_fread) entry_fread = nullptr;
    decltype(&::zip_fclose) entry_fclose = nullptr;
    decltype(&::zip_strerror) archive_strerror = nullptr;
    decltype(&::zip_file_strerror) file_strerror = nullptr;
    decltype(&::zip_file_get_error) file_get_error = nullptr;
    decltype(&::zip_error_code_zip) error_code_zip = nullptr;
    decltype(&::zip_error_init_with_code) error_init_with_code = nullptr;
    decltype(&::zip_error_strerror) error_strerror = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
};

// Each loads its library on the first call (libcurl's global set-up included)
// and then answers from what that call found, a failure included.
platform::Result<CurlLibrary const*> curl_library();
platform::Result<OpenSslLibrary const*> openssl_library();
platform::Result<ZipLibrary const*> zip_library();

}
