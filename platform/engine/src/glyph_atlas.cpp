// Finding a face: fontconfig is not used, the font folders are walked
// instead. A file whose name matches the family ("DejaVu Sans" ->
// DejaVuSans.ttf) wins; otherwise every face is opened and its family name
// (alone, or with its style, so "DejaVu Sans Bold" finds the bold face)
// compared, regular styles first. Anything not found falls back to DejaVu Sans.
//
// Packing: glyphs are placed on shelves, tallest first, one pixel apart, into
// the smallest power-of-two square-ish atlas that holds them.

#include "glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace Tarvos_nsp::detail {

namespace {

constexpr const char* kFallbackPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFallbackFamily = "DejaVu Sans";
// Upper bound for pixel_size: buildGlyphAtlas accepts 1..256 and rejects anything else before
// FreeType is started.
constexpr int kMaxPixelSize = 256;

// Windows-1252 bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr uint32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A byte in 0x80..0x9F is looked up in the table, and every other byte is returned as its own code
// point, since Latin-1 matches Unicode there. A 0 result means the byte has no character, and
// buildGlyphAtlas skips it.
uint32_t cp1252ToUnicode(int byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kCp1252High[byte - 0x80];
  return static_cast<uint32_t>(byte);
}

// Keeps only letters and digits, lower-cased, so "DejaVu Sans", "dejavu-sans" and the file stem
// "DejaVuSans" all compare equal as "dejavusans".
std::string normalise(const std::string& s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A null, empty or plain style name counts as regular; "Bold Italic" normalises to "bolditalic"
// and does not.
bool isRegularStyle(const char* style) {
  const std::string s = normalise(style ? style : "");
  return s.empty() || s == "regular" || s == "book" || s == "roman" || s == "normal";
}

// The error_code overloads mean a missing or unreadable folder only ends the walk of that folder
// and nothing throws. Sorting gives a fixed search order, so a family resolves to the same file on
// every run.
std::vector<std::filesystem::path> fontFiles() {
  std::vector<std::string> dirs = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME")) {
    dirs.push_back(std::string(home) + "/.local/share/fonts");
    dirs.push_back(std::string(home) + "/.fonts");
  }
  std::vector<std::filesystem::path> files;
  for (const std::string& dir : dirs) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(dir, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // normalise drops the dot and lower-cases, so ".TTF" compares as "ttf".
      const std::string ext = normalise(it->path().extension().string());
      if ((ext == "ttf" || ext == "otf" || ext == "ttc") && it->is_regular_file(ec)) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct FaceRef {
  std::string path;
  long index = 0;
};

FaceRef searchFace(FT_Library lib, const std::string& want);

// The installed face for `family`, or an empty path. Answers are remembered
// for the process: walking the font folders can take a while on a desktop.
FaceRef findFace(FT_Library lib, const std::string& family) {
  // A family that normalises to nothing (null, "", only punctuation) returns an empty path without
  // any search, so the caller falls back.
  const std::string want = normalise(family);
  if (want.empty()) return {};
  static std::mutex mutex;
  static std::map<std::string, FaceRef> known;
  // The lock is held through the search, so concurrent callers walk the folders once per name. A
  // failed search is cached too, as an empty path, so a missing family is never searched again.
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = known.find(want);
  if (it != known.end()) return it->second;
  return known[want] = searchFace(lib, want);
}

// A file whose stem matches wins outright at face index 0; only when none does is every face of
// every file opened and its names compared.
FaceRef searchFace(FT_Library lib, const std::string& want) {
  const std::vector<std::filesystem::path> files = fontFiles();
  for (const auto& f : files)
    if (normalise(f.stem().string()) == want) return {f.string(), 0};
  FaceRef styled;  // a match of family + style, used when no regular face matches
  for (const auto& f : files) {
    long count = 1;
    // count starts at 1 and takes the file's num_faces after the first open, so every face of a
    // .ttc collection is tried. A file FreeType cannot open ends at its first failing index.
    for (long i = 0; i < count; ++i) {
      FT_Face face = nullptr;
      if (FT_New_Face(lib, f.c_str(), i, &face) != 0) break;
      count = face->num_faces;
      const std::string fam = normalise(face->family_name ? face->family_name : "");
      const std::string style = normalise(face->style_name ? face->style_name : "");
      const bool regular = isRegularStyle(face->style_name);
      FT_Done_Face(face);
      // A regular face of the exact family returns at once. Otherwise the first face matching
      // family plus style ("dejavusans" + "bold"), or the family in any style, is kept and
      // returned only if no regular match turns up.
      if (fam == want && regular) return {f.string(), i};
      if (styled.path.empty() && (fam + style == want || (fam == want))) styled = {f.string(), i};
    }
  }
  return styled;
}

// byte is the glyph's Windows-1252 index into GlyphAtlas::glyphs, which pack uses to store its
// position.
struct Bitmap {
  int byte = 0;
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

// Copies FreeType's bitmap (8-bit grey or 1-bit mono) into tight 8-bit rows.
bool copyBitmap(const FT_Bitmap& src, Bitmap& dst) {
  dst.w = static_cast<int>(src.width);
  dst.h = static_cast<int>(src.rows);
  dst.pixels.assign(static_cast<size_t>(dst.w) * dst.h, 0);
  // A blank glyph such as the space has no pixels and is not an error.
  if (dst.w == 0 || dst.h == 0) return true;
  for (int y = 0; y < dst.h; ++y) {
    // pitch can exceed the width (row padding), so rows are read at pitch but stored tightly at w.
    const uint8_t* row = src.buffer + static_cast<ptrdiff_t>(y) * src.pitch;
    for (int x = 0; x < dst.w; ++x) {
      uint8_t v = 0;
      // Grey levels other than 256 are stretched to 0..255 (with 16 greys, 15 becomes 255). Mono
      // bits are read high bit first, and a set bit gives 255. Any other pixel mode returns false,
      // and the glyph is dropped.
      if (src.pixel_mode == FT_PIXEL_MODE_GRAY)
        v = static_cast<uint8_t>(src.num_grays == 256 ? row[x] : row[x] * 255 / std::max(1, src.num_grays - 1));
      else if (src.pixel_mode == FT_PIXEL_MODE_MONO)
        v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
      else
        return false;
      dst.pixels[static_cast<size_t>(y) * dst.w + x] = v;
    }
  }
  return true;
}

// Rounds a 26.6 fixed-point value up to whole pixels: 640 (10.0) gives 10, 641 gives 11.
int ceil26_6(long v) { return static_cast<int>((v + 63) >> 6); }

// Shelf packing into a width x unbounded area; returns the used height.
int pack(std::vector<Bitmap*>& order, int width, GlyphAtlas& out, bool place) {
  int x = 1, y = 1, shelf = 0;
  for (Bitmap* b : order) {
    if (b->w == 0 || b->h == 0) continue;
    if (x + b->w + 1 > width) {
      x = 1;
      y += shelf + 1;
      shelf = 0;
    }
    if (b->w + 2 > width) return -1;
    if (place) {
      out.glyphs[b->byte].x = x;
      out.glyphs[b->byte].y = y;
    }
    x += b->w + 1;
    shelf = std::max(shelf, b->h);
  }
  return y + shelf + 1;
}

}  // namespace

// `out` is assigned only at the very end, so every failure leaves the caller's atlas untouched.
bool buildGlyphAtlas(const char* family, int pixel_size, GlyphAtlas& out, bool& substituted, std::string& error) {
  substituted = false;
  if (pixel_size <= 0 || pixel_size > kMaxPixelSize) {
    char text[96];
    std::snprintf(text, sizeof text, "buildGlyphAtlas: pixel size %d out of range 1..%d", pixel_size, kMaxPixelSize);
    error = text;
    return false;
  }
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib) != 0) {
    error = "buildGlyphAtlas: FreeType did not start";
    return false;
  }
  const std::string requested = family ? family : "";
  FaceRef ref = findFace(lib, requested);
  if (ref.path.empty()) {
    // The fallback tries the fixed DejaVu path first, then a search for the family by name, so a
    // distribution that keeps it elsewhere still works.
    substituted = true;
    std::error_code ec;
    ref = std::filesystem::exists(kFallbackPath, ec) ? FaceRef{kFallbackPath, 0} : findFace(lib, kFallbackFamily);
  }
  FT_Face face = nullptr;
  if (ref.path.empty() || FT_New_Face(lib, ref.path.c_str(), ref.index, &face) != 0) {
    error = "buildGlyphAtlas: no face for \"" + requested + "\" and no " + kFallbackFamily + " to fall back on";
    FT_Done_FreeType(lib);
    return false;
  }
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
    error = "buildGlyphAtlas: " + ref.path + " has no size " + std::to_string(pixel_size);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return false;
  }

  GlyphAtlas atlas;
  atlas.face_path = ref.path;
  atlas.family = face->family_name ? face->family_name : kFallbackFamily;
  // A non-regular face reports its style too, e.g. "DejaVu Sans Bold", so the caller sees which
  // face was used.
  if (!isRegularStyle(face->style_name)) atlas.family += std::string(" ") + face->style_name;
  const FT_Size_Metrics& m = face->size->metrics;
  atlas.ascent = ceil26_6(m.ascender);
  atlas.descent = ceil26_6(-m.descender);
  // line_height is never below ascent + descent, even for a font whose height metric is smaller.
  atlas.line_height = std::max(ceil26_6(m.height), atlas.ascent + atlas.descent);

  std::vector<Bitmap> bitmaps;
  bitmaps.reserve(224);
  for (int byte = 32; byte < 256; ++byte) {
    const uint32_t cp = cp1252ToUnicode(byte);
    if (cp == 0) continue;
    // A character the face lacks maps to glyph index 0, the face's missing-glyph shape. A glyph
    // that fails to load keeps an all-zero Glyph.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, cp), FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    Glyph& g = atlas.glyphs[byte];
    // The advance is rounded to the nearest pixel and is kept even for blank glyphs, which then
    // skip the bitmap and packing.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    Bitmap b;
    b.byte = byte;
    if (!copyBitmap(slot->bitmap, b) || b.w == 0 || b.h == 0) continue;
    g.w = b.w;
    g.h = b.h;
    g.bearing_x = slot->bitmap_left;
    g.bearing_y = slot->bitmap_top;
    bitmaps.push_back(std::move(b));
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  std::vector<Bitmap*> order;
  for (Bitmap& b : bitmaps) order.push_back(&b);
  // Sorting tallest first keeps shelves tight; the stable sort keeps byte order among equal
  // heights, so the layout is the same on every run.
  std::stable_sort(order.begin(), order.end(), [](const Bitmap* a, const Bitmap* b) { return a->h > b->h; });
  int width = 64, used = 0;
  // The width doubles from 64 until the packed height fits within it, so the atlas is never taller
  // than wide. The build gives up once 8192 pixels are not enough.
  for (;; width *= 2) {
    used = pack(order, width, atlas, false);
    if (used > 0 && used <= width) break;
    if (width >= 8192) {
      error = "buildGlyphAtlas: glyphs do not fit an 8192-pixel atlas";
      return false;
    }
  }
  pack(order, width, atlas, true);
  // The height is the used height rounded up to a power of two, e.g. 90 becomes 128.
  int height = 1;
  while (height < used) height *= 2;
  atlas.width = width;
  atlas.height = height;
  atlas.alpha.assign(static_cast<size_t>(width) * height, 0);
  // Rows are copied to the positions the placing pack wrote; areas outside glyphs stay at coverage
  // 0.
  for (const Bitmap& b : bitmaps) {
    const Glyph& g = atlas.glyphs[b.byte];
    for (int y = 0; y < b.h; ++y)
      std::copy_n(&b.pixels[static_cast<size_t>(y) * b.w], b.w, &atlas.alpha[static_cast<size_t>(g.y + y) * width + g.x]);
  }
  out = std::move(atlas);
  return true;
}

}  // namespace Tarvos_nsp::detail
