#pragma once
// The self-update component: asks the update endpoint for a newer release,
// downloads its signed package and installs it. Knows no application state;
// everything here blocks and runs on the runtime's blocking pool.
//
// The endpoint answers a release manifest (JSON): status 204 means no update.
// The package is signed with minisign. Its `signature` field carries the
// whole minisign signature file (untrusted comment, signature line, trusted
// comment, global signature) encoded once more in standard base64, the way
// update manifests usually carry it; the configured public key is likewise
// the base64 text of a whole minisign public-key file. Both the legacy
// ("Ed") and the pre-hashed ("ED") signature forms are accepted, and the
// trusted comment must verify too. Nothing downloaded is written out, let
// alone started, before its signature has verified.
#include "config.h"
#include "error.h"
#include "semver.h"

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app::update {

// How long the manifest request may take in all; also the connect time-out
// and the longest silence allowed while the package downloads.
inline constexpr std::chrono::milliseconds request_timeout{20'000};

// A release newer than the running launcher, as the update endpoint described it,
// with what it takes to download and check its package.
struct UpdateDescriptor {
    std::string version;  // normalised semantic version text
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;        // absolute http(s) URL of the package
    std::string signature;  // base64 of the minisign signature file
    std::string format;     // "nsis", "wix", "app" or "appimage"
    std::string pubkey;     // the configured key the package must verify against
    std::chrono::milliseconds timeout = request_timeout;
};

// "<os>-<arch>" of this build, the manifest's key for the running platform.
std::string target();

// Self-update is off when the endpoint or the key is blank.
bool enabled(const UpdaterConfig& config);

// The endpoint's URL text: an endpoint starting with "/" is appended to the
// API base URL without its trailing "/"s; anything else is used unchanged.
std::string endpoint_text(std::string_view endpoint, std::string_view api_base_url);

// Replaces {{target}}, {{arch}} and {{current_version}}, written plainly or
// percent-encoded.
std::string expand_placeholders(std::string url, std::string_view os, std::string_view arch,
                                std::string_view version);

// Checks `package` against a minisign signature (base64 of the signature
// file) and public key (base64 of the public-key file). Other error on any
// mismatch or malformed input.
Result<void> verify_signature(std::string_view package, std::string_view signature_b64,
                              std::string_view pubkey_b64);

// Reads a release manifest body into a descriptor for `target`, or nullopt
// when its version is not newer than `current`.
Result<std::optional<UpdateDescriptor>> read_manifest(std::string_view body, const SemVer& current,
                                                      std::string_view target);

// Asks the endpoint for a release newer than `current_version` (the
// launcher's own). The endpoint is joined with the API base URL
// (endpoint_text) and its placeholders replaced for this platform. A 204
// answer, or a manifest whose version is not newer, gives nullopt.
Result<std::optional<UpdateDescriptor>> check_launcher_update(const UpdaterConfig& config,
                                                              std::string_view api_base_url,
                                                              std::string_view current_version,
                                                              std::chrono::milliseconds timeout = request_timeout);

// Downloads the package and returns its bytes once the signature verified.
Result<std::string> download(const UpdateDescriptor& update);

// Whether this platform can install packages of `format`.
bool can_install(std::string_view format);

// A verified package put in place, and what starts it.
struct InstalledUpdate {
    std::filesystem::path program;  // the launcher to start again (Linux), the installer (Windows)
    std::wstring command_line;      // Windows: the installer's whole command line
    std::filesystem::path folder;   // Windows: the update's own folder, holding the installer
};

// Puts a verified package in place; starts nothing. On Linux an "appimage"
// replaces the file `target` atomically (same directory, then a rename),
// keeping it executable. On Windows the other launchers of this launcher's
// folder are asked to close (their files must be free for the installer),
// and an "nsis" installer is written to a new folder of its own. Every other
// format is an Other error "unsupported update format".
Result<InstalledUpdate> install(const UpdateDescriptor& update, std::string_view package);

// Starts what install() put in place: on Linux the new launcher; on Windows
// the installer, silently for the folder of the running launcher, and the
// process then ends with status 0 at once. A start that fails removes the
// Windows installer's folder.
Result<void> start_installed(const InstalledUpdate& installed);

// Removes what earlier updates left behind (Windows: the folders
// larkeno-update-… in the user's temporary folder that nothing uses any
// more); nothing elsewhere. Called at start.
void remove_leftovers();

// The command line that starts the NSIS installer `installer` silently as an
// update of the launcher in `install_dir`:
//   "<installer>" /S /UPDATE /D=<install_dir>
// NSIS takes everything after /D= as the folder, unquoted, and reads at most
// 1024 characters of its command line. A folder it would read otherwise or
// could not install into is refused: not absolute, a drive's root, a device
// path, characters that no Windows file name holds, a trailing space or
// dot, or too long. A "\\?\" prefix is dropped.
Result<std::wstring> nsis_command_line(std::wstring_view installer, std::wstring_view install_dir);

// The executable to replace and to start again: $APPIMAGE when set (even
// empty), else the running executable.
Result<std::filesystem::path> launcher_executable();

// Download, then install; nothing is started. A format this platform cannot
// install fails before anything is downloaded.
Result<InstalledUpdate> install_update_blocking(const UpdateDescriptor& update);

// Starts launcher_executable() without arguments, with this process's
// environment and standard handles, and does not wait for it.
Result<void> restart_launcher();

}  // namespace larkeno::app::update
