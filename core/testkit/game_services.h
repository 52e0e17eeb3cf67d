#pragma once
// A stand-in for the game's and the loader's public services on loopback:
// the version manifest, a version file, the client jar, library artifacts, a
// Maven repository with ".sha1" sidecars, the Fabric loader profile, the
// asset index and the asset object store. Built from a small description;
// sizes and digests are computed here, so a test states only contents.
//
//   GameServices services;  // GameServicesDescription::standard()
//   InstallContext context{data_dir, client, services.roots(), retry_without_waits()};
//   install_minecraft(context, "1.21.1", {.version = "0.16.9"}, ...);
//   EXPECT_EQ(services.hits(services.loader_profile_path()), 1u);

#include "service_roots.h"
#include "testkit/http_server.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::testkit {

struct FakeLibrary {
    enum class Source {
        Artifact,      // `downloads.artifact` with path, SHA-1, size and URL
        NoArtifact,    // `downloads` without an artifact: the library has no file
        Maven,         // no `downloads`; the library names the fixture's /maven/ repository
        DefaultMaven,  // no `downloads` and no URL: ServiceRoots::maven_repository
    };
    enum class Sidecar {
        Digest,   // the file's SHA-1 alone
        Missing,  // the repository has no ".sha1" file (404)
        Custom,   // `sidecar_body` as given
    };

    std::string name;  // Maven coordinate
    std::string content;
    Source source = Source::Artifact;
    bool in_loader = false;      // listed by the loader profile rather than the game's file
    bool states_digest = false;  // Maven sources: the library gives its own `sha1` and `size`
    Sidecar sidecar = Sidecar::Digest;
    std::string sidecar_body;
    nlohmann::ordered_json rules = nullptr;    // null: no "rules" key
    std::optional<std::string> artifact_path;  // replaces the artifact's path in the version file
};

struct FakeAsset {
    std::string name;
    std::string content;
    std::optional<std::string> hash;  // replaces the content's SHA-1 in the index (the store keeps it)
};

struct GameServicesDescription {
    std::string minecraft_version = "1.21.1";
    std::string loader_version = "0.16.9";
    std::string main_class = "net.minecraft.client.main.Main";
    std::string loader_main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    std::string client_jar = "client jar bytes";
    std::string asset_index_id = "17";
    std::optional<std::uint32_t> java_major = 21;
    std::vector<FakeLibrary> libraries;
    std::vector<FakeAsset> assets;
    nlohmann::ordered_json game_arguments = nlohmann::ordered_json::array();
    nlohmann::ordered_json jvm_arguments = nlohmann::ordered_json::array();
    nlohmann::ordered_json loader_game_arguments = nlohmann::ordered_json::array();
    nlohmann::ordered_json loader_jvm_arguments = nlohmann::ordered_json::array();
    // Further entries of the manifest, listed before the version above.
    std::vector<std::string> other_versions = {"1.20.1"};
    // Last changes to the documents before they are served and digested.
    std::function<void(nlohmann::ordered_json&)> edit_version_file;
    std::function<void(nlohmann::ordered_json&)> edit_loader_profile;
    std::function<void(nlohmann::ordered_json&)> edit_asset_index;

    // Libraries with rules for several operating systems and features, one
    // without a file, a game library the loader replaces, Maven libraries
    // with a sidecar, with an upper-case sidecar, without one, and from the
    // default repository; assets of which two share a hash. See the .cpp for
    // the list.
    static GameServicesDescription standard();
};

class GameServices {
public:
    explicit GameServices(GameServicesDescription description = GameServicesDescription::standard());

    const GameServicesDescription& description() const { return description_; }
    HttpServer& server() { return server_; }
    // The service roots pointing at this server.
    ServiceRoots roots() const;

    // The documents as served.
    const std::string& manifest() const { return manifest_; }
    const std::string& version_file() const { return version_file_; }
    const std::string& loader_profile() const { return loader_profile_; }
    const std::string& asset_index() const { return asset_index_; }

    // Server paths.
    std::string manifest_path() const;
    std::string version_file_path() const;
    std::string loader_profile_path() const;
    std::string client_path() const;
    std::string asset_index_path() const;
    std::string library_path(const FakeLibrary& library) const;
    std::string sidecar_path(const FakeLibrary& library) const;
    std::string object_path(std::string_view hash) const;

    // Where a library lands below the library directory, "/"-separated.
    static std::string library_file(const FakeLibrary& library);
    // The library of the description with this coordinate; aborts the test
    // binary when there is none (a fixture bug).
    const FakeLibrary& library(std::string_view name) const;

    // Requests so far to one path.
    std::size_t hits(std::string_view path) const { return server_.requests(path).size(); }
    std::size_t total_requests() const { return server_.requests().size(); }

private:
    GameServicesDescription description_;
    HttpServer server_;
    std::string manifest_;
    std::string version_file_;
    std::string loader_profile_;
    std::string asset_index_;
};

}  // namespace larkeno::testkit
