// Version files carry the game's command line with "${name}" placeholders.
// The first byte picks the check, the rest is the input: a text substitutes
// exactly as a plain left-to-right scan would (values never scanned again);
// an argument list read from JSON expands, under fuzzed features, to no more
// arguments than its texts; a UUID text normalises to 32 lower-case
// hexadecimal digits or is refused.
// fuzz options: -max_len=8192
#include "error.h"
#include "json.h"
#include "minecraft/launch.h"
#include "minecraft/version.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace mc = larkeno::minecraft;
namespace launch = larkeno::minecraft::launch;

const launch::LaunchVariables& variables() {
    static const launch::LaunchVariables vars{
        {"auth_player_name", "Steve"},
        {"auth_uuid", "${auth_player_name}"},  // a value that looks like a placeholder
        {"game_directory", "/games/one dir"},
        {"classpath", "a.jar:b.jar"},
        {"empty", ""},
        {"x", "}${"},
    };
    return vars;
}

// The reference scan, written independently: the text up to each "${", then
// the value of the name up to the next "}", or the rest unchanged when no
// "}" follows.
std::string reference(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (i + 1 < text.size() && text[i] == '$' && text[i + 1] == '{') {
            std::size_t j = i + 2;
            while (j < text.size() && text[j] != '}') ++j;
            if (j == text.size()) {
                out.append(text.substr(i));
                return out;
            }
            std::string_view name = text.substr(i + 2, j - i - 2);
            if (!name.empty())
                if (auto it = variables().find(name); it != variables().end()) out += it->second;
            i = j + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}

void substitution(std::string_view text) {
    if (launch::substitute_variables(text, variables()) != reference(text)) std::abort();
}

void arguments(std::uint8_t flags, std::string_view text) {
    auto args = larkeno::json::read<std::vector<mc::Argument>>(text, "arguments");
    if (!args) {
        if (!args.error().is<larkeno::error::InvalidData>()) std::abort();
        return;
    }
    launch::FeatureSet features;
    if (flags & 1) features.insert(std::string(launch::feature_custom_resolution));
    if (flags & 2) features.insert(std::string(launch::feature_quick_play_multiplayer));
    if (flags & 4) features.insert("is_demo_user");
    std::size_t texts = 0;
    for (const auto& a : *args) {
        if (const auto* c = std::get_if<mc::ConditionalArgument>(&a))
            texts += c->value.texts.size();
        else
            ++texts;
    }
    std::vector<std::string> out;
    launch::expand_arguments(*args, features, variables(), out);
    if (out.size() > texts) std::abort();
}

void uuid(std::string_view text) {
    std::string digits;
    bool hex = true;
    for (char c : text) {
        if (c == '-') continue;
        bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        hex = hex && digit;
        digits += (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    bool expected = hex && digits.size() == 32;
    auto r = launch::normalize_uuid(text);
    if (bool(r) != expected) std::abort();
    if (r && *r != digits) std::abort();
    if (!r && !r.error().is<larkeno::error::InvalidData>()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: substitution(text); break;
        case 1: arguments(static_cast<std::uint8_t>(data[0] / 3), text); break;
        case 2: uuid(text); break;
    }
    return 0;
}
