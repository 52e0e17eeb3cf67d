#pragma once
// The public services the installers talk to. Their addresses are fixed
// constants of the launcher, not settings: nothing the user or the
// environment provides can change them. The core carries them in one value
// so that tests can point the installers at loopback servers.

#include <string>
#include <string_view>

namespace larkeno {

// The game's version manifest.
inline constexpr std::string_view default_version_manifest_url =
    "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
// Root of the Fabric loader metadata API.
inline constexpr std::string_view default_loader_metadata_root = "https://meta.fabricmc.net/v2";
// Root of the game's asset object store.
inline constexpr std::string_view default_asset_objects_root = "https://resources.download.minecraft.net";
// The game publisher's public Maven repository of game libraries.
inline constexpr std::string_view default_maven_repository = "https://libraries.minecraft.net/";
// Root of the Adoptium API.
inline constexpr std::string_view default_adoptium_api_root = "https://api.adoptium.net";

struct ServiceRoots {
    std::string version_manifest{default_version_manifest_url};
    std::string loader_metadata{default_loader_metadata_root};
    std::string asset_objects{default_asset_objects_root};
    std::string maven_repository{default_maven_repository};
    std::string adoptium_api{default_adoptium_api_root};
};

}  // namespace larkeno
