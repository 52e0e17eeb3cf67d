/*
 * Works out which libraries and arguments a version needs and where each library file is fetched
 * from and stored. A Maven coordinate is parsed into its parts, and the identity key and, where
 * the version file describes no download, the path and address are derived from them. Merging lays
 * a loader's profile over the game it inherits from without looking at rules; rules_allow answers
 * that question separately, for an environment the caller supplies.
 */
#include "minecraft/libraries.h"

#include "ascii.h"
#include "sync/relative_path.h"

#include <cstddef>

namespace larkeno::minecraft::install {

namespace {

// Slashes and colons are outside the permitted characters, so a part cannot add directory levels
// of its own. "." and ".." would pass the character test and are refused by name.
bool is_coordinate_part(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part)
        if (!ascii::is_alnum(c) && c != '+' && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// A field that is absent sets no condition; those present must all match.
bool os_rule_holds(const RuleEnvironment& env, const std::optional<OsRule>& os) {
    if (!os) return true;
    if (os->name && *os->name != os_text(env.os)) return false;
    if (os->arch && *os->arch != arch_text(env.arch)) return false;
    return true;
}

bool features_hold(const RuleEnvironment& env, const std::optional<std::map<std::string, bool>>& features) {
    if (!features) return true;
    // A feature wanted as false holds when it is missing from the environment's set.
    for (const auto& [name, wanted] : *features)
        if (env.features.contains(name) != wanted) return false;
    return true;
}

}  // namespace

std::string_view os_text(RuleOs os) {
    switch (os) {
        case RuleOs::Windows: return "windows";
        case RuleOs::Osx: return "osx";
        case RuleOs::Linux: return "linux";
    }
    return "";
}

std::string_view arch_text(RuleArch arch) {
    switch (arch) {
        case RuleArch::X86: return "x86";
        case RuleArch::X86_64: return "x86_64";
        case RuleArch::Arm64: return "arm64";
    }
    return "";
}

// Searching from the back makes the last matching rule decide. For "allow" followed by "disallow
// on osx", Linux skips the second rule and is allowed, while osx meets it first and is denied. No
// rules at all means allowed, but a list in which none matches means denied.
bool rules_allow(const RuleEnvironment& env, const std::vector<Rule>& rules) {
    if (rules.empty()) return true;
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (os_rule_holds(env, it->os) && features_hold(env, it->features)) return it->action == RuleAction::Allow;
    }
    return false;
}

bool is_plain_path_component(std::string_view text) {
    if (text.empty() || text == "." || text == "..") return false;
    for (char c : text)
        if (!ascii::is_alnum(c) && c != '-' && c != '.' && c != '_') return false;
    return true;
}

// The default extension is left out, so "g:a:1@jar" comes back as "g:a:1".
std::string MavenCoordinate::text() const {
    std::string out = group + ":" + artifact + ":" + version;
    if (classifier) out += ":" + *classifier;
    if (extension != "jar") out += "@" + extension;
    return out;
}

Result<MavenCoordinate> parse_maven_coordinate(std::string_view text) {
    auto invalid = [&] { return CoreError::invalid_data("library", "invalid Maven coordinate " + sync::debug_quoted(text)); };

    std::string_view coordinate = text;
    std::string_view extension = "jar";
    // The extension is cut off before the split at colons, or it would end up in the version or
    // classifier. A second "@" lands in the extension and is refused there, as is an empty
    // extension.
    if (std::size_t at = text.find('@'); at != std::string_view::npos) {
        coordinate = text.substr(0, at);
        extension = text.substr(at + 1);
    }
    std::vector<std::string_view> parts = ascii::split(coordinate, ':');
    if (parts.size() != 3 && parts.size() != 4) return invalid();
    for (std::string_view part : parts)
        if (!is_coordinate_part(part)) return invalid();
    if (!is_coordinate_part(extension)) return invalid();
    // Dots in the group later become slashes, so "a..b" or a leading dot would produce an empty
    // directory name.
    for (std::string_view piece : ascii::split(parts[0], '.'))
        if (piece.empty()) return invalid();

    MavenCoordinate c;
    c.group = parts[0];
    c.artifact = parts[1];
    c.version = parts[2];
    c.extension = extension;
    if (parts.size() == 4) c.classifier = std::string(parts[3]);
    return c;
}

// For example, "org.example:lib:1.2:natives" gives "org/example/lib/1.2/lib-1.2-natives.jar". Only
// the group's dots turn into directories.
std::string maven_path(const MavenCoordinate& c) {
    std::string group = c.group;
    for (char& ch : group)
        if (ch == '.') ch = '/';
    std::string classifier = c.classifier ? "-" + *c.classifier : std::string();
    return group + "/" + c.artifact + "/" + c.version + "/" + c.artifact + "-" + c.version + classifier + "." +
           c.extension;
}

// The version is left out so that two versions of one library share a key, while the classifier
// keeps variants apart. A name that does not parse serves as its own key.
std::string library_key(const Library& library) {
    auto parsed = parse_maven_coordinate(library.name);
    if (!parsed) return library.name;
    std::string key = parsed->group + ":" + parsed->artifact;
    if (parsed->classifier) key += ":" + *parsed->classifier;
    return key;
}

Result<std::optional<DownloadItem>> library_download(const Library& library,
                                                     const std::filesystem::path& libraries_dir,
                                                     std::string_view repository) {
    if (library.downloads) {
        // The version file's own description wins; without an artifact the
        // library has no file at all.
        if (!library.downloads->artifact) return std::optional<DownloadItem>();
        const Artifact& artifact = *library.downloads->artifact;
        // Checked before joining, because joining an absolute path would discard the libraries
        // directory altogether.
        std::filesystem::path relative = LK_TRY(sync::validate_relative_path(artifact.path));
        DownloadItem item;
        item.url = artifact.url;
        item.path = libraries_dir / relative;
        item.hash = ExpectedHash::sha1(artifact.sha1);
        item.size = artifact.size;
        return std::optional<DownloadItem>(std::move(item));
    }

    MavenCoordinate coordinate = LK_TRY(parse_maven_coordinate(library.name));
    std::string path = maven_path(coordinate);
    // The library's own address takes precedence over the repository. Trailing slashes are
    // removed, so exactly one stands before the path.
    std::string_view base = library.url ? std::string_view(*library.url) : repository;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::filesystem::path relative = LK_TRY(sync::validate_relative_path(path));

    DownloadItem item;
    item.url = std::string(base) + "/" + path;
    item.path = libraries_dir / relative;
    // Without a checksum in the library entry, the item's hash keeps its default value.
    if (library.sha1) item.hash = ExpectedHash::sha1(*library.sha1);
    item.size = library.size;
    return std::optional<DownloadItem>(std::move(item));
}

Result<MergedVersion> merge_loader_profile(const VersionJson& game, const VersionJson& loader) {
    if (!loader.inherits_from || *loader.inherits_from != game.id)
        return CoreError::invalid_data("loader profile", "does not inherit from Minecraft " + game.id);

    MergedVersion merged;
    if (loader.main_class) {
        merged.main_class = *loader.main_class;
    } else if (game.main_class) {
        merged.main_class = *game.main_class;
    } else {
        return CoreError::invalid_data("version file", "missing main class");
    }

    // Rules are not evaluated here: a library that its rules deny still
    // claims its key, so the game's copy cannot slip back in.
    std::set<std::string, std::less<>> seen;
    // The loader comes first, so its copy claims the key: with lib 1.2 from the loader and lib 1.1
    // from the game, only 1.2 is kept.
    for (const auto* list : {&loader.libraries, &game.libraries})
        for (const Library& library : *list)
            if (seen.insert(library_key(library)).second) merged.libraries.push_back(library);

    // Arguments run the other way round, the game's first and the loader's after them, and nothing
    // is dropped as a duplicate.
    merged.jvm_arguments = game.arguments.jvm;
    merged.jvm_arguments.insert(merged.jvm_arguments.end(), loader.arguments.jvm.begin(), loader.arguments.jvm.end());
    merged.game_arguments = game.arguments.game;
    merged.game_arguments.insert(merged.game_arguments.end(), loader.arguments.game.begin(),
                                 loader.arguments.game.end());
    merged.id = loader.id;
    return merged;
}

}  // namespace larkeno::minecraft::install
