// fluid_snapshot: runs the demo's fluid (built by the demo's own code) for a number of simulated seconds and draws the particles, seen from the side (looking along -x) and from above,
// coloured by speed (blue at rest through green to red at the speed limit),
// with the ground, the sphere's outline and the box. Prints one summary line.
//
//   fluid_snapshot --seconds S --rate R --out DIR [--threads T]

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tv_png.h"
#include "tools/demo_fluid_scene.h"

namespace {

// RGB canvas, rows top-down, every channel starting at 24. put drops pixels outside the image, so
// shapes and particles may run off the edges.
struct Image {
  int w, h;
  std::vector<uint8_t> rgb;
  Image(int width, int height) : w(width), h(height), rgb(static_cast<size_t>(width) * height * 3, 24) {}
  void put(int x, int y, const uint8_t c[3]) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    // Example: x 2, y 1, w 1200 gives byte (1200 + 2) * 3 = 3606.
    uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
    p[0] = c[0];
    p[1] = c[1];
    p[2] = c[2];
  }
};

// World rectangle [u0, u1] x [v0, v1] mapped onto an image, v up.
struct View {
  float u0, u1, v0, v1;
  int w, h;
  float sx(float u) const { return (u - u0) / (u1 - u0) * static_cast<float>(w); }
  // v is flipped: v1 maps to row 0, v0 to row h. In the side view v 0 gives 14 / 15 * 500, about
  // 466.7.
  float sy(float v) const { return (v1 - v) / (v1 - v0) * static_cast<float>(h); }
};

// Samples the segment in pixel space, truncating each sample to an int; both endpoints are drawn.
void line(Image& img, const View& view, float ua, float va, float ub, float vb, const uint8_t c[3]) {
  const float x0 = view.sx(ua), y0 = view.sy(va), x1 = view.sx(ub), y1 = view.sy(vb);
  // One more step than the longer pixel extent keeps samples at most one pixel apart: from (0, 0)
  // to (10, 3) takes 11 steps, 12 samples.
  const int steps = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
  for (int i = 0; i <= steps; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(steps);
    img.put(static_cast<int>(x0 + (x1 - x0) * t), static_cast<int>(y0 + (y1 - y0) * t), c);
  }
}

// 720 chords of pi / 360 radians each close the full circle.
void circle(Image& img, const View& view, float cu, float cv, float r, const uint8_t c[3]) {
  for (int i = 0; i < 720; ++i) {
    const float a0 = static_cast<float>(i) * 3.14159265f / 360.0f, a1 = static_cast<float>(i + 1) * 3.14159265f / 360.0f;
    line(img, view, cu + r * std::cos(a0), cv + r * std::sin(a0), cu + r * std::cos(a1), cv + r * std::sin(a1), c);
  }
}

void rect(Image& img, const View& view, float ua, float va, float ub, float vb, const uint8_t c[3]) {
  line(img, view, ua, va, ub, va, c);
  line(img, view, ub, va, ub, vb, c);
  line(img, view, ub, vb, ua, vb, c);
  line(img, view, ua, vb, ua, va, c);
}

// t below 0.5 runs blue to green, above it green to red; each channel is 60 + 195 * x, so 60..255.
// Example: t 0.25 gives (60, 157, 157).
void speedColour(float speed, float limit, uint8_t c[3]) {
  const float t = std::clamp(speed / limit, 0.0f, 1.0f);
  float r, g, b;
  if (t < 0.5f) {
    r = 0.0f;
    g = 2.0f * t;
    b = 1.0f - 2.0f * t;
  } else {
    r = 2.0f * t - 1.0f;
    g = 2.0f - 2.0f * t;
    b = 0.0f;
  }
  c[0] = static_cast<uint8_t>(60 + 195 * r);
  c[1] = static_cast<uint8_t>(60 + 195 * g);
  c[2] = static_cast<uint8_t>(60 + 195 * b);
}

bool save(const Image& img, const std::string& path) {
  std::string error;
  if (!Tarvos_nsp::writePng(path.c_str(), img.w, img.h, 3, img.rgb.data(), false, error)) {
    std::fprintf(stderr, "fluid_snapshot: %s\n", error.c_str());
    return false;
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: fluid_snapshot --seconds S --rate R --out DIR [--threads T]\n");
  return 2;
}

}  // namespace

// Defaults: 20 simulated seconds at 2000 particles/s.
int main(int argc, char** argv) {
  float seconds = 20.0f, rate = 2000.0f;
  int threads = 0;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    // A flag given as the last argument, or any unknown argument, ends in usage.
    const bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--seconds") && has_value) {
      // strtof returns 0 for text that is not a number, which passes the range check.
      seconds = std::strtof(argv[++i], nullptr);
    } else if (!std::strcmp(argv[i], "--rate") && has_value) {
      rate = std::strtof(argv[++i], nullptr);
    } else if (!std::strcmp(argv[i], "--out") && has_value) {
      out = argv[++i];
    } else if (!std::strcmp(argv[i], "--threads") && has_value) {
      threads = std::atoi(argv[++i]);
    } else {
      return usage();
    }
  }
  // The negated comparisons also reject NaN, since every comparison with NaN is false.
  if (out.empty() || !(seconds >= 0.0f && seconds <= 3600.0f) || !(rate >= 0.0f && rate <= 1e6f)) return usage();
  // The result is not checked; an existing directory is fine, and a failure shows when save fails.
  mkdir(out.c_str(), 0755);

  // Rate rounded to whole particles/s, capacity 60000, negative thread counts become 0.
  DemoFluidScene demo(static_cast<int>(std::lround(rate)), 60000, threads < 0 ? 0 : threads);
  if (!demo.ok()) {
    std::fprintf(stderr, "fluid_snapshot: the demo scene could not be built\n");
    return 1;
  }
  // 0.02 s per step: 20 s gives 1000 steps.
  const int steps = static_cast<int>(std::lround(seconds / 0.02f));
  for (int s = 0; s < steps; ++s) demo.step();

  const uint32_t n = static_cast<uint32_t>(demo.count());
  const swirl::ParticleRecord* rec = demo.records();
  // 3 / 7 / 0.02, about 21.4 units/s; speeds at or above it draw pure red.
  const float limit = 3.0f / 7.0f / 0.02f;  // the demo's motion limit as a speed

  // Both views map 36 units of z onto 1200 px and 15 (side) or 24 (top) units onto 500 or 800 px,
  // about 33.3 px per unit on each axis, so circles stay round.
  const View side{-14.0f, 22.0f, -1.0f, 14.0f, 1200, 500};
  const View top{-14.0f, 22.0f, -12.0f, 12.0f, 1200, 800};
  Image side_img(side.w, side.h), top_img(top.w, top.h);
  const uint8_t grey[3] = {150, 150, 150}, white[3] = {230, 230, 230}, yellow[3] = {230, 200, 60};
  // Ground line at y 0.
  line(side_img, side, side.u0, 0.0f, side.u1, 0.0f, grey);

  // Starts near the float maximum so the first finite y replaces it; with no particles 0 is
  // printed.
  float max_speed = 0.0f, min_y = n ? 3.4e38f : 0.0f;
  int nan = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const swirl::ParticleRecord& r = rec[i];
    // Density and lifetime are checked too, though only position and velocity are drawn.
    const float f[8] = {r.position[0], r.position[1], r.position[2], r.velocity[0],
                        r.velocity[1], r.velocity[2], r.density,     r.lifetime};
    bool finite = true;
    for (float x : f) finite = finite && std::isfinite(x);
    // Non-finite particles are skipped before they reach max_speed, min_y or the int casts of
    // their pixel positions.
    if (!finite) {
      ++nan;
      continue;
    }
    const float speed = std::sqrt(r.velocity[0] * r.velocity[0] + r.velocity[1] * r.velocity[1] +
                                  r.velocity[2] * r.velocity[2]);
    max_speed = std::max(max_speed, speed);
    min_y = std::min(min_y, r.position[1]);
    uint8_t c[3];
    speedColour(speed, limit, c);
    // The side view plots (z, y), the top view (z, x).
    const int sx = static_cast<int>(side.sx(r.position[2])), sy = static_cast<int>(side.sy(r.position[1]));
    const int tx = static_cast<int>(top.sx(r.position[2])), ty = static_cast<int>(top.sy(r.position[0]));
    // d 0..3 gives offsets (0,0), (1,0), (0,1), (1,1): a 2 x 2 dot.
    for (int d = 0; d < 4; ++d) {
      side_img.put(sx + (d & 1), sy + (d >> 1), c);
      top_img.put(tx + (d & 1), ty + (d >> 1), c);
    }
  }
  // Shapes drawn last so they stay visible over the particles: the sphere
  // where it comes to rest (it drops one radius at the start), the box.
  const float sphere_y = 2.0f, sphere_z = 4.0f, sphere_r = 2.0f;
  // The box's bottom sits at y 0 (0.5 - 0.5); it is 0.25 half-wide on x and z.
  const float box_y = 0.5f, box_z = -10.0f, box_hy = 0.5f, box_hxz = 0.25f;
  circle(side_img, side, sphere_z, sphere_y, sphere_r, white);
  // In the top view the sphere and the box are centred on x 0.
  circle(top_img, top, sphere_z, 0.0f, sphere_r, white);
  rect(side_img, side, box_z - box_hxz, box_y - box_hy, box_z + box_hxz, box_y + box_hy, yellow);
  rect(top_img, top, box_z - box_hxz, -box_hxz, box_z + box_hxz, box_hxz, yellow);

  char name[64];
  // %g drops trailing zeros: 20 s at 2000/s gives "/fluid_20s_2000ps"; the leading slash joins it
  // to the directory.
  std::snprintf(name, sizeof name, "/fluid_%gs_%gps", static_cast<double>(seconds), static_cast<double>(rate));
  // When the side image fails, the top image is not written.
  if (!save(side_img, out + name + "_side.png") || !save(top_img, out + name + "_top.png")) return 1;
  // live counts every record, non-finite ones included.
  std::printf("live=%u max_speed=%.2f min_y=%.4f nan=%d\n", n, static_cast<double>(max_speed),
              static_cast<double>(min_y), nan);
  return 0;
}
