// make_data --out DIR [--resources DIR2] [--png DIR3] [--icons DIR4]
//
// Generates the program's run-time textures into DIR and its two embedded
// logo images into DIR2 (default: DIR), deterministically: every random
// number comes from an integer hash of a fixed seed, so the same build makes
// the same bytes. --png also writes a PNG of every picture for viewing.
// --icons writes the desktop icon as DIR4/hicolor/NxN/apps/swirlbench.png
// in the sizes menus and launchers ask for.
//
// Textures that the ground and the box repeat are periodic (noise lattices and
// stone cells wrap around), so the tiling shows no seams. Normal maps are
// tangent space, green pointing to the top of the picture, from the same
// height field as their diffuse map. cement.dds is DXT1 with its full mip
// chain, compressed by the small block encoder below.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tv_png.h"
#include "platform/engine/src/glyph_atlas.h"
#include "platform/engine/src/image_codec_write.h"

namespace {

using Tarvos_nsp::detail::GlyphAtlas;

// ----------------------------------------------------------- randomness ----

uint32_t hash3(int x, int y, uint32_t seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float unit(int x, int y, uint32_t seed) { return static_cast<float>(hash3(x, y, seed) >> 8) / 16777216.0f; }

int wrap(int v, int period) { return ((v % period) + period) % period; }

// Value noise on a lattice of `period` cells, periodic over [0, period).
float valueNoise(float x, float y, int period, uint32_t seed) {
  const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
  float fx = x - x0, fy = y - y0;
  fx = fx * fx * fx * (fx * (fx * 6 - 15) + 10);
  fy = fy * fy * fy * (fy * (fy * 6 - 15) + 10);
  const int xa = wrap(x0, period), xb = wrap(x0 + 1, period), ya = wrap(y0, period), yb = wrap(y0 + 1, period);
  const float a = unit(xa, ya, seed), b = unit(xb, ya, seed), c = unit(xa, yb, seed), d = unit(xb, yb, seed);
  return (a + (b - a) * fx) * (1 - fy) + (c + (d - c) * fx) * fy;
}

// Fractal sum over octaves, about 0..1, periodic over u, v in [0, 1).
float fbm(float u, float v, int base_period, int octaves, uint32_t seed, float gain = 0.5f) {
  float sum = 0, amp = 0.5f, norm = 0;
  int period = base_period;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * valueNoise(u * period, v * period, period, seed + 101u * o);
    norm += amp;
    amp *= gain;
    period *= 2;
  }
  return sum / norm;
}

float smoothstep(float e0, float e1, float x) {
  const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// ------------------------------------------------------------- pictures ----

struct Picture {
  int w = 0, h = 0;
  std::vector<float> rgb;  // 0..255
  Picture(int width, int height) : w(width), h(height), rgb(static_cast<size_t>(width) * height * 3, 0.0f) {}
  float* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out(rgb.size());
    for (size_t i = 0; i < rgb.size(); ++i) out[i] = static_cast<uint8_t>(std::clamp(std::lround(rgb[i]), 0L, 255L));
    return out;
  }
};

using Height = std::vector<float>;

Picture normalMap(const Height& h, int w, int hh, float strength) {
  Picture p(w, hh);
  for (int y = 0; y < hh; ++y)
    for (int x = 0; x < w; ++x) {
      auto H = [&](int xx, int yy) { return h[static_cast<size_t>(wrap(yy, hh)) * w + wrap(xx, w)]; };
      const float dx = (H(x + 1, y) - H(x - 1, y)) * 0.5f, dy = (H(x, y + 1) - H(x, y - 1)) * 0.5f;
      float nx = -strength * dx, ny = strength * dy, nz = 1.0f;
      const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= len, ny /= len, nz /= len;
      float* o = p.at(x, y);
      o[0] = (nx * 0.5f + 0.5f) * 255;
      o[1] = (ny * 0.5f + 0.5f) * 255;
      o[2] = (nz * 0.5f + 0.5f) * 255;
    }
  return p;
}

// ---------------------------------------------------------------- cement ----

// Air holes of the cast surface: at most one round pit per 16-pixel cell,
// 0..1 deep, wrapping around the picture's edges.
float pitDepth(int x, int y, int size) {
  constexpr int kCell = 16;
  const int cells = size / kCell, cx = x / kCell, cy = y / kCell;
  float depth = 0;
  for (int j = cy - 1; j <= cy + 1; ++j)
    for (int i = cx - 1; i <= cx + 1; ++i) {
      const int wi = wrap(i, cells), wj = wrap(j, cells);
      if (unit(wi, wj, 71u) > 0.45f) continue;
      const float px = (i + unit(wi, wj, 72u)) * kCell, py = (j + unit(wi, wj, 73u)) * kCell;
      const float r = 0.8f + 3.2f * unit(wi, wj, 74u) * unit(wi, wj, 75u);
      const float d = std::hypot(x + 0.5f - px, y + 0.5f - py);
      depth = std::max(depth, 1.0f - smoothstep(r - 0.7f, r + 0.7f, d));
    }
  return depth;
}

void makeCement(int size, Picture& diffuse, Height& height) {
  height.assign(static_cast<size_t>(size) * size, 0);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
      const float blotch = fbm(u, v, 4, 4, 11u);          // large cloudy patches
      const float grain = fbm(u, v, 64, 3, 23u, 0.6f);     // sand grain
      const float speck = unit(x, y, 37u);                 // single-pixel speckle
      float hgt = 0.55f * fbm(u, v, 16, 5, 5u) + 0.35f * grain + 0.1f * speck;
      const float hole = pitDepth(x, y, size);
      hgt -= 0.6f * hole;
      height[static_cast<size_t>(y) * size + x] = hgt;
      float grey = 142 + 40 * (blotch - 0.5f) + 36 * (grain - 0.5f) + 14 * (speck - 0.5f) - 45 * hole;
      float* o = diffuse.at(x, y);
      o[0] = grey + 3;
      o[1] = grey + 1;
      o[2] = grey - 3;
    }
}

// ---------------------------------------------------------------- stones ----

// Periodic jittered cells; the stone under a point and its distance to the
// nearest cell edge (true distance to the bisector lines), in cell units.
struct StoneHit {
  int cell_x = 0, cell_y = 0;
  float edge = 0;
};

StoneHit nearestStone(float px, float py, int cells, uint32_t seed) {
  const int cx = static_cast<int>(std::floor(px)), cy = static_cast<int>(std::floor(py));
  auto centre = [&](int i, int j, float& x, float& y) {
    const int wi = wrap(i, cells), wj = wrap(j, cells);
    x = i + 0.15f + 0.7f * unit(wi, wj, seed);
    y = j + 0.15f + 0.7f * unit(wi, wj, seed + 1);
  };
  float best = 1e9f, bx = 0, by = 0;
  int bi = 0, bj = 0;
  for (int j = cy - 2; j <= cy + 2; ++j)
    for (int i = cx - 2; i <= cx + 2; ++i) {
      float x, y;
      centre(i, j, x, y);
      const float d = (x - px) * (x - px) + (y - py) * (y - py);
      if (d < best) best = d, bx = x, by = y, bi = i, bj = j;
    }
  float edge = 1e9f;
  for (int j = bj - 2; j <= bj + 2; ++j)
    for (int i = bi - 2; i <= bi + 2; ++i) {
      if (i == bi && j == bj) continue;
      float x, y;
      centre(i, j, x, y);
      const float nx = x - bx, ny = y - by, len = std::sqrt(nx * nx + ny * ny);
      const float mx = (x + bx) * 0.5f, my = (y + by) * 0.5f;
      edge = std::min(edge, ((mx - px) * nx + (my - py) * ny) / len);
    }
  return {wrap(bi, cells), wrap(bj, cells), edge};
}

struct StoneStyle {
  int cells;           // stones per side
  float mortar_px;     // half width of the joints
  float round_px;      // width of the rounded rim
  uint32_t seed;
};

void makeStones(int size, const StoneStyle& st, Picture* diffuse, Height& height) {
  static const float palette[][3] = {{172, 156, 128}, {142, 140, 134}, {156, 126, 100},
                                     {116, 112, 106}, {166, 124, 104}, {186, 176, 154}};
  height.assign(static_cast<size_t>(size) * size, 0);
  const float px_per_cell = static_cast<float>(size) / st.cells;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
      // A little domain warping makes the outlines irregular.
      const float wu = u + 0.35f / st.cells * (fbm(u, v, 8, 3, st.seed + 21) - 0.5f);
      const float wv = v + 0.35f / st.cells * (fbm(u, v, 8, 3, st.seed + 23) - 0.5f);
      const StoneHit s = nearestStone(wu * st.cells, wv * st.cells, st.cells, st.seed);
      const float edge_px = s.edge * px_per_cell;
      const float rim = std::clamp((edge_px - st.mortar_px) / st.round_px, 0.0f, 1.0f);
      const float dome = std::sqrt(1 - (1 - rim) * (1 - rim));
      const float rough = fbm(u, v, 32, 3, st.seed + 7);
      const float in_stone = smoothstep(st.mortar_px - 0.7f, st.mortar_px + 0.7f, edge_px);
      const float hgt = in_stone * (0.25f + 0.75f * dome + 0.12f * (rough - 0.5f)) +
                        (1 - in_stone) * 0.08f * fbm(u, v, 64, 2, st.seed + 9);
      height[static_cast<size_t>(y) * size + x] = hgt;
      if (!diffuse) continue;
      const uint32_t id = hash3(s.cell_x, s.cell_y, st.seed + 3);
      const float* base = palette[id % 6];
      const float tone = 0.82f + 0.3f * fbm(u, v, 16, 4, st.seed + 13) + 0.08f * (unit(s.cell_x, s.cell_y, 99) - 0.5f);
      const float shade = 0.62f + 0.38f * dome;
      const float grain = 10 * (unit(x, y, st.seed + 17) - 0.5f);
      const float mortar_tone = 0.85f + 0.3f * fbm(u, v, 64, 2, st.seed + 19);
      float* o = diffuse->at(x, y);
      for (int c = 0; c < 3; ++c) {
        const float stone = base[c] * tone * shade + grain;
        const float joint = (c == 0 ? 84.0f : c == 1 ? 80.0f : 74.0f) * mortar_tone;
        o[c] = in_stone * stone + (1 - in_stone) * joint;
      }
    }
}

// ----------------------------------------------------------------- DXT1 ----

uint16_t to565(const float* c) {
  const int r = std::clamp(static_cast<int>(std::lround(c[0] * 31 / 255)), 0, 31);
  const int g = std::clamp(static_cast<int>(std::lround(c[1] * 63 / 255)), 0, 63);
  const int b = std::clamp(static_cast<int>(std::lround(c[2] * 31 / 255)), 0, 31);
  return static_cast<uint16_t>(r << 11 | g << 5 | b);
}

void from565(uint16_t v, int* c) {
  const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
  c[0] = r << 3 | r >> 2;
  c[1] = g << 2 | g >> 4;
  c[2] = b << 3 | b >> 2;
}

// One 4x4 block: endpoints at the extremes of the colours' principal axis,
// each texel the nearest of the four palette entries.
void encodeDxt1Block(const float texels[16][3], uint8_t out[8]) {
  float mean[3] = {0, 0, 0};
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) mean[c] += texels[i][c] / 16;
  float cov[3][3] = {};
  for (int i = 0; i < 16; ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) cov[a][b] += (texels[i][a] - mean[a]) * (texels[i][b] - mean[b]);
  float axis[3] = {0.577f, 0.577f, 0.577f};
  for (int it = 0; it < 8; ++it) {
    float n[3];
    for (int a = 0; a < 3; ++a) n[a] = cov[a][0] * axis[0] + cov[a][1] * axis[1] + cov[a][2] * axis[2];
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len < 1e-6f) break;
    for (int a = 0; a < 3; ++a) axis[a] = n[a] / len;
  }
  float lo = 1e9f, hi = -1e9f;
  for (int i = 0; i < 16; ++i) {
    const float t = (texels[i][0] - mean[0]) * axis[0] + (texels[i][1] - mean[1]) * axis[1] +
                    (texels[i][2] - mean[2]) * axis[2];
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  float e0[3], e1[3];
  for (int c = 0; c < 3; ++c) {
    e0[c] = mean[c] + axis[c] * hi;
    e1[c] = mean[c] + axis[c] * lo;
  }
  uint16_t c0 = to565(e0), c1 = to565(e1);
  if (c0 < c1) std::swap(c0, c1);
  int pal[4][3];
  from565(c0, pal[0]);
  from565(c1, pal[1]);
  for (int c = 0; c < 3; ++c) {
    pal[2][c] = (2 * pal[0][c] + pal[1][c] + 1) / 3;
    pal[3][c] = (pal[0][c] + 2 * pal[1][c] + 1) / 3;
  }
  uint32_t indices = 0;
  if (c0 != c1) {
    for (int i = 0; i < 16; ++i) {
      int best = 0;
      float best_d = 1e30f;
      for (int k = 0; k < 4; ++k) {
        float d = 0;
        for (int c = 0; c < 3; ++c) d += (texels[i][c] - pal[k][c]) * (texels[i][c] - pal[k][c]);
        if (d < best_d) best_d = d, best = k;
      }
      indices |= static_cast<uint32_t>(best) << (2 * i);
    }
  }
  out[0] = c0 & 0xFF;
  out[1] = c0 >> 8;
  out[2] = c1 & 0xFF;
  out[3] = c1 >> 8;
  for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

std::vector<uint8_t> encodeDxt1(const Picture& p) {
  std::vector<uint8_t> out;
  const int bw = (p.w + 3) / 4, bh = (p.h + 3) / 4;
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      float texels[16][3];
      for (int i = 0; i < 16; ++i) {
        const int x = std::min(bx * 4 + i % 4, p.w - 1), y = std::min(by * 4 + i / 4, p.h - 1);
        std::memcpy(texels[i], &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3], sizeof texels[i]);
      }
      uint8_t block[8];
      encodeDxt1Block(texels, block);
      out.insert(out.end(), block, block + 8);
    }
  return out;
}

Picture halve(const Picture& p) {
  Picture q(std::max(1, p.w / 2), std::max(1, p.h / 2));
  for (int y = 0; y < q.h; ++y)
    for (int x = 0; x < q.w; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        int n = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const int sx = std::min(2 * x + dx, p.w - 1), sy = std::min(2 * y + dy, p.h - 1);
            sum += p.rgb[(static_cast<size_t>(sy) * p.w + sx) * 3 + c];
            ++n;
          }
        q.at(x, y)[c] = sum / n;
      }
  return q;
}

void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> ddsDxt1WithMips(const Picture& top) {
  std::vector<std::vector<uint8_t>> levels;
  Picture level = top;
  for (;;) {
    levels.push_back(encodeDxt1(level));
    if (level.w == 1 && level.h == 1) break;
    level = halve(level);
  }
  std::vector<uint8_t> file(128, 0);
  std::memcpy(file.data(), "DDS ", 4);
  put32(file, 4, 124);
  put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000 | 0x80000);  // caps, height, width, format, mips, linear size
  put32(file, 12, static_cast<uint32_t>(top.h));
  put32(file, 16, static_cast<uint32_t>(top.w));
  put32(file, 20, static_cast<uint32_t>(levels[0].size()));
  put32(file, 28, static_cast<uint32_t>(levels.size()));
  put32(file, 76, 32);
  put32(file, 80, 0x4);  // FourCC
  std::memcpy(&file[84], "DXT1", 4);
  put32(file, 108, 0x1000 | 0x400000 | 0x8);  // texture, mipmap, complex
  for (const auto& l : levels) file.insert(file.end(), l.begin(), l.end());
  return file;
}

// -------------------------------------------------------------- drawing ----

// Anti-aliased coverage of a shape by 4x4 samples per pixel.
template <typename Inside>
float coverage(int x, int y, Inside inside) {
  int n = 0;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) n += inside(x + (i + 0.5f) / 4, y + (j + 0.5f) / 4) ? 1 : 0;
  return n / 16.0f;
}

void blend(float* dst, const float* colour, float alpha) {
  for (int c = 0; c < 3; ++c) dst[c] = dst[c] * (1 - alpha) + colour[c] * alpha;
}

bool loadFont(const char* family, int size, GlyphAtlas& atlas) {
  bool substituted = false;
  std::string error;
  if (!Tarvos_nsp::detail::buildGlyphAtlas(family, size, atlas, substituted, error)) {
    std::fprintf(stderr, "make_data: %s\n", error.c_str());
    return false;
  }
  if (substituted) std::fprintf(stderr, "make_data: font \"%s\" not installed, using %s\n", family, atlas.family.c_str());
  return true;
}

int textWidth(const GlyphAtlas& a, const char* text) {
  int w = 0;
  for (const char* s = text; *s; ++s) w += a.glyphs[static_cast<uint8_t>(*s)].advance;
  return w;
}

// Draws `text` with its baseline at y, coloured per pixel by `paint`.
template <typename Paint>
void drawText(Picture& p, const GlyphAtlas& a, const char* text, int x, int baseline, Paint paint) {
  int pen = x;
  for (const char* s = text; *s; ++s) {
    const auto& g = a.glyphs[static_cast<uint8_t>(*s)];
    for (int gy = 0; gy < g.h; ++gy)
      for (int gx = 0; gx < g.w; ++gx) {
        const int px = pen + g.bearing_x + gx, py = baseline - g.bearing_y + gy;
        if (px < 0 || py < 0 || px >= p.w || py >= p.h) continue;
        const float alpha = a.alpha[static_cast<size_t>(g.y + gy) * a.width + g.x + gx] / 255.0f;
        if (alpha <= 0) continue;
        float colour[3];
        paint(px, py, colour);
        blend(p.at(px, py), colour, alpha);
      }
    pen += g.advance;
  }
}

// A spiral of dots around (cx, cy) out to `reach` pixels, flattened by
// `squash` vertically, bright at its centre and thinning outwards.
void spiral(Picture& p, float cx, float cy, float reach, float squash, float dot_scale) {
  for (int k = 0; k < 900; ++k) {
    const float t = k / 900.0f, angle = t * 4.2f * 3.14159265f;
    const float r = 8 + reach * t, sx = cx + r * std::cos(angle), sy = cy + squash * r * std::sin(angle);
    const float radius = (3.2f - 2.4f * t) * dot_scale, bright = 0.9f - 0.6f * t;
    const float colour[3] = {60 * bright, 150 * bright, 255 * bright};
    for (int y = static_cast<int>(sy - radius - 1); y <= static_cast<int>(sy + radius + 1); ++y)
      for (int x = static_cast<int>(sx - radius - 1); x <= static_cast<int>(sx + radius + 1); ++x) {
        if (x < 0 || y < 0 || x >= p.w || y >= p.h) continue;
        const float a = coverage(x, y, [&](float fx, float fy) {
          return (fx - sx) * (fx - sx) + (fy - sy) * (fy - sy) <= radius * radius;
        });
        float* d = p.at(x, y);
        for (int c = 0; c < 3; ++c) d[c] = std::max(d[c], colour[c] * a);
      }
  }
}

// A title in a bold face fitted to `width` pixels and centred, over a dark
// halo that keeps the letters readable over the dots, fading from white at
// the top, with a tagline under it.
struct TitleStyle {
  int width;                 // of the title, pixels
  int halo;                  // reach of the halo, pixels
  float halo_colour[3];
  float fade_red, fade_green;  // taken off red and green at the letters' foot
  int tagline_size;          // pixels
  int tagline_baseline;      // y
  float tagline_colour[3];
  int centre_x = -1;         // of the title and tagline; -1: the picture's middle
};

bool drawTitle(Picture& p, const char* title, const TitleStyle& st, int (*baselineFor)(int ascent)) {
  GlyphAtlas probe;
  if (!loadFont("DejaVu Sans Bold", 100, probe)) return false;
  GlyphAtlas bold, small;
  if (!loadFont("DejaVu Sans Bold", static_cast<int>(100.0f * st.width / textWidth(probe, title)), bold) ||
      !loadFont("DejaVu Sans", st.tagline_size, small))
    return false;
  const int w = textWidth(bold, title), baseline = baselineFor(bold.ascent);
  const int centre = st.centre_x < 0 ? p.w / 2 : st.centre_x;
  for (int oy = -st.halo; oy <= st.halo; ++oy)
    for (int ox = -st.halo; ox <= st.halo; ++ox)
      drawText(p, bold, title, centre - w / 2 + ox, baseline + oy, [&](int, int, float* c) {
        for (int k = 0; k < 3; ++k) c[k] = st.halo_colour[k];
      });
  const int top = baseline - bold.ascent;
  drawText(p, bold, title, centre - w / 2, baseline, [&](int, int y, float* c) {
    const float t = std::clamp((y - top) / static_cast<float>(bold.ascent), 0.0f, 1.0f);
    c[0] = 255 - st.fade_red * t;
    c[1] = 255 - st.fade_green * t;
    c[2] = 255;
  });
  const char* tagline = "GRAPHICS & FLUID BENCHMARK";
  drawText(p, small, tagline, centre - textWidth(small, tagline) / 2, st.tagline_baseline, [&](int, int, float* c) {
    for (int k = 0; k < 3; ++k) c[k] = st.tagline_colour[k];
  });
  return true;
}

// The benchmark's logo, 512 x 256, on black: the scene blends it by an
// opacity map that makes dark pixels clear. The scene stretches it over a
// 420 x 210 quad centred 150 px from the picture's left and 40 px from its
// bottom, so at every window size its left 60 px and bottom 65 px (texture
// x < 74, y >= 177) lie off-screen: everything is drawn in the part that shows.
bool makeLogo(Picture& p) {
  constexpr int kCentreX = 293, kCentreY = 82;
  spiral(p, kCentreX, kCentreY, 180, 0.42f, 0.9f);
  TitleStyle style{390, 3, {0, 0, 0}, 150, 70, 20, 158, {170, 200, 230}};
  style.centre_x = kCentreX;
  return drawTitle(p, "SwirlBench", style, [](int ascent) { return kCentreY + ascent / 2 - 6; });
}

bool makePhysicsBadge(Picture& p) {
  GlyphAtlas bold, regular;
  if (!loadFont("DejaVu Sans Bold", 40, bold) || !loadFont("DejaVu Sans", 30, regular)) return false;
  const float accent[3] = {40, 190, 220};
  // Rounded panel with a border on a dark ground.
  auto inRoundRect = [](float x, float y, float x0, float y0, float x1, float y1, float r) {
    const float qx = std::max(std::max(x0 + r - x, x - (x1 - r)), 0.0f);
    const float qy = std::max(std::max(y0 + r - y, y - (y1 - r)), 0.0f);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 && qx * qx + qy * qy <= r * r;
  };
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      float* d = p.at(x, y);
      d[0] = 12, d[1] = 14, d[2] = 18;
      const float outer = coverage(x, y, [&](float fx, float fy) { return inRoundRect(fx, fy, 4, 4, 252, 124, 18); });
      const float inner = coverage(x, y, [&](float fx, float fy) { return inRoundRect(fx, fy, 8, 8, 248, 120, 14); });
      blend(d, accent, outer);
      const float t = (y - 8) / 112.0f;
      const float panel[3] = {30 - 14 * t, 38 - 16 * t, 50 - 18 * t};
      blend(d, panel, inner);
    }
  // A water drop: a circle and the cone up to its tip.
  const float dx = 50, dy = 78, dr = 22, tip = dy - 2.3f * dr;
  for (int y = 10; y < 118; ++y)
    for (int x = 10; x < 100; ++x) {
      const float a = coverage(x, y, [&](float fx, float fy) {
        if ((fx - dx) * (fx - dx) + (fy - dy) * (fy - dy) <= dr * dr) return true;
        // The cone from the tip to where its sides touch the circle.
        const float d = dy - tip;
        if (fy < tip || fy > dy - dr * dr / d) return false;
        return std::fabs(fx - dx) <= (fy - tip) * dr / std::sqrt(d * d - dr * dr);
      });
      if (a <= 0) continue;
      const float shine = std::clamp(1.0f - std::hypot(x - (dx - 8), y - (dy - 6)) / 14.0f, 0.0f, 1.0f);
      const float colour[3] = {accent[0] + 180 * shine, accent[1] + 60 * shine, accent[2] + 35 * shine};
      blend(p.at(x, y), colour, a);
    }
  drawText(p, bold, "Fluid", 92, 62, [](int, int, float* c) { c[0] = c[1] = c[2] = 245; });
  drawText(p, regular, "Physics", 93, 100, [&](int, int, float* c) { std::memcpy(c, accent, sizeof accent); });
  return true;
}

// The dialogs' banner: the product's name over a swirl of fluid on a deep
// blue ground that lightens towards the lower right, and a tagline.
bool makeBanner(Picture& p) {
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const float t = std::clamp((x / static_cast<float>(p.w) + y / static_cast<float>(p.h)) / 2, 0.0f, 1.0f);
      const float ripple = 6 * fbm(x / static_cast<float>(p.w), y / static_cast<float>(p.h), 4, 3, 77u);
      float* d = p.at(x, y);
      d[0] = 10 + 30 * t + ripple;
      d[1] = 22 + 70 * t + ripple;
      d[2] = 60 + 110 * t + ripple;
    }
  spiral(p, 200, 68, 175, 0.4f, 1.3f);
  const TitleStyle style{330, 2, {5, 10, 30}, 140, 60, 14, 112, {180, 210, 240}};
  return drawTitle(p, "PhysX SwirlBench", style, [](int) { return 80; });
}

// `badge` shrunk by area averaging to the height of `p` and centred on the badge's dark ground.
void shrinkInto(const Picture& badge, Picture& p) {
  const float scale = static_cast<float>(badge.h) / p.h;
  const int w = static_cast<int>(badge.w / scale), x0 = (p.w - w) / 2;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      float* d = p.at(x, y);
      d[0] = 12, d[1] = 14, d[2] = 18;
      if (x < x0 || x >= x0 + w) continue;
      float sum[3] = {0, 0, 0};
      int n = 0;
      for (int sy = static_cast<int>(y * scale); sy < static_cast<int>((y + 1) * scale) && sy < badge.h; ++sy)
        for (int sx = static_cast<int>((x - x0) * scale); sx < static_cast<int>((x - x0 + 1) * scale) && sx < badge.w; ++sx, ++n)
          for (int c = 0; c < 3; ++c) sum[c] += badge.rgb[(static_cast<size_t>(sy) * badge.w + sx) * 3 + c];
      if (n > 0)
        for (int c = 0; c < 3; ++c) d[c] = sum[c] / n;
    }
}

// The desktop icon: the banner's swirl alone on its blue, drawn at 256 x 256
// and shrunk by area averaging, so the small sizes stay smooth.
void makeIcon(Picture& p) {
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const float t = std::clamp((x / static_cast<float>(p.w) + y / static_cast<float>(p.h)) / 2, 0.0f, 1.0f);
      float* d = p.at(x, y);
      d[0] = 6 + 14 * t;
      d[1] = 12 + 26 * t;
      d[2] = 34 + 46 * t;
    }
  spiral(p, p.w / 2.0f, p.h / 2.0f, p.w * 0.40f, 1.0f, p.w / 36.0f);
}

// -------------------------------------------------------------- writing ----

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "make_data: can't write %s\n", path.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::fprintf(stderr, "make_data: can't write %s\n", path.c_str());
    return false;
  }
  std::printf("%-28s %7zu bytes\n", path.filename().c_str(), bytes.size());
  return true;
}

struct Output {
  std::filesystem::path png_dir;  // empty: no previews
  bool ok = true;

  void preview(const std::string& name, const Picture& p) {
    if (png_dir.empty()) return;
    const std::vector<uint8_t> b = p.bytes();
    std::string error;
    const std::string path = (png_dir / (name + ".png")).string();
    if (!Tarvos_nsp::writePng(path.c_str(), p.w, p.h, 3, b.data(), false, error)) {
      std::fprintf(stderr, "make_data: %s\n", error.c_str());
      ok = false;
    }
  }
  void png(const std::filesystem::path& path, const Picture& p) {
    const std::vector<uint8_t> b = p.bytes();
    std::string error;
    if (!Tarvos_nsp::writePng(path.c_str(), p.w, p.h, 3, b.data(), false, error)) {
      std::fprintf(stderr, "make_data: %s\n", error.c_str());
      ok = false;
      return;
    }
    std::printf("%-28s %4d x %d\n", path.filename().c_str(), p.w, p.h);
  }
  void jpeg(const std::filesystem::path& path, const Picture& p, int quality = 90) {
    const std::vector<uint8_t> b = p.bytes();
    std::vector<uint8_t> jpg;
    std::string error;
    if (!Tarvos_nsp::detail::encodeJpeg(b.data(), p.w, p.h, 3, quality, jpg, error)) {
      std::fprintf(stderr, "make_data: %s\n", error.c_str());
      ok = false;
      return;
    }
    ok = writeFile(path, jpg) && ok;
    preview(path.stem().string(), p);
  }
};

int usage() {
  std::fprintf(stderr, "usage: make_data --out DIR [--resources DIR] [--png DIR] [--icons DIR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path out, resources, png, icons;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--out") out = argv[++i];
    else if (arg == "--resources") resources = argv[++i];
    else if (arg == "--png") png = argv[++i];
    else if (arg == "--icons") icons = argv[++i];
    else return usage();
  }
  if (out.empty()) return usage();
  if (resources.empty()) resources = out;
  std::error_code ec;
  for (const auto& dir : {out, resources, png})
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);

  Output o;
  o.png_dir = png;
  const int size = 512;

  Picture cement(size, size);
  Height cement_height;
  makeCement(size, cement, cement_height);
  o.ok = writeFile(out / "cement.dds", ddsDxt1WithMips(cement)) && o.ok;
  o.preview("cement", cement);
  o.jpeg(out / "cementDOT3.jpg", normalMap(cement_height, size, size, 6.0f));

  Picture stones(size, size);
  Height stone_height;
  makeStones(size, {6, 2.5f, 26.0f, 1001u}, &stones, stone_height);
  o.jpeg(out / "stones_512x512.jpg", stones);
  o.jpeg(out / "stones_NM_512x512.jpg", normalMap(stone_height, size, size, 8.0f));

  Height effect_height;
  makeStones(size, {12, 1.5f, 10.0f, 2002u}, nullptr, effect_height);
  o.jpeg(out / "stones_NM.jpg", normalMap(effect_height, size, size, 5.0f));

  Picture blob(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const float r = std::hypot(x + 0.5f - 32, y + 0.5f - 32) / 32.0f;
      const float v = r >= 1 ? 0 : (std::exp(-4.5f * r * r) - std::exp(-4.5f)) / (1 - std::exp(-4.5f));
      float* d = blob.at(x, y);
      d[0] = d[1] = d[2] = 255 * v;
    }
  o.jpeg(out / "missf.jpg", blob, 95);

  Picture logo(512, 256), badge(256, 128);
  if (!makeLogo(logo) || !makePhysicsBadge(badge)) return 1;
  o.jpeg(resources / "logo.jpg", logo);
  o.jpeg(resources / "physics_logo.jpg", badge);

  // The dialogs' artwork: the banner and the small physics logo.
  Picture banner(400, 150), small_badge(125, 44);
  if (!makeBanner(banner)) return 1;
  shrinkInto(badge, small_badge);
  o.png(out / "banner.png", banner);
  o.png(out / "physics_logo_small.png", small_badge);

  if (!icons.empty()) {
    Picture icon(256, 256);
    makeIcon(icon);
    for (int n : {16, 22, 24, 32, 48, 64, 128, 256}) {
      const std::filesystem::path dir = icons / "hicolor" / (std::to_string(n) + "x" + std::to_string(n)) / "apps";
      std::filesystem::create_directories(dir, ec);
      Picture small(n, n);
      shrinkInto(icon, small);
      o.png(dir / "swirlbench.png", small);
    }
  }
  return o.ok ? 0 : 1;
}
