#include "testing/minisign_keys.h"

#include "authlib.h"

#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace larkeno::app::testing {

namespace {

void run(const std::string& command) {
    if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

}  // namespace

std::string base64(std::string_view bytes) { return authlib::base64_encode(bytes); }

MinisignKeys::MinisignKeys() {
    run("minisign -G -W -p " + quoted(dir_ / "key.pub") + " -s " + quoted(dir_ / "key.sec"));
    pubkey_ = base64(testkit::TempDir::read(dir_ / "key.pub"));
}

std::string MinisignKeys::signature_file(std::string_view bytes, bool legacy) const {
    static std::atomic<int> counter{0};
    const auto file = dir_ / ("package-" + std::to_string(counter++));
    testkit::TempDir::write(file, bytes);
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(dir_ / "key.sec") + " -t 'test package' -m " +
        quoted(file));
    return testkit::TempDir::read(file.string() + ".minisig");
}

std::string MinisignKeys::signature(std::string_view bytes, bool legacy) const {
    return base64(signature_file(bytes, legacy));
}

}  // namespace larkeno::app::testing
