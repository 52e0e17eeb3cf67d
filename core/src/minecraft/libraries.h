#pragma once
// The pure half of the game installation: evaluation of the rules that
// version files attach to libraries and arguments, Maven coordinates, the
// file to download for a library, and the merge of a Fabric loader profile
// over the game's own version file. Nothing here touches disk or network.

#include "error.h"
#include "../install.h"  // the download engine, not minecraft/install.h
#include "minecraft/version.h"
#include "platform.h"
#include "service_roots.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::minecraft::install {

// The names of the active launch features.
using FeatureSet = std::set<std::string, std::less<>>;

enum class RuleOs { Windows, Osx, Linux };
enum class RuleArch { X86, X86_64, Arm64 };

// The texts that version-file rules compare with: "windows", "osx", "linux";
// "x86", "x86_64", "arm64".
std::string_view os_text(RuleOs os);
std::string_view arch_text(RuleArch arch);

// Fixed by the build, never detected at run time.
inline constexpr RuleOs build_os = platform::os_name == "windows" ? RuleOs::Windows
                                   : platform::os_name == "osx"   ? RuleOs::Osx
                                                                  : RuleOs::Linux;
inline constexpr RuleArch build_arch = platform::arch_name == "x86_64"    ? RuleArch::X86_64
                                       : platform::arch_name == "aarch64" ? RuleArch::Arm64
                                                                          : RuleArch::X86;

struct RuleEnvironment {
    FeatureSet features;
    RuleOs os = build_os;
    RuleArch arch = build_arch;
};

// Whether the entry carrying `rules` applies: an empty list allows; otherwise
// the last rule whose conditions hold decides, and none holding denies.
bool rules_allow(const RuleEnvironment& env, const std::vector<Rule>& rules);

// Whether remote text can serve as one file-name component: non-empty, not
// "." or "..", only ASCII letters, digits, "-", "." and "_".
bool is_plain_path_component(std::string_view text);

struct MavenCoordinate {
    std::string group;
    std::string artifact;
    std::string version;
    std::string extension = "jar";
    std::optional<std::string> classifier;

    // group:artifact:version[:classifier][@extension]
    std::string text() const;

    friend bool operator==(const MavenCoordinate&, const MavenCoordinate&) = default;
};

// group:artifact:version[:classifier][@extension]. A malformed text is
// InvalidData{"library", "invalid Maven coordinate \"<text>\""}.
Result<MavenCoordinate> parse_maven_coordinate(std::string_view text);

// The file's path inside a Maven repository, "/"-separated.
std::string maven_path(const MavenCoordinate& c);

// group:artifact[:classifier] for de-duplication; the whole name when it is
// not a coordinate. Never fails.
std::string library_key(const Library& library);

// The file to fetch for a library, or none when its `downloads` names no
// artifact. Remote paths are checked before they are joined to
// `libraries_dir`. `repository` serves libraries that have neither
// `downloads` nor a repository URL of their own (ServiceRoots::maven_repository).
Result<std::optional<DownloadItem>> library_download(const Library& library,
                                                     const std::filesystem::path& libraries_dir,
                                                     std::string_view repository = default_maven_repository);

struct MergedVersion {
    std::string id;
    std::string main_class;
    std::vector<Library> libraries;
    std::vector<Argument> jvm_arguments;
    std::vector<Argument> game_arguments;
};

// The loader profile laid over the game's version file: the loader's
// libraries first and replacing the game's with the same key, the game's
// arguments followed by the loader's. Neither input is changed.
Result<MergedVersion> merge_loader_profile(const VersionJson& game, const VersionJson& loader);

}  // namespace larkeno::minecraft::install
