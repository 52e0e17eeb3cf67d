/*
 * Reads the Java service's JSON answer into records: parse_adoptium_assets asks for a list of
 * assets, and each asset's reader pulls in its binary, which in turn pulls in the package with the
 * download's details.
 */
#include "java_records.h"

namespace larkeno::json {

java::AdoptiumPackage Reader<java::AdoptiumPackage>::read(const Value& v) {
    java::AdoptiumPackage p;
    // The number matches the count of required calls below, as in the other readers here.
    Record r(v, "AdoptiumPackage", 4);
    r.required("name", p.name);
    r.required("link", p.link);
    r.required("checksum", p.checksum);
    r.required("size", p.size);
    r.finish();
    return p;
}

java::AdoptiumBinary Reader<java::AdoptiumBinary>::read(const Value& v) {
    java::AdoptiumBinary b;
    Record r(v, "AdoptiumBinary", 1);
    r.required("package", b.package);
    r.finish();
    return b;
}

java::AdoptiumAsset Reader<java::AdoptiumAsset>::read(const Value& v) {
    java::AdoptiumAsset a;
    Record r(v, "AdoptiumAsset", 2);
    r.required("binary", a.binary);
    r.required("release_name", a.release_name);
    r.finish();
    return a;
}

}  // namespace larkeno::json

namespace larkeno::java {

Result<std::vector<AdoptiumAsset>> parse_adoptium_assets(std::string_view bytes, std::string_view what) {
    return json::read<std::vector<AdoptiumAsset>>(bytes, what);
}

}  // namespace larkeno::java
