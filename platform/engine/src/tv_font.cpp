/*
 * Text holder for a font atlas: formatted text goes into a fixed buffer, while width measurement
 * and atlas release go through the renderer only when an atlas is set.
 */
#include "engine/tv_font.h"

#include <cstdio>

#include "engine/tv_renderer.h"

namespace Tarvos_nsp {

tvFont::tvFont() = default;

tvFont::~tvFont() {
  if (atlas) tvRenderer::getInstance()->releaseFont(this);
}

void tvFont::setText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  setTextV(format, args);
  va_end(args);
}

void tvFont::setTextV(const char* format, va_list args) {
  if (!format) {
    text_[0] = 0;
    return;
  }
  std::vsnprintf(text_, sizeof(text_), format, args);
}

int tvFont::getTextWidth() const {
  return atlas ? tvRenderer::getInstance()->measureText(this) : 0;
}

}  // namespace Tarvos_nsp
