#pragma once
// A minisign key pair made by the minisign tool in a temporary folder (on
// Windows, where it does not run, made with libsodium in the same format),
// and signatures in the form the update manifest carries them (base64 of the
// signature file).
#include "testkit/temp_dir.h"

#include <string>
#include <string_view>

namespace larkeno::app::testing {

class MinisignKeys {
public:
    MinisignKeys();

    // Base64 of the public-key file, as the launcher configuration holds it.
    const std::string& pubkey() const { return pubkey_; }
    // The signature file of `bytes`: pre-hashed by default, legacy on request.
    std::string signature_file(std::string_view bytes, bool legacy = false) const;
    // Base64 of signature_file().
    std::string signature(std::string_view bytes, bool legacy = false) const;

private:
    testkit::TempDir dir_;
    std::string pubkey_;
};

std::string base64(std::string_view bytes);

}  // namespace larkeno::app::testing
