#pragma once
// The built-in list of public root certificates (PEM), trusted on Windows
// together with the system's root store. It is Debian's ca-certificates
// bundle (Mozilla's list) of the build machine, embedded at build time.

#include <string_view>

namespace larkeno::http {

std::string_view builtin_root_certificates();

}  // namespace larkeno::http
