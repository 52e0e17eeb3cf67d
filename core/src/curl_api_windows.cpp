/*
 * Serves libcurl's functions from a constant table of linked addresses, so load() cannot fail and
 * leaves its caller's string unchanged. The table is filled by position and must follow the field
 * order of Functions: easy_cleanup and easy_reset have the same type, so the compiler would accept
 * them swapped.
 */
#include "curl_api.h"

namespace larkeno::http::lib {

namespace {

// Linked in: nothing to load.
const Functions kFunctions{
    &::curl_global_init,      &::curl_easy_init,         &::curl_easy_cleanup,      &::curl_easy_reset,
    &::curl_easy_setopt,      &::curl_easy_getinfo,      &::curl_easy_strerror,     &::curl_multi_init,
    &::curl_multi_cleanup,    &::curl_multi_add_handle,  &::curl_multi_remove_handle, &::curl_multi_perform,
    &::curl_multi_poll,       &::curl_multi_wakeup,      &::curl_multi_info_read,   &::curl_multi_strerror,
    &::curl_share_init,       &::curl_share_cleanup,     &::curl_share_setopt,      &::curl_share_strerror,
    &::curl_slist_append,     &::curl_slist_free_all,    &::curl_mime_init,         &::curl_mime_free,
    &::curl_mime_addpart,     &::curl_mime_name,         &::curl_mime_data,         &::curl_mime_filename,
    &::curl_mime_type,
};

}  // namespace

const Functions* load(std::string*) { return &kFunctions; }

const Functions& get() { return kFunctions; }

}  // namespace larkeno::http::lib
