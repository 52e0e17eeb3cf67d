/*
 * Checks how asset paths resolve to bytes and that icon rasters draw the same picture at different
 * sizes. The path tests mostly load through must_load, which records a test failure and returns an
 * empty array when there is nothing to give, so a caller that indexes the bytes must check them
 * first. The social icon list is the expected value for the listing tests and the input of the SVG
 * shape test. The raster tests reduce each image to a Coverage and compare it with that of the 24
 * px image.
 */
#include "assets.h"

#include <QImage>
#include <algorithm>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace larkeno::app {
namespace {

// Kept in byte order: Listing compares it element by element with Assets::list, and
// SocialIconShape pairs each entry with a title by index.
const QStringList social_icons = {
    "icons/social/discord.svg", "icons/social/instagram.svg", "icons/social/tiktok.svg",
    "icons/social/twitch.svg",  "icons/social/x.svg",         "icons/social/youtube.svg",
};

// Unwraps both layers of a load, the Result and the optional inside it. It uses ADD_FAILURE
// because the ASSERT macros return without a value and so cannot be used in a function that
// returns one.
QByteArray must_load(const QString& path) {
    auto loaded = Assets::load(path);
    if (!loaded.ok()) {
        ADD_FAILURE() << path.toStdString() << ": " << loaded.error().message();
        return {};
    }
    if (!loaded->has_value()) {
        ADD_FAILURE() << path.toStdString() << ": nothing";
        return {};
    }
    return **loaded;
}

TEST(Assets, BackslashesLoadTheSameBytes) {
    const QByteArray slashed = must_load("icons/social/x.svg");
    // Two empty arrays would compare equal below and show nothing about the separators.
    ASSERT_FALSE(slashed.isEmpty());
    EXPECT_EQ(must_load("icons\\social\\x.svg"), slashed);
    // The kit's icons follow the same rule.
    EXPECT_EQ(must_load("icons\\globe.svg"), must_load("icons/globe.svg"));
}

TEST(Assets, EmbeddedBytesAreServedInPlace) {
    auto first = Assets::load("images/logo.png");
    auto second = Assets::load("images/logo.png");
    ASSERT_TRUE(first.ok() && first->has_value());
    ASSERT_TRUE(second.ok() && second->has_value());
    // Compares the two addresses, not the contents: they are equal only if both loads point at the
    // same memory. constData is used because it never detaches, whereas data() could make a copy.
    EXPECT_EQ((*first)->constData(), (*second)->constData());
}

TEST(Assets, UnknownPathsFailNamingThePathAsGiven) {
    // Near misses of real paths: wrong case, a bare folder, a leading slash, a "." segment, a
    // trailing space. The backslash entry shows that the message repeats the path before any
    // conversion.
    for (const QString path : {"icons/social/X.svg", "icons\\social\\X.svg", "images/logo.PNG", "icons/social",
                               "icons/", "/icons/globe.svg", "icons/./globe.svg", "icons/social/x.svg "}) {
        auto loaded = Assets::load(path);
        ASSERT_FALSE(loaded.ok()) << path.toStdString();
        EXPECT_EQ(loaded.error().message(), "could not find asset at path \"" + path.toStdString() + "\"");
    }
}

TEST(Assets, EmptyPathGivesNothing) {
    // The empty path is a success without a value, which callers can tell apart from the error for
    // an unknown path.
    auto loaded = Assets::load("");
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(loaded->has_value());
}

TEST(Assets, KitIconsBehindTheEmbeddedFiles) {
    for (const char* name : {"globe", "loader", "settings", "circle-check", "circle-alert", "folder-open"}) {
        const QString path = QStringLiteral("icons/%1.svg").arg(name);
        EXPECT_TRUE(kit_icons::load(path).has_value()) << name;
        // Loaded through Assets, not kit_icons, so this also covers the fall-through from the
        // embedded files to the kit.
        QXmlStreamReader xml(must_load(path));
        ASSERT_TRUE(xml.readNextStartElement()) << name;
        EXPECT_EQ(xml.name(), u"svg") << name;
    }
    // The social icons are the launcher's own, not the kit's.
    EXPECT_FALSE(kit_icons::load("icons/social/x.svg").has_value());
}

TEST(Assets, Listing) {
    // "logo-name.png" comes first because '-' (0x2D) sorts before '.' (0x2E).
    EXPECT_EQ(Assets::list("images/"), QStringList({"images/logo-name.png", "images/logo.png"}));
    EXPECT_EQ(Assets::list("icons/social/"), social_icons);
    // The prefix is matched as plain text and need not end at a folder boundary.
    EXPECT_EQ(Assets::list("images/logo"), QStringList({"images/logo-name.png", "images/logo.png"}));
    EXPECT_TRUE(Assets::list("nothing/").isEmpty());
    // No backslash conversion for a prefix.
    EXPECT_TRUE(Assets::list("icons\\").isEmpty());

    const QStringList icons = Assets::list("icons/");
    ASSERT_GT(icons.size(), social_icons.size());
    EXPECT_EQ(icons.mid(0, social_icons.size()), social_icons);
    EXPECT_EQ(icons.mid(social_icons.size()), kit_icons::paths());
    EXPECT_TRUE(kit_icons::paths().contains("icons/globe.svg"));

    const QStringList all = Assets::list("");
    // 8 is the six social icons plus the two logos; adding an embedded file changes this count and
    // the list below.
    EXPECT_EQ(all.size(), 8 + kit_icons::paths().size());
    EXPECT_EQ(all.mid(0, 8), social_icons + QStringList({"images/logo-name.png", "images/logo.png"}));
}

TEST(Assets, EveryListedPathLoads) {
    for (const QString& path : Assets::list("")) {
        EXPECT_FALSE(must_load(path).isEmpty()) << path.toStdString();
    }
}

// The icons every view names resolve.
TEST(Assets, IconsTheViewsUse) {
    for (const char* name :
         {"circle-check", "circle-alert", "triangle-alert", "folder-open", "globe", "loader", "settings", "log-out",
          "user", "house", "play", "x", "copy", "external-link", "refresh-cw", "download", "upload", "trash", "file",
          "shirt", "info", "chevron-right", "square-arrow-out-up-right", "shield-check", "image-off"}) {
        EXPECT_TRUE(kit_icons::load(QStringLiteral("icons/%1.svg").arg(name)).has_value()) << name;
    }
}

TEST(Assets, Logos) {
    const struct {
        const char* path;
        QSize size;
    } cases[] = {{"images/logo.png", {320, 320}}, {"images/logo-name.png", {720, 240}}};
    for (const auto& c : cases) {
        const QByteArray bytes = must_load(c.path);
        // Stops here on a failed load, since at(24) on an empty array would be out of range.
        ASSERT_TRUE(bytes.startsWith("\x89PNG\r\n\x1a\n")) << c.path;
        // IHDR: bit depth 8, colour type 6 (RGBA).
        EXPECT_EQ(bytes.at(24), 8) << c.path;
        // Offsets follow the PNG layout: 8 bytes of signature, 4 of chunk length, 4 of chunk type,
        // 4 of width and 4 of height put the bit depth at byte 24 and the colour type at 25.
        EXPECT_EQ(bytes.at(25), 6) << c.path;
        const QImage image = QImage::fromData(bytes, "PNG");
        EXPECT_EQ(image.size(), c.size) << c.path;
        EXPECT_TRUE(image.hasAlphaChannel()) << c.path;
    }
}

// Each social icon: role="img", the 24 × 24 view box, one title with the
// network's name and one path without a fill of its own.
TEST(Assets, SocialIconShape) {
    // Same order as social_icons, as both are read with the index i.
    const QStringList titles = {"Discord", "Instagram", "TikTok", "Twitch", "X", "YouTube"};
    for (qsizetype i = 0; i < social_icons.size(); ++i) {
        const QByteArray svg = must_load(social_icons[i]);
        QXmlStreamReader xml(svg);
        int paths = 0;
        QStringList seen_titles;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto attrs = xml.attributes();
            if (xml.name() == u"svg") {
                EXPECT_EQ(xml.namespaceUri(), u"http://www.w3.org/2000/svg");
                EXPECT_EQ(attrs.value("role"), u"img");
                EXPECT_EQ(attrs.value("viewBox"), u"0 0 24 24");
            } else if (xml.name() == u"title") {
                // Reads up to the closing tag, so the loop goes on after the title. A child
                // element inside it would set the reader's error, which is checked after the loop.
                seen_titles.push_back(xml.readElementText());
            } else if (xml.name() == u"path") {
                ++paths;
                EXPECT_FALSE(attrs.hasAttribute("fill")) << social_icons[i].toStdString();
            } else {
                ADD_FAILURE() << "unexpected element " << xml.name().toString().toStdString();
            }
        }
        // atEnd is also true after a parse error, so only this check tells a complete file from a
        // broken one.
        EXPECT_FALSE(xml.hasError()) << social_icons[i].toStdString();
        EXPECT_EQ(paths, 1) << social_icons[i].toStdString();
        EXPECT_EQ(seen_titles, QStringList{titles[i]});
    }
}

// Every icon file, the launcher's and the kit's, has its rasters.
TEST(IconRasters, OnePerIconFile) {
    for (const QString& path : Assets::list("icons/")) {
        // mid(6) drops "icons/" and chopped(4) drops ".svg": "icons/social/x.svg" becomes
        // "social/x".
        const QString name = path.mid(6).chopped(4);  // "icons/<name>.svg"
        EXPECT_NE(IconRasters::find(name), nullptr) << path.toStdString();
    }
    for (const QString name : {"no-such-icon", "", "social", "social/", "Globe", "globe.svg", "icons/globe", "social/X"})
        EXPECT_EQ(IconRasters::find(name), nullptr) << name.toStdString();
}

// The fraction of a side that the icon's covered pixels span, on each axis,
// and the mean coverage of the square.
struct Coverage {
    double width = 0;
    double height = 0;
    // Mean alpha from 0 to 1, counting faint pixels that the width and height leave out.
    double mean = 0;
};

Coverage coverage_of(const QImage& image) {
    // The box starts inside out, so the first covered pixel sets all four edges, and right stays
    // -1 if there is none.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            sum += alpha / 255.0;
            // Faint edge pixels, below about a quarter of full alpha, add to the sum but do not
            // widen the box; otherwise smoothing would make scaled icons look larger.
            if (alpha < 64) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0) return {};
    // Both edges are inclusive, hence the + 1: columns 2 to 21 of a 24 px image give 20 / 24,
    // about 0.83.
    return {double(right - left + 1) / image.width(), double(bottom - top + 1) / image.height(),
            sum / (image.width() * image.height())};
}

// Stored sizes and those in between or beyond (scaled from the nearest larger
// raster, or down from the largest) all draw the whole icon, alike.
TEST(IconRasters, EverySideDrawsTheWholeIcon) {
    for (const char* name : {"circle-check", "social/discord"}) {
        const IconRasters* icon = IconRasters::find(name);
        ASSERT_NE(icon, nullptr) << name;
        const Coverage reference = coverage_of(icon->image(24));
        // Without this, an icon that is blank at every size would match its own blank reference.
        ASSERT_GT(reference.width, 0.7) << name;
        for (int side : {12, 13, 16, 19, 24, 32, 47, 48, 49, 96}) {
            SCOPED_TRACE(testing::Message() << name << " at " << side << " px");
            const QImage image = icon->image(side);
            ASSERT_EQ(image.size(), QSize(side, side));
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
            const Coverage c = coverage_of(image);
            // One pixel at the smallest side is 1 / 12, about 0.083, so 0.1 allows an edge to move
            // by one pixel there.
            EXPECT_NEAR(c.width, reference.width, 0.1);
            EXPECT_NEAR(c.height, reference.height, 0.1);
            // Relative to the reference, because a thin outline has a small mean: 0.2 allows 0.15
            // to 0.25.
            EXPECT_NEAR(c.mean, reference.mean, reference.mean * 0.25);
        }
    }
}

}  // namespace
}  // namespace larkeno::app
