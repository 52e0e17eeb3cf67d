/*
 * Loads, corrects and saves the launcher's settings as a JSON file, and splits the user's JVM
 * argument text into separate arguments. Loading goes from file bytes through a UTF-8 check and
 * the `json::Reader` specialisations to `normalize`, and falls back to defaults when reading or
 * parsing fails. Saving goes the other way through `settings_to_json`, whose keys and enum texts
 * must stay equal to those the readers accept. Paths are held natively and cross to JSON as UTF-8
 * text.
 */
#include "settings.h"

#include "files.h"
#include "json.h"
#include "log.h"
#include "platform.h"
#include "utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>

namespace larkeno {

namespace {

constexpr std::string_view log_target = "larkeno_core::settings";

// The path from its UTF-8 text (identical bytes on Linux).
std::filesystem::path path_from_utf8(const std::string& text) {
    // Building from `char8_t` makes the path constructor take the bytes as UTF-8; plain `char`
    // would be read in the system's narrow encoding on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The path as UTF-8 text, or nullopt when it is not valid Unicode.
std::optional<std::string> path_to_utf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& w = path.native();
    std::string out;
    for (std::size_t i = 0; i < w.size(); ++i) {
        char32_t c = static_cast<char16_t>(w[i]);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= w.size()) return std::nullopt;
            char32_t low = static_cast<char16_t>(w[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra `++i` then skips the low half, which would otherwise be rejected as
            // unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return std::nullopt;
        }
        utf8::append(out, c);
    }
    return out;
#else
    if (!utf8::valid(path.native())) return std::nullopt;
    return path.native();
#endif
}

// Reads the whole file; nullopt on any failure.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace

std::string_view language_text(Language value) {
    switch (value) {
        case Language::Fr: return "fr";
        case Language::En: return "en";
        // `Auto` shares the final return with values outside the enumerators, so the function
        // yields a text that the reader accepts in either case.
        case Language::Auto: break;
    }
    return "auto";
}

std::string_view after_launch_text(AfterLaunch value) {
    switch (value) {
        case AfterLaunch::Minimize: return "minimize";
        case AfterLaunch::Close: return "close";
        case AfterLaunch::KeepOpen: break;
    }
    return "keepOpen";
}

template <>
struct json::Reader<Language> {
    static Language read(const json::Value& v) {
        // The result is cast straight to the enum, so the names must stand in the order of the
        // enumerators.
        return static_cast<Language>(json::read_enum(v, "Language", {"auto", "fr", "en"}));
    }
};

template <>
struct json::Reader<AfterLaunch> {
    static AfterLaunch read(const json::Value& v) {
        return static_cast<AfterLaunch>(json::read_enum(v, "AfterLaunch", {"keepOpen", "minimize", "close"}));
    }
};

template <>
struct json::Reader<Settings> {
    static Settings read(const json::Value& v) {
        Settings s;
        std::optional<std::string> java_path;
        json::Record r(v, "Settings", 12);
        r.defaulted("language", s.language);
        r.defaulted("memoryMaxMb", s.memory_max_mb);
        r.defaulted("memoryMinMb", s.memory_min_mb);
        r.defaulted("jvmArgs", s.jvm_args);
        r.optional("javaPath", java_path);
        r.optional("resolutionWidth", s.resolution_width);
        r.optional("resolutionHeight", s.resolution_height);
        r.defaulted("fullscreen", s.fullscreen);
        r.defaulted("autoConnect", s.auto_connect);
        r.defaulted("afterLaunch", s.after_launch);
        r.optional("selectedServer", s.selected_server);
        r.defaulted("selectedProfiles", s.selected_profiles);
        r.finish();
        // The path is read as text first and converted only after `finish`, since the JSON holds
        // UTF-8 and the field a native path.
        if (java_path) s.java_path = path_from_utf8(*java_path);
        return s;
    }
};

Settings Settings::load(const std::filesystem::path& path) {
    auto text = read_whole_file(path);
    // A missing file ends here too and gives defaults without a log entry; only text that fails to
    // parse is logged.
    if (!text || !utf8::valid(*text)) return Settings{};
    auto read = json::read_raw<Settings>(*text);
    if (auto* e = std::get_if<ParseError>(&read)) {
        log::warn(log_target, "settings file is invalid, using defaults", {{"error", e->message()}});
        return Settings{};
    }
    Settings s = std::get<Settings>(std::move(read));
    // Without a memory total only the fixed floors, the minimum-to-maximum rule and the resolution
    // rule apply.
    s.normalize(std::nullopt);
    return s;
}

// The maximum is settled before the minimum, which is capped by it. With a total of 4096, a
// maximum of 8000 and a minimum of 6000 both become 4096.
void Settings::normalize(std::optional<std::uint64_t> total_mib) {
    constexpr std::uint32_t floor_max = 1024;
    constexpr std::uint32_t floor_min = 512;

    // A figure beyond 32 bits cannot bound a 32-bit value.
    std::optional<std::uint32_t> bound;
    if (total_mib && *total_mib <= UINT32_MAX) {
        // The bound is raised to the floor, so a machine reporting 512 MiB gives 1024 and the cap
        // below cannot push the maximum under `floor_max`.
        bound = std::max(static_cast<std::uint32_t>(*total_mib), floor_max);
    }

    if (memory_max_mb < floor_max) {
        memory_max_mb = floor_max;
    } else if (bound) {
        memory_max_mb = std::min(memory_max_mb, *bound);
    }

    if (memory_min_mb < floor_min) {
        // This cannot exceed the maximum, which is at least 1024 by now.
        memory_min_mb = floor_min;
    } else {
        memory_min_mb = std::min(memory_min_mb, memory_max_mb);
    }

    // An unset optional does not compare equal to 0, so a single missing dimension is left as it
    // is, while a zero in either clears both.
    if (resolution_width == 0u || resolution_height == 0u) {
        resolution_width.reset();
        resolution_height.reset();
    }
}

Result<std::string> settings_to_json(const Settings& s) {
    using Json = nlohmann::ordered_json;
    auto optional = [](const auto& value) -> Json {
        if (value) return Json(*value);
        return Json(nullptr);
    };

    Json java_path(nullptr);
    if (s.java_path) {
        auto text = path_to_utf8(*s.java_path);
        // Fails the whole save rather than writing a path that would load back as a different one.
        if (!text) return CoreError::invalid_data("settings", "path contains invalid UTF-8 characters");
        java_path = *text;
    }
    Json profiles = Json::object();
    for (const auto& [server, profile] : s.selected_profiles) profiles[server] = profile;

    Json doc = Json::object();
    doc["language"] = std::string(language_text(s.language));
    doc["memoryMaxMb"] = s.memory_max_mb;
    doc["memoryMinMb"] = s.memory_min_mb;
    doc["jvmArgs"] = s.jvm_args;
    doc["javaPath"] = java_path;
    doc["resolutionWidth"] = optional(s.resolution_width);
    doc["resolutionHeight"] = optional(s.resolution_height);
    doc["fullscreen"] = s.fullscreen;
    doc["autoConnect"] = s.auto_connect;
    doc["afterLaunch"] = std::string(after_launch_text(s.after_launch));
    doc["selectedServer"] = optional(s.selected_server);
    doc["selectedProfiles"] = std::move(profiles);
    try {
        return doc.dump(2);
    } catch (const Json::exception& e) {
        // Texts that are not UTF-8 cannot be written as JSON.
        return CoreError::invalid_data("settings", e.what());
    }
}

Result<void> Settings::save(const std::filesystem::path& path) const {
    // No lock: every save writes a temporary file of its own, so saves of
    // this process or of another launcher may overlap; the last rename wins
    // and each is whole.
    std::error_code ec;
    if (path.has_parent_path()) {
        platform::create_directories(path.parent_path(), ec);
        if (ec) return CoreError::io(path.parent_path(), ec);
    }

    // The text is complete before the file is replaced, so settings that cannot be serialised
    // leave the existing file untouched.
    std::string text = LK_TRY(settings_to_json(*this));
    return replace_json_file(path, text);
}

Result<void> save_settings_blocking(Settings settings, const std::filesystem::path& path) {
    return settings.save(path);
}

// Splits at white space outside quotes. Quotes are removed and may sit inside an argument: `-Da='x
// y'z -Xmx2G` gives `-Da=x yz` and `-Xmx2G`. A backslash has no special meaning.
Result<std::vector<std::string>> split_jvm_args(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    // Tells an empty quoted argument from no argument: `""` sets it and yields an empty string,
    // while repeated spaces yield nothing.
    bool started = false;
    char32_t quote = 0;

    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t begin = pos;
        auto decoded = utf8::decode(text, pos);
        if (!decoded) ++pos;  // a stray byte is kept as an ordinary character
        char32_t c = decoded.value_or(0xFFFD);
        // The original bytes are copied, not the decoded character, so a stray byte reaches the
        // argument unchanged; 0xFFFD serves only the comparisons below.
        std::string_view raw = text.substr(begin, pos - begin);

        if (quote != 0) {
            // Only the same mark closes the quote, so `"it's"` keeps its apostrophe.
            if (c == quote) {
                quote = 0;
            } else {
                current += raw;
            }
        } else if (c == U'"' || c == U'\'') {
            quote = c;
            started = true;
        } else if (decoded && utf8::is_white_space(c)) {
            if (started) {
                args.push_back(std::move(current));
                // A moved-from string has unspecified content, so it is cleared before the next
                // argument is collected.
                current.clear();
                started = false;
            }
        } else {
            current += raw;
            started = true;
        }
    }
    if (quote != 0) return CoreError::invalid_data("JVM arguments", "unterminated quote");
    // The last argument has no white space after it to push it.
    if (started) args.push_back(std::move(current));
    return args;
}

std::optional<std::uint64_t> memory_mib_from_bytes(std::uint64_t bytes) {
    // Zero bytes counts as an unknown size. The shift rounds down to whole MiB, so 8589934592
    // gives 8192, and a nonzero size below 1 MiB gives 0, not nullopt.
    if (bytes == 0) return std::nullopt;
    return bytes >> 20;
}

std::optional<std::uint64_t> total_memory_mib() {
    return memory_mib_from_bytes(platform::physical_memory_bytes());
}

}  // namespace larkeno
