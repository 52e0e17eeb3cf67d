/*
 * Publishes a made-up game version on a local server: manifest, version file, asset index, loader
 * profile, libraries, assets and client jar, built from one GameServicesDescription. standard()
 * supplies a description with a spread of library and rule cases, and the GameServices constructor
 * turns a description into JSON documents and routes. The order matters where a document states
 * the digest of another: asset index first, then version file, then manifest. The edit hooks run
 * before a document is turned into text, so its stated digest fits the edited text. Routes and
 * URLs come from the same path methods, which keeps them in step.
 */
#include "testkit/game_services.h"

#include "testkit/digests.h"
#include "minecraft/libraries.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace larkeno::testkit {

namespace {

using Json = nlohmann::ordered_json;

// In the Maven layout com.example:core:1.0 becomes com/example/core/1.0/core-1.0.jar. A name that
// does not parse is a mistake in the fixture itself, so it ends the whole test program instead of
// returning an error.
std::string coordinate_path(std::string_view name) {
    auto coordinate = minecraft::install::parse_maven_coordinate(name);
    if (!coordinate) {
        // A string_view need not end in a NUL, so the length is passed along.
        std::fprintf(stderr, "game services fixture: bad coordinate %.*s\n", static_cast<int>(name.size()),
                     name.data());
        std::abort();
    }
    return minecraft::install::maven_path(*coordinate);
}

// Gives a list with one rule, such as [{"action": "allow", "os": {"name": "linux"}}].
Json os_rule(std::string_view action, std::string_view os) {
    return Json::array({{{"action", action}, {"os", {{"name", os}}}}});
}

}  // namespace

GameServicesDescription GameServicesDescription::standard() {
    using Source = FakeLibrary::Source;
    using Sidecar = FakeLibrary::Sidecar;
    namespace mi = minecraft::install;
    const std::string here(mi::os_text(mi::build_os));
    // Must differ from `here`: macOS, or Linux when this is a macOS build.
    const std::string elsewhere(mi::os_text(mi::build_os == mi::RuleOs::Osx ? mi::RuleOs::Linux : mi::RuleOs::Osx));

    GameServicesDescription d;
    // Adds a library and returns a reference for setting the rest. Finish with that reference
    // before the next call, as the code below does, since push_back may move the stored elements.
    // Null rules mean that the entry gets no "rules" key.
    auto game = [&](std::string name, std::string content, Json rules = nullptr) -> FakeLibrary& {
        FakeLibrary l;
        l.name = std::move(name);
        l.content = std::move(content);
        l.rules = std::move(rules);
        d.libraries.push_back(std::move(l));
        return d.libraries.back();
    };
    // The loader's first, as in the merged order.
    auto& shared_new = game("com.example:shared:1.1", "shared 1.1");
    shared_new.in_loader = true;
    shared_new.source = Source::Maven;
    shared_new.states_digest = true;
    auto& loader = game("net.fabricmc:fabric-loader:0.16.9", "fabric loader");
    loader.in_loader = true;
    loader.source = Source::Maven;
    auto& intermediary = game("net.fabricmc:intermediary:1.21.1", "intermediary");
    intermediary.in_loader = true;
    intermediary.source = Source::Maven;
    // No .sha1 route is set up for this one, and its entry states no digest either.
    intermediary.sidecar = Sidecar::Missing;

    game("com.example:core:1.0", "core");
    // A pair of natives with opposite fates: the rule of the first names the system of this build,
    // the rule of the second a different one.
    game("com.example:natives:1.0:natives-" + here, "natives here", os_rule("allow", here));
    game("com.example:natives:1.0:natives-" + elsewhere, "natives elsewhere", os_rule("allow", elsewhere));
    // Allowed in general, then disallowed on this system. The later matching rule decides, so it
    // is left out here.
    game("com.example:legacy:2.0", "legacy",
         Json::array({{{"action", "allow"}}, {{"action", "disallow"}, {"os", {{"name", here}}}}}));
    game("com.example:demo:1.0", "demo",
         Json::array({{{"action", "allow"}, {"features", {{"is_demo_user", true}}}}}));
    // Asks for the feature to be false, the reverse of the resolution rule in the game arguments.
    game("com.example:windowed:1.0", "windowed",
         Json::array({{{"action", "allow"}, {"features", {{"has_custom_resolution", false}}}}}));
    // Gets an empty "downloads" object and no file on the server.
    game("com.example:metadata:1.0", "").source = Source::NoArtifact;
    game("com.example:shared:1.0", "shared 1.0");
    auto& plain = game("org.example:plain:1.0", "plain");
    // Its entry carries no "url", so a reader has to fall back to the default repository, which
    // roots() points at /libraries/.
    plain.source = Source::DefaultMaven;
    plain.sidecar = Sidecar::Custom;
    // Upper case, then a file name: only the first token counts.
    std::string upper = sha1_hex("plain");
    for (char& c : upper)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    plain.sidecar_body = "  " + upper + "  plain-1.0.jar\n";

    // The two step sounds have equal content and so one digest: two names in the index lead to a
    // single stored object.
    d.assets = {
        {"minecraft/sounds/step1.ogg", "step", std::nullopt},
        {"minecraft/sounds/step2.ogg", "step", std::nullopt},
        {"icons/icon_16x16.png", "icon", std::nullopt},
    };
    // Mixes plain strings with a ruled object whose "value" is a list; the JVM arguments below
    // have one whose "value" is a single string.
    d.game_arguments = Json::array(
        {"--username", "${auth_player_name}",
         {{"rules", Json::array({{{"action", "allow"}, {"features", {{"has_custom_resolution", true}}}}})},
          {"value", Json::array({"--width", "${resolution_width}"})}}});
    d.jvm_arguments = Json::array({{{"rules", os_rule("allow", here)}, {"value", "-Dos=here"}}, "-cp",
                                   "${classpath}"});
    // The spaces belong to this one argument; splitting or trimming it would change it.
    d.loader_jvm_arguments = Json::array({"-DFabricMcEmu= net.minecraft.client.main.Main "});
    return d;
}

// The path a library's entry implies. An explicit artifact_path counts for Artifact sources alone,
// and library_path() ignores it, so the stated path and the served URL can differ.
std::string GameServices::library_file(const FakeLibrary& library) {
    if (library.source == FakeLibrary::Source::Artifact && library.artifact_path) return *library.artifact_path;
    return coordinate_path(library.name);
}

// Needs the exact full name. An unknown one aborts, so a typing mistake in a test cannot pass
// unnoticed. The reference points into this object's description.
const FakeLibrary& GameServices::library(std::string_view name) const {
    for (const FakeLibrary& l : description_.libraries)
        if (l.name == name) return l;
    std::fprintf(stderr, "game services fixture: no library %.*s\n", static_cast<int>(name.size()), name.data());
    std::abort();
}

std::string GameServices::manifest_path() const { return "/mc/game/version_manifest_v2.json"; }

// Holds the digest of the finished document, so it is meaningful once the constructor has set
// version_file_.
std::string GameServices::version_file_path() const {
    return "/v1/packages/" + sha1_hex(version_file_) + "/" + description_.minecraft_version + ".json";
}

std::string GameServices::loader_profile_path() const {
    return "/v2/versions/loader/" + description_.minecraft_version + "/" + description_.loader_version +
           "/profile/json";
}

std::string GameServices::client_path() const {
    return "/v1/objects/" + sha1_hex(description_.client_jar) + "/client.jar";
}

// Depends on asset_index_ in the same way, so the constructor fills that before asking for this
// path.
std::string GameServices::asset_index_path() const {
    return "/v1/packages/" + sha1_hex(asset_index_) + "/" + description_.asset_index_id + ".json";
}

std::string GameServices::library_path(const FakeLibrary& library) const {
    std::string path = coordinate_path(library.name);
    return library.source == FakeLibrary::Source::Maven ? "/maven/" + path : "/libraries/" + path;
}

std::string GameServices::sidecar_path(const FakeLibrary& library) const { return library_path(library) + ".sha1"; }

// Objects lie in a folder named by the first two digits of their hash: ab12... is served at
// /assets/ab/ab12...
std::string GameServices::object_path(std::string_view hash) const {
    return "/assets/" + std::string(hash.substr(0, 2)) + "/" + std::string(hash);
}

// The manifest root is a complete URL, the others are bases to extend. They must match the
// prefixes used by the path methods: /v2 here is the start of loader_profile_path().
ServiceRoots GameServices::roots() const {
    ServiceRoots roots;
    roots.version_manifest = server_.url(manifest_path());
    roots.loader_metadata = server_.url("/v2");
    roots.asset_objects = server_.url("/assets");
    roots.maven_repository = server_.url("/libraries/");
    return roots;
}

GameServices::GameServices(GameServicesDescription description) : description_(std::move(description)) {
    // Refers to the member, because the parameter has been moved from.
    const auto& d = description_;
    const std::string origin = server_.origin();

    // Library files, sidecars and the entries of both documents.
    Json game_libraries = Json::array();
    Json loader_libraries = Json::array();
    for (const FakeLibrary& l : d.libraries) {
        Json entry = {{"name", l.name}};
        const std::string served = library_path(l);
        switch (l.source) {
            // States the digest, size and full URL of the file in the entry itself.
            case FakeLibrary::Source::Artifact:
                entry["downloads"] = {{"artifact",
                                       {{"path", l.artifact_path.value_or(coordinate_path(l.name))},
                                        {"sha1", sha1_hex(l.content)},
                                        {"size", l.content.size()},
                                        {"url", origin + served}}}};
                break;
            case FakeLibrary::Source::NoArtifact:
                entry["downloads"] = Json::object();
                break;
            case FakeLibrary::Source::Maven:
            case FakeLibrary::Source::DefaultMaven:
                // The base of the repository, not the file: the reader has to add the path made
                // from the coordinate.
                if (l.source == FakeLibrary::Source::Maven) entry["url"] = origin + "/maven/";
                if (l.states_digest) {
                    entry["sha1"] = sha1_hex(l.content);
                    entry["size"] = l.content.size();
                }
                // With Sidecar::Missing neither branch applies, and no sidecar route is added.
                if (l.sidecar == FakeLibrary::Sidecar::Digest)
                    server_.route("GET", sidecar_path(l)).respond(Reply::ok(sha1_hex(l.content)));
                else if (l.sidecar == FakeLibrary::Sidecar::Custom)
                    server_.route("GET", sidecar_path(l)).respond(Reply::ok(l.sidecar_body));
                break;
        }
        if (!l.rules.is_null()) entry["rules"] = l.rules;
        if (l.source != FakeLibrary::Source::NoArtifact) server_.route("GET", served).respond(Reply::ok(l.content));
        (l.in_loader ? loader_libraries : game_libraries).push_back(std::move(entry));
    }

    // Assets: the store serves each content under its true digest.
    Json objects = Json::object();
    for (const FakeAsset& a : d.assets) {
        std::string digest = sha1_hex(a.content);
        server_.route("GET", object_path(digest)).respond(Reply::ok(a.content));
        // A given `hash` replaces the digest in the index alone. The object stays under its true
        // digest, so a test can make the index disagree with the store. The size is that of the
        // real content.
        objects[a.name] = {{"hash", a.hash.value_or(digest)}, {"size", a.content.size()}};
    }
    Json index = {{"objects", std::move(objects)}};
    // Runs before the dump, since the text fixes the digest used in the index's path and in the
    // version file.
    if (d.edit_asset_index) d.edit_asset_index(index);
    asset_index_ = index.dump(2);
    server_.route("GET", asset_index_path()).respond(Reply::json(asset_index_));

    server_.route("GET", client_path()).respond(Reply::ok(d.client_jar));

    // The server download is stated for completeness of the document; this constructor adds no
    // route for it.
    Json version = {
        {"arguments", {{"game", d.game_arguments}, {"jvm", d.jvm_arguments}}},
        {"assetIndex",
         {{"id", d.asset_index_id},
          {"sha1", sha1_hex(asset_index_)},
          {"size", asset_index_.size()},
          {"totalSize", 0},
          {"url", origin + asset_index_path()}}},
        {"downloads",
         {{"client",
           {{"sha1", sha1_hex(d.client_jar)}, {"size", d.client_jar.size()}, {"url", origin + client_path()}}},
          {"server", {{"sha1", sha1_hex("server")}, {"size", 6}, {"url", origin + "/server.jar"}}}}},
        {"id", d.minecraft_version},
        {"libraries", std::move(game_libraries)},
        {"mainClass", d.main_class},
        {"type", "release"},
    };
    // Without a java_major the whole key is left out, rather than written as null.
    if (d.java_major) version["javaVersion"] = {{"component", "java-runtime-delta"}, {"majorVersion", *d.java_major}};
    if (d.edit_version_file) d.edit_version_file(version);
    // From here on the text must not change: its digest goes into the route below and into the
    // manifest.
    version_file_ = version.dump(2);
    server_.route("GET", version_file_path()).respond(Reply::json(version_file_));

    // The other versions come first, so the real one has to be found by its id and not by
    // position. Their digests are taken from their names, and no documents are served for them.
    Json versions = Json::array();
    for (const std::string& other : d.other_versions)
        versions.push_back({{"id", other},
                            {"type", "release"},
                            {"url", origin + "/v1/packages/0000/" + other + ".json"},
                            {"sha1", sha1_hex(other)}});
    versions.push_back({{"id", d.minecraft_version},
                        {"type", "release"},
                        {"url", origin + version_file_path()},
                        {"sha1", sha1_hex(version_file_)}});
    Json manifest = {{"latest", {{"release", d.minecraft_version}}}, {"versions", std::move(versions)}};
    manifest_ = manifest.dump(2);
    server_.route("GET", manifest_path()).respond(Reply::json(manifest_));

    // Names the game version as its parent and lists just the loader's own libraries and
    // arguments. No other document states its digest, so it can be built last.
    Json profile = {
        {"id", "fabric-loader-" + d.loader_version + "-" + d.minecraft_version},
        {"inheritsFrom", d.minecraft_version},
        {"type", "release"},
        {"mainClass", d.loader_main_class},
        {"arguments", {{"game", d.loader_game_arguments}, {"jvm", d.loader_jvm_arguments}}},
        {"libraries", std::move(loader_libraries)},
    };
    if (d.edit_loader_profile) d.edit_loader_profile(profile);
    loader_profile_ = profile.dump(4);
    server_.route("GET", loader_profile_path()).respond(Reply::json(loader_profile_));
}

}  // namespace larkeno::testkit
