/*
 * Serves images and icons held as Qt resources under relative paths such as "images/logo.png".
 * Assets looks a path up first in a fixed list of the launcher's own files, then in a set of icons
 * found by scanning the resource tree, so only listed paths reach the resource lookup. Separately,
 * IconRasters finds an icon's PNG rasters by name and gives an image at a requested side. The icon
 * set and the raster index are built on first use, after the resources are registered, and stay
 * unchanged from then on.
 */
#include "assets.h"

#include "embedded.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QDirIterator>
#include <QResource>
#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace larkeno::app {
namespace {

// The launcher's own files, sorted in byte order for the binary search.
constexpr std::array<std::string_view, 8> embedded_paths = {
    "icons/social/discord.svg", "icons/social/instagram.svg", "icons/social/tiktok.svg",
    "icons/social/twitch.svg",  "icons/social/x.svg",         "icons/social/youtube.svg",
    "images/logo-name.png",     "images/logo.png",
};
// A path added out of order fails the build here instead of being missed by the search at run
// time.
static_assert(std::is_sorted(embedded_paths.begin(), embedded_paths.end()));

std::string with_slashes(const QString& path) {
    std::string out = path.toStdString();
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool sorted_contains(const auto& sorted, std::string_view key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

// The bytes of a resource file. Files stored uncompressed (all embedded ones)
// come back as a view of the program image, not a copy.
std::optional<QByteArray> resource_bytes(std::string_view path) {
    register_embedded_resources();
    QResource resource(QStringLiteral(":/") + QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    if (!resource.isValid()) return std::nullopt;
    return resource.uncompressedData();
}

// The two lists run in parallel: paths[i] is the text of keys[i], which Assets::list relies on.
struct IconSet {
    std::vector<std::string> keys;  // byte order
    QStringList paths;              // the same, as texts
};

const IconSet& icon_set() {
    static const IconSet set = [] {
        register_embedded_resources();
        IconSet s;
        // Only files directly under icons/: the social icons below it are the launcher's.
        QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.svg")}, QDir::Files);
        while (it.hasNext()) s.keys.push_back("icons/" + it.next().section('/', -1).toStdString());
        // The iterator promises no order, and the sort has to come before paths is filled or the
        // two lists would disagree.
        std::sort(s.keys.begin(), s.keys.end());
        for (const auto& key : s.keys) s.paths.push_back(QString::fromStdString(key));
        return s;
    }();
    return set;
}

}  // namespace

namespace kit_icons {

std::optional<QByteArray> load(const QString& path) {
    const std::string key = with_slashes(path);
    if (!sorted_contains(icon_set().keys, key)) return std::nullopt;
    return resource_bytes(key);
}

const QStringList& paths() { return icon_set().paths; }

}  // namespace kit_icons

// Every icon's rasters, indexed once: ":/icon-rasters/<name>/<side>.png".
struct IconRasterIndex {
    std::map<QString, IconRasters> icons;

    IconRasterIndex() {
        register_embedded_resources();
        const QString root = QStringLiteral(":/icon-rasters/");
        QDirIterator it(root, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // For ":/icon-rasters/a/b/32.png" the name is "a/b" and the side, with ".png" cut off,
            // is 32.
            const QString name = file.mid(root.size()).section('/', 0, -2);
            bool number = false;
            const int side = file.section('/', -1).chopped(4).toInt(&number);
            // Skipping comes before icons[name], which would create an entry with no sides;
            // image() needs at least one.
            if (!number || side <= 0) continue;
            IconRasters& icon = icons[name];
            icon.dir_ = root + name + '/';
            // Inserting at the upper bound keeps the sides ascending for the binary search in
            // image().
            icon.sides_.insert(std::upper_bound(icon.sides_.begin(), icon.sides_.end(), side), side);
        }
    }
};

namespace {

QImage read_png_from(QIODevice& device) {
    QImageReader reader(&device, "png");
    // Only the PNG decoder is tried, whatever the content looks like; a failed read gives a null
    // image.
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

}  // namespace

QImage decode_png(const QByteArray& bytes) {
    QBuffer buffer;
    // QBuffer takes new data only while closed, so this precedes open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return read_png_from(buffer);
}

QImage read_png(const QString& resource) {
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    return read_png_from(file);
}

const IconRasters* IconRasters::find(const QString& name) {
    static const IconRasterIndex index;
    const auto it = index.icons.find(name);
    return it == index.icons.end() ? nullptr : &it->second;
}

// Takes the smallest raster at least as large as asked, or else the largest there is. With sides
// 16, 32 and 64, asking for 24 shrinks the 32 and asking for 100 enlarges the 64. The conversion
// precedes the early return, so an exact match comes out premultiplied too.
QImage IconRasters::image(int side) const {
    const auto larger = std::lower_bound(sides_.begin(), sides_.end(), side);
    const int source = larger == sides_.end() ? sides_.back() : *larger;
    QImage image = read_png(dir_ + QString::number(source) + QStringLiteral(".png"));
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (source == side) return image;
    return image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

Result<std::optional<QByteArray>> Assets::load(const QString& path) {
    const std::string key = with_slashes(path);
    if (sorted_contains(embedded_paths, key)) {
        // A listed path whose resource is not found falls through to the error at the end.
        if (auto bytes = resource_bytes(key)) return std::optional<QByteArray>(std::move(*bytes));
    }
    // An empty path is no error: it succeeds with no bytes, unlike an unknown path.
    if (key.empty()) return std::optional<QByteArray>();
    if (auto bytes = kit_icons::load(path)) return std::optional<QByteArray>(std::move(*bytes));
    return CoreError::other("could not find asset at path \"" + path.toStdString() + "\"");
}

// The launcher's files come first, then the icons, each group in byte order but not the whole. The
// prefix is plain text, not a directory: "images/logo" matches both logo files, and an empty one
// matches everything.
QStringList Assets::list(const QString& prefix) {
    const std::string start = prefix.toStdString();
    QStringList out;
    for (std::string_view path : embedded_paths) {
        if (path.starts_with(start)) out.push_back(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
    }
    const IconSet& set = icon_set();
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
        if (set.keys[i].starts_with(start)) out.push_back(set.paths[static_cast<qsizetype>(i)]);
    }
    return out;
}

}  // namespace larkeno::app
