#pragma once
// Overlay text. The program constructs a tvFont in place, writes its plain
// fields (name, size, position, colour) and its text, and the renderer
// builds it (rasterises a glyph atlas) and draws it.

#include <cstdarg>

namespace Tarvos_nsp {

/// A line of overlay text.
class tvFont {
public:
  /// A font named "Verdana", 12 pixels, white, at (0, 0), with no text.
  tvFont();
  ~tvFont();
  tvFont(const tvFont&) = delete;
  tvFont& operator=(const tvFont&) = delete;

  char name[128] = "Verdana";    ///< face name; a face that is not installed is replaced by DejaVu Sans
  int size = 12;                 ///< pixels per em
  int x = 0;                     ///< left edge, pixels from the left of the drawing area
  int y = 0;                     ///< top edge of the line, pixels from the top
  float color[4] = {1, 1, 1, 1}; ///< r, g, b, a

  /// Formats the text printf-style into the font's 1024-byte buffer (longer text is cut).
  void setText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  /// As setText with a va_list.
  void setTextV(const char* format, va_list args);
  const char* getText() const { return text_; }
  /// Width in pixels of the current text once built; 0 before.
  int getTextWidth() const;

  /// Internal: the renderer's glyph data for this font (null until built).
  void* atlas = nullptr;

private:
  char text_[1024] = {};
};

}  // namespace Tarvos_nsp
