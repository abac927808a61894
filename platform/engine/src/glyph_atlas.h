#pragma once
// Text rasterised once per font into one alpha texture: FreeType renders the
// 224 printable Windows-1252 characters (bytes 32..255, so 0xB0 is the
// degree sign) into an atlas the renderer draws quads from.

#include <cstdint>
#include <string>
#include <vector>

namespace Tarvos_nsp::detail {

/// One character's place in the atlas and its metrics, pixels.
struct Glyph {
  int x = 0, y = 0, w = 0, h = 0;   ///< rectangle in the atlas, y from the top
  int bearing_x = 0, bearing_y = 0; ///< pen to the bitmap's left edge / top edge (up is positive)
  int advance = 0;                  ///< pen advance
};

struct GlyphAtlas {
  int width = 0, height = 0;     ///< atlas size, pixels
  std::vector<uint8_t> alpha;    ///< width * height coverage, top row first
  Glyph glyphs[256];             ///< by Windows-1252 byte; bytes < 32 are empty
  int ascent = 0, descent = 0, line_height = 0;
  std::string face_path;         ///< font file used
  std::string family;            ///< family actually used
};

/// Rasterises `family` at `pixel_size` (pixels per em). A family that is not
/// installed ("Verdana" on Linux) falls back to DejaVu Sans; `substituted`
/// tells the caller so it can log it. False when no face can be opened.
bool buildGlyphAtlas(const char* family, int pixel_size, GlyphAtlas& out, bool& substituted, std::string& error);

}  // namespace Tarvos_nsp::detail
