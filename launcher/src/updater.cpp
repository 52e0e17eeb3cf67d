/*
 * Finds a newer launcher release, fetches its package and checks the signature before the bytes go
 * any further. check_launcher_update() builds the endpoint URL, requests the manifest under one
 * overall deadline, has read_manifest() turn it into an UpdateDescriptor, and adds the resolved
 * URL, the key and the time-out. That descriptor is all install_update_blocking() needs: it goes
 * through download(), which runs verify_signature() on the bytes in memory, and then to install().
 * "No update" is an empty optional, not an error. nsis_command_line() stands apart: it checks
 * paths and builds text, and starts nothing.
 */
#include "updater.h"

#include "ascii.h"
#include "http.h"
#include "json.h"
#include "platform.h"
#include "url.h"
#include "utf8.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace larkeno::app::update {

namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t max_manifest_size = 1024 * 1024;
// Packages are held in memory for the signature check; a bound keeps a
// misbehaving server from exhausting it.
constexpr std::size_t max_package_size = 512 * 1024 * 1024;

CoreError manifest_error(std::string_view message) { return CoreError::invalid_data("update manifest", message); }

// ---- base64 and minisign ----

std::optional<std::string> base64_decode(std::string_view text) {
    // Four characters give three bytes; the extra 3 cover a cut-off last group, so 10 characters
    // get a buffer of 9. The size is an upper bound, corrected by the resize below.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // No characters are skipped (the null argument), so a space or line break inside the text is
    // not tolerated. Because an end pointer is passed, libsodium can report success after stopping
    // at a foreign character; comparing it with the end of the text is what rejects such input.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// The lines of a minisign file, without their line ends.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, so the caller must keep that string alive while it uses them.
    // Blank lines at the end are dropped, but blank lines in between stay and count: "a\r\nb\n\n"
    // gives "a" and "b".
    std::vector<std::string_view> lines;
    for (std::string_view line : ascii::split(text, '\n')) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

constexpr std::string_view untrusted_prefix = "untrusted comment:";
// The space belongs to the prefix here because the rest of the line is signed byte for byte; one
// space too many or too few would make the global signature fail.
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Both members hold raw bytes, not text, and may contain zero bytes.
struct PublicKey {
    std::string key_id;  // 8 bytes
    std::string key;     // crypto_sign_PUBLICKEYBYTES
};

// Decodes twice: the configured text gives the key file, and the file's key line gives the raw
// key. The comment line may be absent, but exactly one other line must remain.
Result<PublicKey> read_public_key(std::string_view pubkey_b64) {
    const CoreError invalid = CoreError::other("invalid update public key");
    auto file = base64_decode(utf8::trim(pubkey_b64));
    if (!file) return invalid;
    auto lines = lines_of(*file);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return invalid;
    auto raw = base64_decode(lines.front());
    // The raw form is 2 bytes of algorithm, 8 of key id and 32 of key, 42 in all, hence the
    // offsets 2 and 10 below. This exact size check is what lets ed25519_verify() read the key
    // without a length.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || raw->substr(0, 2) != "Ed") return invalid;
    return PublicKey{raw->substr(2, 8), raw->substr(10)};
}

// The parsed signature file; the key id and both signatures are raw bytes.
struct Signature {
    bool prehashed = false;
    std::string key_id;
    std::string signature;         // crypto_sign_BYTES
    std::string trusted_comment;   // without its prefix
    std::string global_signature;  // over signature + trusted comment
};

Result<Signature> read_signature(std::string_view signature_b64) {
    const CoreError invalid = CoreError::other("invalid update signature");
    auto file = base64_decode(utf8::trim(signature_b64));
    if (!file) return invalid;
    const auto lines = lines_of(*file);
    // The order is fixed: untrusted comment, signature line, trusted comment, global signature.
    // Unlike in the key file, no line may be left out.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix))
        return invalid;
    auto raw = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The signature line decodes to 2 + 8 + 64 = 74 bytes and the global signature to 64. Both
    // sizes must be exact, since the verifier takes no signature length.
    if (!raw || raw->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
        return invalid;
    const std::string algorithm = raw->substr(0, 2);
    if (algorithm != "Ed" && algorithm != "ED") return invalid;
    Signature s;
    // "ED" means that the signature covers a hash of the package, "Ed" that it covers the package
    // itself; only the case of the second letter differs.
    s.prehashed = algorithm == "ED";
    s.key_id = raw->substr(2, 8);
    s.signature = raw->substr(10);
    s.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    s.global_signature = std::move(*global);
    return s;
}

// Reads 64 bytes of signature and 32 of key whatever the views' sizes are, so callers must pass
// values whose lengths read_signature() and read_public_key() have checked.
bool ed25519_verify(std::string_view signature, std::string_view message, std::string_view key) {
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

// ---- HTTP ----

// Requests a stop on its source once `limit` has passed: the whole manifest
// request must end within the time-out, not just each wait.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit)
        : thread_([this, limit](std::stop_token own) {
              std::mutex m;
              std::condition_variable_any cv;
              std::unique_lock lock(m);
              // The predicate is never true, so a spurious wake-up goes back to waiting. The wait
              // ends when the limit passes or when the destructor of the jthread requests a stop,
              // which spares a finished request the rest of the time-out.
              cv.wait_for(lock, own, limit, [] { return false; });
              if (!own.stop_requested()) {
                  // Set before the stop is requested, so code that reacts to the stop already sees
                  // expired() as true and can tell a time-out from another cancellation.
                  expired_ = true;
                  source_.request_stop();
              }
          }) {}
    std::stop_token token() const { return source_.get_token(); }
    bool expired() const { return expired_; }

private:
    std::stop_source source_;
    std::atomic<bool> expired_{false};
    // Being last, it is also destroyed first: it is stopped and joined while the source and the
    // flag it uses still exist.
    std::jthread thread_;  // last: starts once the members above exist
};

// These limits apply to connecting and to single waits, not to a whole transfer.
// check_launcher_update() adds a Deadline for that; download() does not, so a large package may
// take longer than `timeout` in all.
Result<http::HttpClient> client_for(std::chrono::milliseconds timeout) {
    http::ClientOptions options;
    options.connect_timeout = timeout;
    options.read_timeout = timeout;
    return http::build_http_client(options);
}

// An absent member and a null one both give nullopt. Another type gives nullopt too but sets
// `wrong_type`, which is never cleared here, so one flag can collect the result of several calls.
std::optional<std::string> string_member(const json::Value& object, std::string_view key, bool& wrong_type) {
    const json::Value* v = object.find(key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) {
        wrong_type = true;
        return std::nullopt;
    }
    return v->string;
}

}  // namespace

// ---- configuration and endpoint ----

std::string target() { return std::string(platform::os_name) + "-" + std::string(platform::arch_name); }

bool enabled(const UpdaterConfig& config) {
    return !utf8::trim(config.endpoint).empty() && !utf8::trim(config.pubkey).empty();
}

std::string endpoint_text(std::string_view endpoint, std::string_view api_base_url) {
    if (!endpoint.starts_with('/')) return std::string(endpoint);
    while (api_base_url.ends_with('/')) api_base_url.remove_suffix(1);
    // The endpoint's own leading "/" is the separator, so a base ending in "//" still yields a
    // single slash at the join.
    return std::string(api_base_url) + std::string(endpoint);
}

// Goes over the text once, from left to right. Inserted values go straight to `out` and are not
// scanned again, so braces inside a value are not expanded. Unknown names stay as written.
std::string expand_placeholders(std::string url, std::string_view os, std::string_view arch,
                                std::string_view version) {
    // A brace, written plainly or percent-encoded; the length matched or 0.
    auto brace = [&](std::size_t at, char plain, char hex) -> std::size_t {
        if (at < url.size() && url[at] == plain) return 1;
        // The returned length lets plain and encoded braces mix: "{%7Barch}%7D" matches with
        // lengths 1, 3, 1 and 3, and `i` moves on by 1 + 3 + 4 + 1 + 3 = 12.
        if (at + 2 < url.size() && url[at] == '%' && url[at + 1] == '7' && ascii::upper(url[at + 2]) == hex)
            return 3;
        return 0;
    };
    const std::pair<std::string_view, std::string_view> names[] = {
        {"target", os}, {"arch", arch}, {"current_version", version}};
    std::string out;
    std::size_t i = 0;
    while (i < url.size()) {
        bool replaced = false;
        if (std::size_t o1 = brace(i, '{', 'B')) {
            if (std::size_t o2 = brace(i + o1, '{', 'B')) {
                const std::size_t name_at = i + o1 + o2;
                for (const auto& [name, value] : names) {
                    // Both braces were matched inside `url`, so `name_at` is at most its size, a
                    // position that compare() accepts without throwing.
                    if (url.compare(name_at, name.size(), name) != 0) continue;
                    const std::size_t c1 = brace(name_at + name.size(), '}', 'D');
                    const std::size_t c2 = c1 ? brace(name_at + name.size() + c1, '}', 'D') : 0;
                    // Both closing braces must follow the name directly; "{{arch }}" is not a
                    // placeholder.
                    if (!c2) continue;
                    out += value;
                    i = name_at + name.size() + c1 + c2;
                    replaced = true;
                    break;
                }
            }
        }
        // Only one character is copied after a failed match, so a placeholder may start at the
        // next one: in "{{{arch}}" the first brace is kept and the rest replaced.
        if (!replaced) out += url[i++];
    }
    return out;
}

// ---- signature ----

Result<void> verify_signature(std::string_view package, std::string_view signature_b64,
                              std::string_view pubkey_b64) {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure and repeated calls are fine.
    if (sodium_init() < 0) return CoreError::other("unable to initialise the signature library");
    const PublicKey key = LK_TRY(read_public_key(pubkey_b64));
    const Signature sig = LK_TRY(read_signature(signature_b64));
    // The id merely gives a clearer message for a changed key; the proof is in the signature
    // checks below.
    if (sig.key_id != key.key_id) return CoreError::other("update signature was made with another key");

    bool valid = false;
    if (sig.prehashed) {
        // The pre-hashed form signs the unkeyed 64-byte BLAKE2b digest, so the full maximum length
        // is needed; a shorter digest would be a different hash.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(package.data()),
                           package.size(), nullptr, 0);
        valid = ed25519_verify(sig.signature, std::string_view(reinterpret_cast<const char*>(digest), sizeof digest),
                               key.key);
    } else {
        valid = ed25519_verify(sig.signature, package, key.key);
    }
    if (!valid) return CoreError::other("update signature does not match the package");
    // The global signature covers the 64 raw signature bytes followed by the trusted comment
    // without its prefix. This ties the comment to this very signature, so it cannot be swapped
    // for one from another release.
    if (!ed25519_verify(sig.global_signature, sig.signature + sig.trusted_comment, key.key))
        return CoreError::other("update signature has an invalid trusted comment");
    return ok();
}

// ---- manifest and check ----

Result<std::optional<UpdateDescriptor>> read_manifest(std::string_view body, const SemVer& current,
                                                      std::string_view target_name) {
    const json::Value root = LK_TRY(json::parse_document(body, "update manifest"));
    if (!root.is_object()) return manifest_error("expected an object");

    bool wrong_type = false;
    auto version_text = string_member(root, "version", wrong_type);
    // `name` stands in only for an absent or null `version`. A `version` of the wrong type is
    // reported as such and not papered over by `name`.
    if (!version_text && !wrong_type) version_text = string_member(root, "name", wrong_type);
    auto notes = string_member(root, "notes", wrong_type);
    auto pub_date = string_member(root, "pub_date", wrong_type);
    if (wrong_type) return manifest_error("`version`, `name`, `notes` and `pub_date` must be texts");
    if (!version_text) return manifest_error("missing `version`");
    auto version = SemVer::parse(*version_text);
    if (!version) return manifest_error("invalid version `" + *version_text + "`");
    // Returns before the package is looked at, so a manifest for the running version or an older
    // one is no error even if it lacks an entry for this platform.
    if (*version <= current) return std::optional<UpdateDescriptor>();

    // Two layouts are read: with `platforms`, the package fields come from the entry for
    // `target_name`; without it, or when it is null, from the root itself. Version, notes and date
    // come from the root in both.
    const json::Value* package = &root;
    if (const json::Value* platforms = root.find("platforms"); platforms && !platforms->is_null()) {
        if (!platforms->is_object()) return manifest_error("`platforms` must be an object");
        package = platforms->find(target_name);
        if (!package) return manifest_error("no package for " + std::string(target_name));
        if (!package->is_object()) return manifest_error("the package for " + std::string(target_name) + " must be an object");
    }
    // The descriptor leaves here incomplete: `url` is still as the manifest wrote it, and
    // check_launcher_update() resolves it and fills in `pubkey` and `timeout`.
    UpdateDescriptor update;
    update.version = version->to_string();
    update.notes = std::move(notes);
    update.pub_date = std::move(pub_date);
    for (auto [key, out] : {std::pair{"url", &update.url}, std::pair{"signature", &update.signature},
                            std::pair{"format", &update.format}}) {
        auto value = string_member(*package, key, wrong_type);
        if (wrong_type) return manifest_error("`" + std::string(key) + "` must be a text");
        if (!value) return manifest_error("missing `" + std::string(key) + "` for " + std::string(target_name));
        *out = std::move(*value);
    }
    // These are the formats known on some platform; whether this one can install the package is
    // asked later through can_install().
    constexpr std::string_view formats[] = {"nsis", "wix", "app", "appimage"};
    if (std::find(std::begin(formats), std::end(formats), update.format) == std::end(formats))
        return manifest_error("unknown package format `" + update.format + "`");
    return std::optional<UpdateDescriptor>(std::move(update));
}

Result<std::optional<UpdateDescriptor>> check_launcher_update(const UpdaterConfig& config,
                                                              std::string_view api_base_url,
                                                              std::string_view current_version,
                                                              std::chrono::milliseconds timeout) {
    if (!enabled(config)) return CoreError::other("self-update is disabled");
    const std::string text = endpoint_text(utf8::trim(config.endpoint), api_base_url);
    const auto current = SemVer::parse(current_version);
    if (!current) return CoreError::other("invalid launcher version");
    const auto endpoint = Url::parse(text);
    if (!endpoint) return CoreError::other("invalid update endpoint: " + endpoint.error());
    const std::string url = expand_placeholders(endpoint->str(), platform::os_name, platform::arch_name,
                                                current->to_string());

    const http::HttpClient client = LK_TRY(client_for(timeout));
    // Lives until the function returns, so sending the request and reading the body share one
    // limit.
    Deadline deadline(timeout);
    auto timed_out = [&](CoreError e) -> CoreError {
        const auto* net = e.get_if<error::Network>();
        // The deadline works by cancelling, so its error arrives as Cancelled and is renamed to
        // Timeout. Other errors pass unchanged, even if the deadline has run out meanwhile.
        if (deadline.expired() && net && net->error.kind == HttpError::Kind::Cancelled) {
            return CoreError::network(HttpError{HttpError::Kind::Timeout, "update request timed out", std::nullopt, url});
        }
        return e;
    };
    auto response = client.send(http::Request::get(url).header("Accept", "application/json"), deadline.token());
    if (!response) return timed_out(std::move(response).error());
    // Must come before the success check: 204 counts as success but has no body, which
    // read_manifest() would reject as malformed.
    if (response->status() == 204) return std::optional<UpdateDescriptor>();
    if (!response->is_success()) return http::status_error(response->status(), response->url());
    auto body = response->read_all(max_manifest_size);
    if (!body) return timed_out(std::move(body).error());

    auto update = LK_TRY(read_manifest(*body, *current, target()));
    if (!update) return update;
    // The package URL is remote data: resolved against the endpoint, http(s) only.
    update->url = LK_TRY(parse_http_url(*endpoint, update->url)).str();
    // The key comes from the configuration, never from the manifest; otherwise the server could
    // name the key its own package is checked with.
    update->pubkey = std::string(utf8::trim(config.pubkey));
    update->timeout = timeout;
    return update;
}

Result<std::string> download(const UpdateDescriptor& update) {
    const http::HttpClient client = LK_TRY(client_for(update.timeout));
    auto request = http::Request::get(update.url).header("Accept", "application/octet-stream");
    auto response = LK_TRY(client.send(std::move(request)));
    // Checked before the body is read, so an error page is reported by its status and not as a bad
    // signature.
    response = LK_TRY(http::error_for_status(std::move(response)));
    std::string package = LK_TRY(response.read_all(max_package_size));
    // A failure returns here and the bytes are dropped, so callers get a package only after it has
    // verified.
    LK_TRY(verify_signature(package, update.signature, update.pubkey));
    return package;
}

// ---- Windows installer ----

namespace {

// NSIS's string size in characters, its command line included.
constexpr std::size_t nsis_max_chars = 1024;
// The installer's file calls take paths of at most 260 characters (MAX_PATH);
// the rest is left for the longest path inside the install folder.
constexpr std::size_t max_install_dir_chars = 260 - 64;

// Characters that no Windows file or folder name holds.
bool forbidden_in_name(wchar_t c) { return c < 0x20 || std::wstring_view(L"\"<>|*?/:").find(c) != std::wstring_view::npos; }

bool is_drive_letter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

Result<std::wstring> nsis_command_line(std::wstring_view installer, std::wstring_view install_dir) {
    auto refused = [](std::string_view why) {
        return CoreError::other("the launcher's folder cannot be given to the installer: " + std::string(why));
    };
    std::wstring dir(install_dir);
    // Tested before the shorter prefix, which this one also starts with. Eight characters go and
    // two come back: "\\?\UNC\server\share\app" becomes "\\server\share\app".
    if (dir.starts_with(L"\\\\?\\UNC\\")) dir = L"\\\\" + dir.substr(8);
    else if (dir.starts_with(L"\\\\?\\")) dir.erase(0, 4);
    while (dir.size() > 1 && dir.ends_with(L'\\') && !dir.ends_with(L":\\") ) dir.pop_back();

    // The names after the root ("X:\" or "\\server\"), the share being the first.
    std::wstring_view names;
    // A drive needs one name after its root; a share needs three, so "\\server\share" with its two
    // names is refused as a root.
    std::size_t min_names = 1;
    if (dir.size() >= 3 && is_drive_letter(dir[0]) && dir[1] == L':' && dir[2] == L'\\') {
        names = std::wstring_view(dir).substr(3);
    } else if (dir.starts_with(L"\\\\")) {
        names = std::wstring_view(dir).substr(2);
        min_names = 3;  // server, share, folder
    } else {
        return refused("not a folder on a drive or a share");
    }
    const auto parts = ascii::split(names, L'\\');
    if (names.empty() || parts.size() < min_names) return refused("the root of a drive or share");
    for (std::wstring_view part : parts) {
        // An empty name comes from a doubled backslash. The dot rule also refuses "." and "..", so
        // the path cannot lead somewhere other than it reads, and it stops the device form "\\.\".
        if (part.empty() || part.back() == L' ' || part.back() == L'.')
            return refused("a name in it is empty or ends with a space or a dot");
        if (std::any_of(part.begin(), part.end(), forbidden_in_name))
            return refused("a name in it holds a character that Windows does not allow");
    }
    if (dir.size() > max_install_dir_chars) return refused("its path is too long");
    // The installer's path stands in quotes, so a quote inside it would end it early and turn the
    // rest into arguments.
    if (std::any_of(installer.begin(), installer.end(), [](wchar_t c) { return c < 0x20 || c == L'"'; }))
        return refused("the installer's path cannot be quoted");

    // /D= must stay last and its value unquoted, since everything after it is taken as the folder;
    // spaces in `dir` therefore need no quoting.
    std::wstring line = L"\"" + std::wstring(installer) + L"\" /S /UPDATE /D=" + dir;
    // The longest accepted line has 1023 characters. The fixed parts take 17 and the folder at
    // most 196, which leaves the installer's path at least 810.
    if (line.size() >= nsis_max_chars) return refused("the command line is too long for the installer");
    return line;
}

Result<InstalledUpdate> install_update_blocking(const UpdateDescriptor& update) {
    // Asked first, so that a package this platform cannot use costs no download.
    if (!can_install(update.format)) return CoreError::other("unsupported update format");
    const std::string package = LK_TRY(download(update));
    return install(update, package);
}

}  // namespace larkeno::app::update
