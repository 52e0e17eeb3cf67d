// URL texts from remote data, as a base URL, a line feed, then a reference.
// Any text either fails to parse or gives a URL whose text is printable
// ASCII (spaces only inside opaque paths) and parses back to the same URL; and
// the origin decided on a text as received is the origin of the URL that is
// sent, which is the parsed one. The quick reading of texts already in normal
// form gives what the full parser gives, part for part.
// fuzz options: -max_len=1024
#include "url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using larkeno::Url;
using larkeno::UrlResult;

bool same_parts(const Url& a, const Url& b) {
    return a == b && a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port() &&
           a.path() == b.path() && a.query() == b.query() && a.fragment() == b.fragment() &&
           a.origin() == b.origin() && a.without_credentials() == b.without_credentials();
}

void check_text(const Url& url) {
    for (char c : url.str()) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) std::abort();
        if (b == ' ' && (url.scheme() == "http" || url.scheme() == "https")) std::abort();
    }
    // Nor does a path end in a space, which the text would lose without its query and fragment.
    if (!url.path().empty() && url.path().back() == ' ') std::abort();
    UrlResult again = Url::parse(url.str());
    if (!again || !same_parts(*again, url)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\n');
    std::string_view base_text = input.substr(0, split);
    std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

    UrlResult alone = Url::parse(text);
    if (alone) check_text(*alone);
    // Against an empty base a text is read by the full parser alone, never
    // by the quick reading of texts already in normal form: both agree.
    UrlResult full = Url::join(Url(), text);
    if (alone.ok() != full.ok()) std::abort();
    if (alone ? !same_parts(*alone, *full) : alone.error() != full.error()) std::abort();

    UrlResult base = Url::parse(base_text);
    if (!base) return 0;
    check_text(*base);
    // Blob URLs have origins but are never requested, so they match nothing.
    if (larkeno::same_origin(*base, base->str()) != (base->origin().has_value() && base->scheme() != "blob"))
        std::abort();
    // The check on the text received and the URL sent agree.
    bool same = larkeno::same_origin(*base, text);
    if (alone && same != larkeno::same_origin(*base, alone->str())) std::abort();

    UrlResult joined = Url::join(*base, text);
    if (!joined) {
        if (alone) std::abort();  // an absolute text stands alone
        return 0;
    }
    check_text(*joined);
    // The text of a resolved URL is absolute: against the same base it is itself.
    UrlResult rejoined = Url::join(*base, joined->str());
    if (!rejoined || !(*rejoined == *joined)) std::abort();
    return 0;
}
