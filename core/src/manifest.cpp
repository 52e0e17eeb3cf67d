/*
 * Turns JSON values into the manifest types. parse_manifest starts the read, and the readers take
 * their fields through a Record, which accepts an object or an array.
 */
#include "manifest.h"

namespace larkeno::json {

sync::FilePolicy Reader<sync::FilePolicy>::read(const Value& v) {
    // The cast relies on the names standing in the enumerators' order: strict is 0, editable is 1.
    return static_cast<sync::FilePolicy>(read_enum(v, "FilePolicy", {"strict", "editable"}));
}

sync::ManifestFile Reader<sync::ManifestFile>::read(const Value& v) {
    sync::ManifestFile f;
    // The 5 matches the fields below, whose order is also the array form's order.
    Record r(v, "ManifestFile", 5);
    r.required("path", f.path);
    r.required("url", f.url);
    r.required("sha256", f.sha256);
    r.required("size", f.size);
    r.defaulted("policy", f.policy);
    r.finish();
    return f;
}

sync::Manifest Reader<sync::Manifest>::read(const Value& v) {
    sync::Manifest m;
    Record r(v, "Manifest", 4);
    r.required("formatVersion", m.format_version);
    r.optional("version", m.version);
    r.defaulted("managedDirectories", m.managed_directories);
    r.defaulted("files", m.files);
    r.finish();
    return m;
}

}  // namespace larkeno::json

namespace larkeno::sync {

Result<Manifest> parse_manifest(std::string_view bytes, std::string_view what) {
    return json::read<Manifest>(bytes, what);
}

}  // namespace larkeno::sync
