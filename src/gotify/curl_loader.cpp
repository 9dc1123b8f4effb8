// Linux: libcurl is loaded on the first REST call rather than by the dynamic loader at start.
// Linked directly, its dependency tree (about twenty libraries: GnuTLS, Kerberos, LDAP, SSH,
// RTMP, IDN...) is mapped and relocated before main, which costs the demonstration feed, a
// start without a server, or a start that shows stored messages, time and private memory for
// nothing. The functions the program calls are defined here under libcurl's own names, so the
// callers stay plain libcurl code; each forwards to the library's function, looked up once.
// When the library cannot be loaded, every call fails with an error instead of a crash.
// The type-checking macros of curl.h would expand the definitions below.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

#include "log/log.hpp"

namespace {

constexpr norvane::log::Logger logger{"norvane::gotify::curl_loader"};

struct Curl {
    bool loaded = false;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
};

template <class F>
bool find(void* library, const char* name, F& out) {
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

Curl load() {
    Curl c;
    // Local: its symbols do not take the place of the definitions in this file for anyone else.
    void* library = dlopen(NORVANE_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        logger.error("curl: cannot load the library",
                     {{"library", NORVANE_CURL_SONAME}, {"reason", why ? why : "unknown"}});
        return c;
    }
    const bool all =
        find(library, "curl_global_init", c.global_init) && find(library, "curl_easy_init", c.easy_init) &&
        find(library, "curl_easy_cleanup", c.easy_cleanup) && find(library, "curl_easy_perform", c.easy_perform) &&
        find(library, "curl_easy_setopt", c.easy_setopt) && find(library, "curl_easy_getinfo", c.easy_getinfo) &&
        find(library, "curl_easy_strerror", c.easy_strerror) && find(library, "curl_free", c.free) &&
        find(library, "curl_slist_append", c.slist_append) && find(library, "curl_slist_free_all", c.slist_free_all) &&
        find(library, "curl_url", c.url) && find(library, "curl_url_cleanup", c.url_cleanup) &&
        find(library, "curl_url_get", c.url_get) && find(library, "curl_url_set", c.url_set) &&
        find(library, "curl_url_strerror", c.url_strerror);
    if (!all) {
        logger.error("curl: the library lacks a function this program calls", {{"library", NORVANE_CURL_SONAME}});
        return Curl{};
    }
    c.loaded = true;
    return c;
}

// Loaded once, on the first call from any thread; kept for the life of the process.
const Curl& curl() {
    static std::once_flag once;
    static Curl c;
    std::call_once(once, [] { c = load(); });
    return c;
}

constexpr const char* not_loaded = "libcurl could not be loaded";

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    const Curl& c = curl();
    return c.loaded ? c.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    const Curl& c = curl();
    return c.loaded ? c.easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    const Curl& c = curl();
    if (c.loaded) c.easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
    const Curl& c = curl();
    return c.loaded ? c.easy_perform(handle) : CURLE_FAILED_INIT;
}

// The one argument after the option has the type the option's number range names (curl.h's
// CURLOPTTYPE_*): a long, an object or a function pointer, a curl_off_t, or a blob pointer.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
    const Curl& c = curl();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode rc;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        rc = c.easy_setopt(handle, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        rc = c.easy_setopt(handle, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        rc = c.easy_setopt(handle, option, va_arg(args, Function));
    } else if (option < CURLOPTTYPE_BLOB) {
        rc = c.easy_setopt(handle, option, va_arg(args, curl_off_t));
    } else {
        rc = c.easy_setopt(handle, option, va_arg(args, void*));
    }
    va_end(args);
    return rc;
}

// Every CURLINFO_* takes a pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
    const Curl& c = curl();
    if (!c.loaded) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*);
    va_end(args);
    return c.easy_getinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
    const Curl& c = curl();
    return c.loaded ? c.easy_strerror(code) : not_loaded;
}

void curl_free(void* p) {
    const Curl& c = curl();
    if (c.loaded) c.free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
    const Curl& c = curl();
    return c.loaded ? c.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    const Curl& c = curl();
    if (c.loaded) c.slist_free_all(list);
}

CURLU* curl_url(void) {
    const Curl& c = curl();
    return c.loaded ? c.url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
    const Curl& c = curl();
    if (c.loaded) c.url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    const Curl& c = curl();
    return c.loaded ? c.url_get(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    const Curl& c = curl();
    return c.loaded ? c.url_set(handle, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

const char* curl_url_strerror(CURLUcode code) {
    const Curl& c = curl();
    return c.loaded ? c.url_strerror(code) : not_loaded;
}

}  // extern "C"
