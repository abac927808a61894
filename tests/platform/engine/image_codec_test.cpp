/*
 * Tests the JPEG and DDS readers, channel conversion and file loading on inputs made in memory:
 * JPEGs come from encodeJpeg over a gradient, and DDS files from a hand-filled 128-byte header
 * followed by a repeated body. Good input is checked for size, channel count and colours.
 * Truncated, damaged or hostile input must return false with an error text, which often names the
 * reader. The program replaces global new and delete so that one thread can make large allocations
 * fail under a scoped limit; this lets decodeJpeg be shown failing cleanly when its pixel buffer
 * cannot be had. The last tests read the data files under SWIRL_SOURCE_DIR and check their sizes
 * and formats.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include "platform/engine/src/image_codec.h"
#include "platform/engine/src/image_codec_write.h"

using namespace Tarvos_nsp::detail;

// This test program's operator new can be told to refuse large blocks on the
// calling thread, to show how the readers behave when memory runs out.
namespace {
// This is the largest block the replaced operator new grants on this thread, and SIZE_MAX means no
// limit. Being thread_local, it leaves other threads unaffected.
thread_local size_t refuse_above = SIZE_MAX;

// Sets the limit for one scope and puts SIZE_MAX back on exit, so a failing assertion inside that
// scope cannot leave the limit in place.
struct RefuseAllocationsAbove {
  explicit RefuseAllocationsAbove(size_t bytes) { refuse_above = bytes; }
  ~RefuseAllocationsAbove() { refuse_above = SIZE_MAX; }
};
}  // namespace

// Every plain form of new and delete is replaced, so that blocks from any of
// them meet the matching free (sanitizers check the pairing).
void* operator new(std::size_t size) {
  // A request over the limit throws std::bad_alloc, as a real shortage would; the limit applies to
  // this single request, not to the total memory held.
  if (size > refuse_above) throw std::bad_alloc();
  // A zero-byte request asks malloc for one byte, because operator new must return a non-null
  // pointer even for size 0.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
// Array new forwards to the plain form, so the same limit and the same malloc apply.
void* operator new[](std::size_t size) { return ::operator new(size); }
// The nothrow form reports a refusal with nullptr instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return size > refuse_above ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
// The pairing is right (these blocks come from malloc), but once inlined GCC
// only sees free() meeting a new-expression.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
// Every delete form frees with std::free, matching the malloc behind each new above.
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {

// Channel 0 rises from 0 at x = 0 to 255 at x = w - 1, channel 1 does the same down the rows, and
// any further channel is 128. w and h must be at least 2, since w - 1 and h - 1 are divisors. For
// w = 37, x = 18 gives 18 * 255 / 36 = 127.
std::vector<uint8_t> gradient(int w, int h, int channels) {
  std::vector<uint8_t> p(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        p[(static_cast<size_t>(y) * w + x) * channels + c] = static_cast<uint8_t>(c == 0 ? x * 255 / (w - 1)
                                                                                  : c == 1 ? y * 255 / (h - 1)
                                                                                           : 128);
  return p;
}

// Encodes the gradient at quality 90; an encode failure is recorded by EXPECT_TRUE but does not
// stop the test.
std::vector<uint8_t> makeJpeg(int w, int h, int channels, bool progressive = false) {
  std::vector<uint8_t> jpeg;
  std::string error;
  const std::vector<uint8_t> pixels = gradient(w, h, channels);
  EXPECT_TRUE(encodeJpeg(pixels.data(), w, h, channels, 90, jpeg, error, progressive)) << error;
  return jpeg;
}

// Stores x little-endian, low byte first, at byte offset at; v must already hold at + 4 bytes.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// A DDS header; pixel-format fields at their offsets in the file.
struct DdsSpec {
  uint32_t width = 8, height = 8, mips = 0;  // mips 0: no mip-count flag
  // Pixel-format flags, FourCC, bit count and the red, green, blue and alpha masks, written at
  // offsets 80 to 104.
  uint32_t pf_flags = 0x4, four_cc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  // caps2 goes to offset 112 and header_size to offset 4, so a test can write a header that claims
  // some other size.
  uint32_t caps2 = 0, header_size = 124;
};

// 128 bytes: the four magic bytes and a 124-byte header, all zero except the fields set here. The
// mip-count flag in the flags word is set only when mips is nonzero.
std::vector<uint8_t> ddsHeader(const DdsSpec& s) {
  std::vector<uint8_t> v(128, 0);
  std::memcpy(v.data(), "DDS ", 4);
  put32(v, 4, s.header_size);
  put32(v, 8, 0x1007 | (s.mips ? 0x20000 : 0));
  put32(v, 12, s.height);
  put32(v, 16, s.width);
  put32(v, 28, s.mips);
  put32(v, 76, 32);
  put32(v, 80, s.pf_flags);
  put32(v, 84, s.four_cc);
  put32(v, 88, s.bits);
  put32(v, 92, s.r);
  put32(v, 96, s.g);
  put32(v, 100, s.b);
  put32(v, 104, s.a);
  put32(v, 112, s.caps2);
  return v;
}

// FourCC values for the three block formats, as ddsHeader stores them at offset 84.
constexpr uint32_t kDxt1 = 0x31545844, kDxt3 = 0x33545844, kDxt5 = 0x35545844;

// A DDS file: header plus `body` repeated to fill `body_bytes`.
std::vector<uint8_t> dds(const DdsSpec& s, size_t body_bytes, const std::vector<uint8_t>& pattern = {0}) {
  std::vector<uint8_t> v = ddsHeader(s);
  // pattern repeats from its start until body_bytes bytes are written; it must not be empty, since
  // its size is a divisor.
  for (size_t i = 0; i < body_bytes; ++i) v.push_back(pattern[i % pattern.size()]);
  return v;
}

// Address of the first channel of pixel (x, y) in the row-major pixel array.
const uint8_t* px(const Image& img, int x, int y) {
  return &img.pixels[(static_cast<size_t>(y) * img.width + x) * img.channels];
}

}  // namespace

TEST(JpegCodec, RoundTripKeepsSizeChannelsAndColours) {
  for (int channels : {1, 3, -3}) {  // -3: progressive
    const bool progressive = channels < 0;
    channels = std::abs(channels);
    const std::vector<uint8_t> jpeg = makeJpeg(37, 21, channels, progressive);
    Image img;
    std::string error;
    // Decoded through decodeImage, the general entry point that the DDS cases below also use.
    ASSERT_TRUE(decodeImage(jpeg.data(), jpeg.size(), img, error)) << error;
    EXPECT_EQ(img.width, 37);
    EXPECT_EQ(img.height, 21);
    EXPECT_EQ(img.channels, channels);
    ASSERT_EQ(img.pixels.size(), 37u * 21u * channels);
    const std::vector<uint8_t> want = gradient(37, 21, channels);
    int worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(int(want[i]) - int(img.pixels[i])));
    // Lossy coding at quality 90 may move any byte by up to 24 from the gradient; worst keeps the
    // largest difference over all bytes.
    EXPECT_LE(worst, 24) << channels << " channels";
  }
}

TEST(JpegCodec, TruncatedOrDamagedFilesFailWithMessage) {
  for (bool progressive : {false, true}) {
    const std::vector<uint8_t> jpeg = makeJpeg(64, 48, 3, progressive);
    const size_t n = jpeg.size();
    // Every length, from empty up to 40 bytes short of the end, cuts the file before its end; each
    // must fail, and the message must name decodeJpeg.
    for (size_t len : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(20), size_t(200), n / 2, n * 3 / 4, n - 40}) {
      Image img;
      std::string error;
      EXPECT_FALSE(decodeJpeg(jpeg.data(), len, img, error)) << "length " << len << " progressive " << progressive;
      EXPECT_NE(error.find("decodeJpeg"), std::string::npos) << "length " << len;
    }
  }
}

TEST(JpegCodec, HostileHeadersFail) {
  for (bool progressive : {false, true}) {
    const std::vector<uint8_t> jpeg = makeJpeg(16, 16, 3, progressive);
    // Locate the frame header (FF C0 or FF C2): length(2) precision(1) height(2) width(2).
    size_t sof = 0;
    // The search starts after the two-byte start marker and stops at the first frame header,
    // baseline or progressive.
    for (size_t i = 2; i + 1 < jpeg.size(); ++i)
      if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) { sof = i; break; }
    ASSERT_GT(sof, 0u);
    struct Case { const char* name; uint16_t h, w; };
    // Zero sizes, sides over 16384, and a 16384-square frame far larger than the 16x16 file's data
    // could fill must all be refused.
    for (const Case c : {Case{"zero height", 0, 16}, Case{"zero width", 16, 0}, Case{"65535 square", 65535, 65535},
                         Case{"16385 wide", 16, 16385}, Case{"16384 square on 600 bytes", 16384, 16384}}) {
      std::vector<uint8_t> bad = jpeg;
      // Height and width are big-endian at 5 and 7 bytes past the marker's FF, after the two
      // length bytes and the precision byte.
      bad[sof + 5] = c.h >> 8; bad[sof + 6] = c.h & 0xFF;
      bad[sof + 7] = c.w >> 8; bad[sof + 8] = c.w & 0xFF;
      Image img;
      std::string error;
      EXPECT_FALSE(decodeJpeg(bad.data(), bad.size(), img, error)) << c.name << " progressive " << progressive;
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
  const std::vector<uint8_t> jpeg = makeJpeg(16, 16, 3);
  std::vector<uint8_t> bad_magic = jpeg;
  // Overwriting the second byte breaks the start marker, so the general entry point must refuse
  // the file.
  bad_magic[1] = 0xD9;
  Image img;
  std::string error;
  EXPECT_FALSE(decodeImage(bad_magic.data(), bad_magic.size(), img, error));
}

// Random byte damage must never crash or overrun (checked under the sanitizers);
// whatever decodes must have consistent sizes.
TEST(JpegCodec, RandomCorruptionNeverCrashes) {
  const std::vector<uint8_t> baseline = makeJpeg(40, 24, 3), progressive = makeJpeg(40, 24, 3, true);
  // A fixed seed makes every run damage the same bytes.
  std::mt19937 rng(1234);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> bad = round % 2 ? progressive : baseline;
    const int flips = 1 + round % 8;
    // The first two bytes are never hit, so each file still begins as a JPEG and the damage
    // reaches later stages of the reader; round r changes 1 + r % 8 bytes.
    for (int k = 0; k < flips; ++k) bad[2 + rng() % (bad.size() - 2)] = static_cast<uint8_t>(rng());
    Image img;
    std::string error;
    if (decodeJpeg(bad.data(), bad.size(), img, error))
      EXPECT_EQ(img.pixels.size(), size_t(img.width) * img.height * img.channels);
    else
      EXPECT_FALSE(error.empty());
  }
}

TEST(JpegCodec, RunningOutOfMemoryForThePixelsFailsAndFreesTheDecoder) {
  const std::vector<uint8_t> jpeg = makeJpeg(256, 256, 3);
  Image img;
  std::string error;
  bool decoded = true;
  {
    // 64 KiB is far below the 256 * 256 * 3 = 196,608 pixel bytes, so that allocation is refused;
    // EXPECT_NO_THROW shows the bad_alloc does not escape decodeJpeg.
    RefuseAllocationsAbove limit(64 << 10);
    EXPECT_NO_THROW(decoded = decodeJpeg(jpeg.data(), jpeg.size(), img, error));
  }
  EXPECT_FALSE(decoded);
  // The exact message tells this failure apart from a damaged file.
  EXPECT_EQ(error, "decodeJpeg: out of memory for the pixels");
  // The decoder was released, not left half-way: the next decode starts afresh.
  ASSERT_TRUE(decodeJpeg(jpeg.data(), jpeg.size(), img, error)) << error;
  EXPECT_EQ(img.pixels.size(), 256u * 256u * 3u);
}

TEST(DdsCodec, UncompressedFormatsByMask) {
  struct Case {
    const char* name;
    DdsSpec layout;
    std::vector<uint8_t> texel;  // one pixel as stored
    int channels;
    std::vector<uint8_t> want;
  };
  // Each case stores four identical texels for a 2x2 image. The braced layout runs width, height,
  // mips, pf_flags, four_cc, bits, then the r, g, b and a masks.
  const Case cases[] = {
      {"BGRA8", {2, 2, 0, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {10, 20, 30, 40}, 4, {30, 20, 10, 40}},
      {"RGBA8", {2, 2, 0, 0x41, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {10, 20, 30, 40}, 4, {10, 20, 30, 40}},
      {"BGRX8 no alpha flag", {2, 2, 0, 0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {10, 20, 30, 99}, 3,
       {30, 20, 10}},
      {"BGR8", {2, 2, 0, 0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, {10, 20, 30}, 3, {30, 20, 10}},
      {"RGB565 yellow", {2, 2, 0, 0x40, 0, 16, 0xF800, 0x07E0, 0x1F, 0}, {0xE0, 0xFF}, 3, {255, 255, 0}},
      {"luminance 8", {2, 2, 0, 0x20000, 0, 8, 0xFF, 0, 0, 0}, {77}, 1, {77}},
      {"luminance+alpha 8:8", {2, 2, 0, 0x20001, 0, 16, 0xFF, 0, 0, 0xFF00}, {77, 200}, 4, {77, 77, 77, 200}},
  };
  // For RGB565 the stored bytes E0 FF read little-endian as 0xFFE0. Masks 0xF800 and 0x07E0 then
  // take all-ones red and green, which scale to 255, and mask 0x1F takes 0 for blue.
  for (const Case& c : cases) {
    std::vector<uint8_t> file = ddsHeader(c.layout);
    // Four copies of the texel fill the 2x2 image.
    for (int i = 0; i < 4; ++i) file.insert(file.end(), c.texel.begin(), c.texel.end());
    Image img;
    std::string error;
    ASSERT_TRUE(decodeImage(file.data(), file.size(), img, error)) << c.name << ": " << error;
    EXPECT_EQ(img.block, BlockFormat::None) << c.name;
    // BGRX8 differs from BGRA8 only in the low bit of pf_flags; without it the fourth byte is
    // dropped and three channels come out.
    ASSERT_EQ(img.channels, c.channels) << c.name;
    // Pixel (1, 1) is the last of the four, so reading it shows the whole body was read.
    EXPECT_EQ(std::vector<uint8_t>(px(img, 1, 1), px(img, 1, 1) + c.channels), c.want) << c.name;
    // One byte short of the pixel data fails.
    file.pop_back();
    EXPECT_FALSE(decodeDds(file.data(), file.size(), img, error)) << c.name;
  }
}

TEST(DdsCodec, BlockChainKeepsEveryLevel) {
  DdsSpec s;
  s.width = 8;
  s.height = 4;
  s.mips = 4;  // 8x4, 4x2, 2x1, 1x1
  s.four_cc = kDxt5;
  // DXT5 spends 16 bytes per 4x4 block, and a level smaller than a block still takes one: 8x4 is
  // two blocks (32 bytes), then 4x2, 2x1 and 1x1 take one block each, 80 bytes in all.
  const std::vector<uint8_t> file = dds(s, 32 + 16 + 16 + 16);
  Image img;
  std::string error;
  ASSERT_TRUE(decodeDds(file.data(), file.size(), img, error)) << error;
  EXPECT_EQ(img.block, BlockFormat::DXT5);
  // Block data is kept level by level, still compressed.
  ASSERT_EQ(img.mips.size(), 4u);
  const int dims[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(img.mips[i].width, dims[i][0]);
    EXPECT_EQ(img.mips[i].height, dims[i][1]);
    EXPECT_EQ(img.mips[i].data.size(), i == 0 ? 32u : 16u);
  }
}

TEST(DdsCodec, DecompressesDxtBlocks) {
  // Colour block: c0 = pure red, c1 = pure blue, texel i uses index i % 4.
  const std::vector<uint8_t> colour4 = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
  // c0 < c1: three colours and transparent black at index 3.
  const std::vector<uint8_t> colour3 = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
  struct Case {
    const char* name;
    uint32_t four_cc;
    std::vector<uint8_t> block;
    uint8_t want[4][4];  // texels 0..3
  };
  std::vector<uint8_t> dxt3 = {0x10, 0x32, 0x10, 0x32, 0x10, 0x32, 0x10, 0x32};  // alpha 0,1,2,3 *17
  dxt3.insert(dxt3.end(), colour3.begin(), colour3.end());                       // 4-colour mode regardless
  // DXT5 alpha 200, 100 (eight-value mode) with indices 0,1,2,7; then 6-value mode 100,200 indices 0,1,6,7.
  std::vector<uint8_t> dxt5a = {200, 100, 0x88, 0x0E, 0, 0, 0, 0};
  dxt5a.insert(dxt5a.end(), colour4.begin(), colour4.end());
  std::vector<uint8_t> dxt5b = {100, 200, 0x88, 0x0F, 0, 0, 0, 0};
  dxt5b.insert(dxt5b.end(), colour4.begin(), colour4.end());
  // Index bytes E4, read two bits at a time from the low end, give 0, 1, 2, 3. With c0 red and c1
  // blue in four-colour mode, index 2 is (2*c0 + c1)/3 = (170, 0, 85); in three-colour mode it is
  // the midpoint (128, 0, 128). In the DXT5 eight-value mode, index 2 is (6*200 + 100)/7 = 186 and
  // index 7 is (200 + 6*100)/7 = 114; in six-value mode, index 6 is 0 and index 7 is 255.
  const Case cases[] = {
      {"DXT1 four colours", kDxt1, colour4, {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
      {"DXT1 transparent", kDxt1, colour3, {{0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 128, 255}, {0, 0, 0, 0}}},
      {"DXT3 explicit alpha", kDxt3, dxt3, {{0, 0, 255, 0}, {255, 0, 0, 17}, {85, 0, 170, 34}, {170, 0, 85, 51}}},
      {"DXT5 eight alphas", kDxt5, dxt5a, {{255, 0, 0, 200}, {0, 0, 255, 100}, {170, 0, 85, 186}, {85, 0, 170, 114}}},
      {"DXT5 six alphas", kDxt5, dxt5b, {{255, 0, 0, 100}, {0, 0, 255, 200}, {170, 0, 85, 0}, {85, 0, 170, 255}}},
  };
  for (const Case& c : cases) {
    DdsSpec s;
    s.width = 6;  // two blocks wide, the second one cut
    s.height = 3;
    s.four_cc = c.four_cc;
    // Width 6 and height 3 need two blocks across and one down, so the body is two copies of the
    // block.
    const std::vector<uint8_t> file = dds(s, c.block.size() * 2, c.block);
    Image img;
    std::string error;
    ASSERT_TRUE(decodeDds(file.data(), file.size(), img, error)) << c.name << ": " << error;
    ASSERT_TRUE(decompressBlocks(img, error)) << c.name << ": " << error;
    // After decompressBlocks the image is plain four-channel pixels, with no block format left.
    EXPECT_EQ(img.block, BlockFormat::None);
    ASSERT_EQ(img.channels, 4);
    ASSERT_EQ(img.pixels.size(), 6u * 3u * 4u);
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(px(img, i, 0)[k], c.want[i][k], 1) << c.name << " texel " << i << " channel " << k;
    // The cut second block starts at x = 4 with the same pattern.
    EXPECT_EQ(std::vector<uint8_t>(px(img, 4, 2), px(img, 4, 2) + 4), std::vector<uint8_t>(px(img, 0, 2), px(img, 0, 2) + 4));
  }
}

TEST(DdsCodec, HostileFilesFail) {
  DdsSpec good;
  good.width = 8;
  good.height = 8;
  good.mips = 4;
  good.four_cc = kDxt1;
  // DXT1 spends 8 bytes per block: 8x8 is four blocks (32 bytes), then 4x4, 2x2 and 1x1 take one
  // block each, 184 bytes in all with the header.
  const std::vector<uint8_t> valid = dds(good, 32 + 8 + 8 + 8);
  {
    Image img;
    std::string error;
    ASSERT_TRUE(decodeDds(valid.data(), valid.size(), img, error)) << error;
  }
  // Every cut, from inside the magic to one byte short of the last level, must fail with a message
  // naming decodeDds.
  for (size_t len : {size_t(0), size_t(3), size_t(4), size_t(64), size_t(127), size_t(128), size_t(129), size_t(150),
                     valid.size() - 1}) {
    Image img;
    std::string error;
    EXPECT_FALSE(decodeDds(valid.data(), len, img, error)) << "length " << len;
    EXPECT_NE(error.find("decodeDds"), std::string::npos) << "length " << len;
  }
  struct Case { const char* name; DdsSpec layout; size_t body; };
  // Builds a copy of the valid header with one change applied.
  auto with = [&](auto change) { DdsSpec s = good; change(s); return s; };
  // A body of 56 bytes is the full chain the valid header needs, so in those cases only the
  // changed field makes the file bad. mips = 5 asks for a level below the 1x1 level of an 8x8
  // image, and 32 + 8 + 8 leaves out the last level.
  const Case cases[] = {
      {"header size", with([](DdsSpec& s) { s.header_size = 100; }), 56},
      {"zero width", with([](DdsSpec& s) { s.width = 0; }), 56},
      {"zero height", with([](DdsSpec& s) { s.height = 0; }), 56},
      {"huge width", with([](DdsSpec& s) { s.width = 0x80000000u; }), 56},
      {"largest size, no data", with([](DdsSpec& s) { s.width = s.height = 16384; s.mips = 0; }), 56},
      {"mip count beyond the chain", with([](DdsSpec& s) { s.mips = 5; }), 1000},
      {"mip count 2^32-1", with([](DdsSpec& s) { s.mips = 0xFFFFFFFFu; }), 1000},
      {"mip count beyond the data", with([](DdsSpec& s) { s.mips = 4; }), 32 + 8 + 8},
      {"unknown FourCC", with([](DdsSpec& s) { s.four_cc = 0x30315844; }), 56},
      {"cube map", with([](DdsSpec& s) { s.caps2 = 0x200 | 0xFC00; }), 56 * 6},
      {"uncompressed, bit count 0", with([](DdsSpec& s) { s.pf_flags = 0x40; s.bits = 0; s.r = 0xFF; }), 1000},
      {"uncompressed, bit count 64", with([](DdsSpec& s) { s.pf_flags = 0x40; s.bits = 64; s.r = 0xFF; }), 1000},
      {"uncompressed, no masks", with([](DdsSpec& s) { s.pf_flags = 0x40; s.bits = 32; }), 1000},
      {"uncompressed, huge", with([](DdsSpec& s) { s.pf_flags = 0x40; s.bits = 32; s.r = 0xFF; s.width = s.height = 16384; }), 1000},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = dds(c.layout, c.body);
    Image img;
    std::string error;
    EXPECT_FALSE(decodeDds(file.data(), file.size(), img, error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(ImageCodec, ConvertChannels) {
  struct Case { int from; std::vector<uint8_t> in; int to; std::vector<uint8_t> want; };
  // Grey from RGB weighs green more than red: pure red gives 77 and pure green 149. From RGBA the
  // alpha is dropped, so white at alpha 0 stays 255. Going up from one channel copies the value
  // and adds an opaque alpha of 255.
  const Case cases[] = {
      {1, {90}, 3, {90, 90, 90}},
      {1, {90}, 4, {90, 90, 90, 255}},
      {3, {255, 0, 0}, 1, {77}},
      {3, {0, 255, 0}, 1, {149}},
      {3, {10, 20, 30}, 4, {10, 20, 30, 255}},
      {4, {10, 20, 30, 40}, 3, {10, 20, 30}},
      {4, {255, 255, 255, 0}, 1, {255}},
  };
  for (const Case& c : cases) {
    Image img;
    img.width = 2;
    img.height = 1;
    img.channels = c.from;
    img.pixels = c.in;
    // Each case fills two equal pixels and checks only the second, so the conversion must step
    // through every pixel at the right stride.
    img.pixels.insert(img.pixels.end(), c.in.begin(), c.in.end());
    convertChannels(img, c.to);
    ASSERT_EQ(img.channels, c.to);
    ASSERT_EQ(img.pixels.size(), 2u * c.to);
    EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin() + c.to, img.pixels.end()), c.want) << c.from << "->" << c.to;
  }
  // A block image is decompressed first.
  DdsSpec s;
  s.width = s.height = 4;
  s.four_cc = kDxt1;
  // One 4x4 DXT1 block whose first colour is red and whose indices are all 0, so every pixel
  // decodes red.
  const std::vector<uint8_t> file = dds(s, 8, {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0});
  Image img;
  std::string error;
  ASSERT_TRUE(decodeDds(file.data(), file.size(), img, error));
  convertChannels(img, 3);
  EXPECT_EQ(img.block, BlockFormat::None);
  ASSERT_EQ(img.pixels.size(), 4u * 4u * 3u);
  EXPECT_EQ(std::vector<uint8_t>(img.pixels.begin(), img.pixels.begin() + 3), (std::vector<uint8_t>{255, 0, 0}));
}

TEST(ImageCodec, LoadImageFileReportsPathAndReason) {
  Image img;
  std::string error;
  // A missing file, a folder and the endless /dev/zero must all fail; only the first case also
  // checks that the path is in the message.
  EXPECT_FALSE(loadImageFile("/nonexistent/dir/x.jpg", img, error));
  EXPECT_NE(error.find("/nonexistent/dir/x.jpg"), std::string::npos);
  EXPECT_FALSE(loadImageFile(std::filesystem::temp_directory_path().c_str(), img, error));  // a folder
  EXPECT_FALSE(loadImageFile("/dev/zero", img, error));                                    // endless

  const std::filesystem::path path = std::filesystem::temp_directory_path() / "swirl_codec_junk.dds";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The text starts with the same four bytes ddsHeader writes as magic, and the error must name
  // decodeDds, so the DDS reader is the one refusing the short header.
  std::fputs("DDS not really", f);
  std::fclose(f);
  EXPECT_FALSE(loadImageFile(path.c_str(), img, error));
  EXPECT_NE(error.find("decodeDds"), std::string::npos) << error;
  std::filesystem::remove(path);
}

// The generated data files the program reads decode with the sizes it expects.
TEST(ImageCodec, ShippedImagesDecode) {
  struct Case { const char* path; int w, h; int channels; BlockFormat block; size_t mips; };
  // 512 down to 1 is ten levels, hence ten mips for the DXT1 file, which reports four channels
  // while still block-compressed.
  const Case cases[] = {
      {"data/cement.dds", 512, 512, 4, BlockFormat::DXT1, 10},
      {"data/cementDOT3.jpg", 512, 512, 3, BlockFormat::None, 0},
      {"data/stones_512x512.jpg", 512, 512, 3, BlockFormat::None, 0},
      {"data/stones_NM_512x512.jpg", 512, 512, 3, BlockFormat::None, 0},
      {"data/stones_NM.jpg", 512, 512, 3, BlockFormat::None, 0},
      {"data/missf.jpg", 64, 64, 3, BlockFormat::None, 0},
      {"resources/logo.jpg", 512, 256, 3, BlockFormat::None, 0},
      {"resources/physics_logo.jpg", 256, 128, 3, BlockFormat::None, 0},
  };
  for (const Case& c : cases) {
    // Paths are taken relative to SWIRL_SOURCE_DIR, so the files are read where they sit in the
    // source tree.
    const std::string path = std::string(SWIRL_SOURCE_DIR) + "/" + c.path;
    Image img;
    std::string error;
    ASSERT_TRUE(loadImageFile(path.c_str(), img, error)) << error;
    EXPECT_EQ(img.width, c.w) << c.path;
    EXPECT_EQ(img.height, c.h) << c.path;
    EXPECT_EQ(img.channels, c.channels) << c.path;
    EXPECT_EQ(img.block, c.block) << c.path;
    EXPECT_EQ(img.mips.size(), c.mips) << c.path;
  }
  // The particle sprite is bright in the middle and black at the corners.
  Image blob;
  std::string error;
  ASSERT_TRUE(loadImageFile((std::string(SWIRL_SOURCE_DIR) + "/data/missf.jpg").c_str(), blob, error));
  // In one channel the 64x64 sprite has its centre at index 32 * 64 + 32 and its corners at 0 and
  // 64 * 64 - 1.
  convertChannels(blob, 1);
  EXPECT_GT(blob.pixels[32 * 64 + 32], 230);
  EXPECT_LT(blob.pixels[0], 8);
  EXPECT_LT(blob.pixels[64 * 64 - 1], 8);
}
