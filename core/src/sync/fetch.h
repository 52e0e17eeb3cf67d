#pragma once
// The fetch of a profile's file manifest, the first network step of a launch.

#include "error.h"
#include "manifest.h"
#include "url.h"

#include <stop_token>
#include <string_view>

namespace larkeno::api {
struct CoreContext;
}

namespace larkeno::sync {

struct FetchedManifest {
    Manifest manifest;  // validated
    // The URL as requested (not the one redirects ended at): the base of the
    // manifest's relative file URLs.
    Url url;
};

// Resolves `manifest_url` against the API base URL (http and https only) and
// fetches it once, without retry and without the installation header. The
// session token goes with it only when it lies on the API's origin. 401 is
// Unauthorized; any other status from 400 to 599 is Network with the status;
// a body that is not a manifest is InvalidData "asset manifest"; a manifest
// that fails validate_manifest gives that error.
Result<FetchedManifest> fetch_manifest(const api::CoreContext& context, std::string_view manifest_url,
                                       std::string_view session_token, std::stop_token stop = {});

}  // namespace larkeno::sync
