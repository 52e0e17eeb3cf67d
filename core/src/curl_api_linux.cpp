/*
 * Opens libcurl with dlopen and fills a table of function pointers by name. The first call to
 * either public function does this inside a static initializer, which the language runs once even
 * when threads race for it. Later calls read the kept result, a failure included, so a library
 * that was not found is not looked for again. The handle is not closed, because the pointers are
 * valid only while the library stays loaded.
 */
#include "curl_api.h"

#include <dlfcn.h>

#include <type_traits>

namespace larkeno::http::lib {

namespace {

// The outcome of the one attempt. An empty `why` is the sign of success, so a failure has to set
// it.
struct Loaded {
    Functions functions{};
    std::string why;
};

const Loaded& loaded() {
    static const Loaded result = [] {
        Loaded out;
        // The name the library has been installed under since its version 4.
        void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // dlerror clears its message when read and may return null, which a std::string cannot
            // be made from; hence one read and a fallback text.
            const char* text = ::dlerror();
            out.why = text ? text : "libcurl.so.4 not found";
            return out;
        }
        // Casts the symbol to the field's own pointer type; decltype gives a reference here, which
        // has to be removed first. Only the first missing name is kept: without curl_multi_poll
        // and curl_multi_wakeup, `why` is "libcurl lacks curl_multi_poll".
        auto find = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(handle, name));
            if (!function && out.why.empty()) out.why = std::string("libcurl lacks ") + name;
        };
        Functions& f = out.functions;
        find(f.global_init, "curl_global_init");
        find(f.easy_init, "curl_easy_init");
        find(f.easy_cleanup, "curl_easy_cleanup");
        find(f.easy_reset, "curl_easy_reset");
        find(f.easy_setopt, "curl_easy_setopt");
        find(f.easy_getinfo, "curl_easy_getinfo");
        find(f.easy_strerror, "curl_easy_strerror");
        find(f.multi_init, "curl_multi_init");
        find(f.multi_cleanup, "curl_multi_cleanup");
        find(f.multi_add_handle, "curl_multi_add_handle");
        find(f.multi_remove_handle, "curl_multi_remove_handle");
        find(f.multi_perform, "curl_multi_perform");
        find(f.multi_poll, "curl_multi_poll");
        find(f.multi_wakeup, "curl_multi_wakeup");
        find(f.multi_info_read, "curl_multi_info_read");
        find(f.multi_strerror, "curl_multi_strerror");
        find(f.share_init, "curl_share_init");
        find(f.share_cleanup, "curl_share_cleanup");
        find(f.share_setopt, "curl_share_setopt");
        find(f.share_strerror, "curl_share_strerror");
        find(f.slist_append, "curl_slist_append");
        find(f.slist_free_all, "curl_slist_free_all");
        find(f.mime_init, "curl_mime_init");
        find(f.mime_free, "curl_mime_free");
        find(f.mime_addpart, "curl_mime_addpart");
        find(f.mime_name, "curl_mime_name");
        find(f.mime_data, "curl_mime_data");
        find(f.mime_filename, "curl_mime_filename");
        find(f.mime_type, "curl_mime_type");
        return out;
    }();
    return result;
}

}  // namespace

const Functions* load(std::string* why) {
    const Loaded& l = loaded();
    // One missing function fails the whole load, even if the others were found.
    if (!l.why.empty()) {
        if (why) *why = l.why;
        return nullptr;
    }
    return &l.functions;
}

const Functions& get() { return loaded().functions; }

}  // namespace larkeno::http::lib
