/*
 * Tests buildGlyphAtlas, which turns a font family and pixel size into one alpha-only atlas plus a
 * Glyph record for each byte value up to 255, giving the glyph's rectangle in the atlas, its
 * bearing and its advance. The tests check that unknown families fall back to DejaVu Sans. They
 * also check that the rectangles lie inside a power-of-two atlas without overlapping, that bytes
 * follow Windows-1252, and that the size scales the glyphs while out-of-range sizes fail. Two
 * helpers read a glyph's pixels straight out of alpha through its rectangle.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/engine/src/glyph_atlas.h"

using namespace Tarvos_nsp::detail;

namespace {

// Coverage summed over a glyph's rectangle.
long ink(const GlyphAtlas& a, int byte) {
  // alpha holds one byte per atlas pixel in rows of a.width, so the glyph's pixel (x, y) sits at
  // (g.y + y) * width + g.x + x; a glyph with w or h of 0 sums to 0.
  const Glyph& g = a.glyphs[byte];
  long sum = 0;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) sum += a.alpha[static_cast<size_t>(g.y + y) * a.width + g.x + x];
  return sum;
}

// Copies the glyph's rectangle row by row, so two glyphs' bitmaps can be compared byte for byte.
std::vector<uint8_t> bitmapOf(const GlyphAtlas& a, int byte) {
  const Glyph& g = a.glyphs[byte];
  std::vector<uint8_t> out;
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x) out.push_back(a.alpha[static_cast<size_t>(g.y + y) * a.width + g.x + x]);
  return out;
}

}  // namespace

TEST(GlyphAtlas, MissingFamilyFallsBackToDejaVuSans) {
  // Each name here, the empty one included, is expected to be absent, and each must still build by
  // substituting DejaVu Sans, whose face file must exist on disk.
  for (const char* family : {"Verdana", "", "No Such Family 123"}) {
    GlyphAtlas atlas;
    bool substituted = false;
    std::string error;
    ASSERT_TRUE(buildGlyphAtlas(family, 12, atlas, substituted, error)) << family << ": " << error;
    EXPECT_TRUE(substituted) << family;
    EXPECT_EQ(atlas.family, "DejaVu Sans") << family;
    EXPECT_TRUE(std::filesystem::exists(atlas.face_path));
  }
  GlyphAtlas atlas;
  // substituted starts true, so the check below shows the call clears it for an exact match.
  bool substituted = true;
  std::string error;
  ASSERT_TRUE(buildGlyphAtlas("DejaVu Sans", 12, atlas, substituted, error)) << error;
  EXPECT_FALSE(substituted);
  // Building a second family into the same atlas replaces its family name, and the style in the
  // name is kept rather than dropped to the regular face.
  ASSERT_TRUE(buildGlyphAtlas("DejaVu Sans Bold", 12, atlas, substituted, error)) << error;
  EXPECT_FALSE(substituted);
  EXPECT_EQ(atlas.family, "DejaVu Sans Bold");
}

TEST(GlyphAtlas, GlyphsArePlacedApartInsideTheAtlas) {
  GlyphAtlas atlas;
  bool substituted = false;
  std::string error;
  ASSERT_TRUE(buildGlyphAtlas("Verdana", 12, atlas, substituted, error)) << error;
  ASSERT_GT(atlas.width, 0);
  ASSERT_EQ(atlas.alpha.size(), size_t(atlas.width) * atlas.height);
  // x & (x - 1) is 0 only when x has at most one bit set; width is known to be positive, so it is
  // a power of two, and height passes the same test.
  EXPECT_EQ(atlas.width & (atlas.width - 1), 0);
  EXPECT_EQ(atlas.height & (atlas.height - 1), 0);
  EXPECT_GT(atlas.ascent, 0);
  EXPECT_GT(atlas.descent, 0);
  EXPECT_GE(atlas.line_height, atlas.ascent + atlas.descent);
  // Control bytes 0 to 31 are left out: advance plus width must be 0 for each of them.
  for (int c = 0; c < 32; ++c) EXPECT_EQ(atlas.glyphs[c].advance + atlas.glyphs[c].w, 0) << c;
  // Space moves the pen but has no bitmap, which is why the placement loop starts at 33.
  EXPECT_GT(atlas.glyphs[' '].advance, 0);
  EXPECT_EQ(atlas.glyphs[' '].w, 0);
  std::vector<int> placed;
  // Each glyph with ink must lie inside the atlas and keep apart from every glyph placed before
  // it, so every pair is checked once; empty glyphs take no room and are skipped.
  for (int c = 33; c < 256; ++c) {
    const Glyph& g = atlas.glyphs[c];
    if (g.w == 0) continue;
    ASSERT_GE(g.x, 0);
    ASSERT_GE(g.y, 0);
    ASSERT_LE(g.x + g.w, atlas.width) << c;
    ASSERT_LE(g.y + g.h, atlas.height) << c;
    for (int o : placed) {
      const Glyph& h = atlas.glyphs[o];
      // Two rectangles are apart when one ends at or before the other begins on either axis, so
      // touching edges count as apart.
      const bool apart = g.x + g.w <= h.x || h.x + h.w <= g.x || g.y + g.h <= h.y || h.y + h.h <= g.y;
      ASSERT_TRUE(apart) << c << " overlaps " << o;
    }
    placed.push_back(c);
  }
  // More than 180 of the 223 bytes from 33 to 255 must have ink, so the upper range is covered as
  // well.
  EXPECT_GT(placed.size(), 180u);
  // Letters sit on the baseline: 'x' reaches up to about half the ascent and not below; 'g' descends.
  EXPECT_GT(atlas.glyphs['x'].bearing_y, 0);
  // bearing_y is the top above the baseline and bearing_y - h the bottom, so 'x' must end at or
  // below 0, and for 'g' an h larger than bearing_y puts the bottom below 0.
  EXPECT_LE(atlas.glyphs['x'].bearing_y - atlas.glyphs['x'].h, 0);
  EXPECT_GT(atlas.glyphs['g'].h, atlas.glyphs['g'].bearing_y);
  EXPECT_GT(ink(atlas, 'A'), 0);
  // Advances differ from glyph to glyph: 'W' must move the pen further than 'i'.
  EXPECT_GT(atlas.glyphs['W'].advance, atlas.glyphs['i'].advance);
}

TEST(GlyphAtlas, Windows1252BytesMapToTheirCharacters) {
  GlyphAtlas atlas;
  bool substituted = false;
  std::string error;
  ASSERT_TRUE(buildGlyphAtlas("DejaVu Sans", 16, atlas, substituted, error)) << error;
  // Degree sign, euro, curly quotes and the Latin-1 letters all have ink.
  for (int byte : {0xB0, 0x80, 0x93, 0x94, 0x99, 0xE9, 0xFF}) EXPECT_GT(ink(atlas, byte), 0) << std::hex << byte;
  // 0x80 is the euro sign, not U+0080 or the currency sign at 0xA4.
  EXPECT_NE(bitmapOf(atlas, 0x80), bitmapOf(atlas, 0xA4));
  // The degree sign is a small ring high above the baseline.
  const Glyph& deg = atlas.glyphs[0xB0];
  // The ring's bottom, bearing_y - h, must sit more than a quarter of the ascent above the
  // baseline; with an ascent of 15 that means more than 3 pixels, by integer division.
  EXPECT_GT(deg.bearing_y - deg.h, atlas.ascent / 4);
  // Undefined bytes stay empty.
  for (int byte : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(atlas.glyphs[byte].w + atlas.glyphs[byte].advance, 0);
}

TEST(GlyphAtlas, SizeScalesAndBadSizesFail) {
  GlyphAtlas small, large;
  bool substituted = false;
  std::string error;
  ASSERT_TRUE(buildGlyphAtlas("DejaVu Sans", 10, small, substituted, error));
  ASSERT_TRUE(buildGlyphAtlas("DejaVu Sans", 40, large, substituted, error));
  // A size four times larger must give more than three times the advance and height, which leaves
  // room for rounding in the glyph metrics.
  EXPECT_GT(large.glyphs['M'].advance, 3 * small.glyphs['M'].advance);
  EXPECT_GT(large.glyphs['M'].h, 3 * small.glyphs['M'].h);
  // Zero, negative and oversized requests must fail, and each error text must name
  // buildGlyphAtlas.
  for (int size : {0, -3, 100000}) {
    GlyphAtlas atlas;
    EXPECT_FALSE(buildGlyphAtlas("DejaVu Sans", size, atlas, substituted, error)) << size;
    EXPECT_NE(error.find("buildGlyphAtlas"), std::string::npos);
  }
}
