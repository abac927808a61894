// Textures: images from files and memory, their conversions, the opacity
// map, compressed upload and refusal of bad files.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tv_hardware_caps.h"
#include "engine/tv_renderer.h"
#include "engine/tv_texture.h"
#include "engine/tv_trace_mgr.h"
#include "platform/engine/src/image_codec.h"
#include "platform/engine/src/image_codec_write.h"
#include "support/gl_test_context.h"

using namespace Tarvos_nsp;
using enginetest::EngineGlTest;
using enginetest::readPixels;

namespace {

// A JPEG of w x h pixels: left half `left`, right half `right` (grey levels), as bytes.
std::vector<uint8_t> twoToneJpeg(int w, int h, uint8_t left = 0, uint8_t right = 255) {
  // Row-major, three equal bytes per pixel, so each half is a flat grey; pixels with x < w / 2
  // take `left`.
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * w + x) * 3 + c] = x < w / 2 ? left : right;
  std::vector<uint8_t> jpeg;
  std::string error;
  // Quality 95 is lossy, which is why the tests compare decoded values with small tolerances.
  // EXPECT rather than ASSERT lets a failed encode return its buffer and the test go on to fail at
  // creation.
  EXPECT_TRUE(detail::encodeJpeg(rgb.data(), w, h, 3, 95, jpeg, error)) << error;
  return jpeg;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

TEST_F(EngineGlTest, MemoryJpegOpacityMapMakesBlackClearAndWhiteOpaque) {
  auto jpeg = twoToneJpeg(64, 32);
  // Decoded from memory and registered under the given name.
  tvTexture* t = tvTextureMgr::getInstance()->createTexture2D("logotex_test", jpeg.data(), uint32_t(jpeg.size()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->getWidth(), 64);
  EXPECT_EQ(t->getHeight(), 32);
  EXPECT_EQ(t->getPixelFormat(), TV_PF_R8G8B8);
  // A second creation under the same name returns the texture already made instead of a new one.
  EXPECT_EQ(tvTextureMgr::getInstance()->createTexture2D("logotex_test", jpeg.data(), uint32_t(jpeg.size())), t);
  ASSERT_EQ(t->convertToPixelFormat(TV_PF_R8G8B8A8), 0);
  EXPECT_EQ(t->getPixelFormat(), TV_PF_R8G8B8A8);
  // Luminance 0.1 and below becomes fully clear, 1.0 fully opaque, with a linear ramp between.
  ASSERT_EQ(t->buildOpacityMap(0.1f, 1.0f), 0);
  const detail::Image* img = t->getImage();
  ASSERT_EQ(img->channels, 4);
  // Both samples lie on row 16 of the 64-wide image: x = 4 in the black half, x = 60 in the white
  // half, at byte (y * 64 + x) * 4.
  const uint8_t* black = &img->pixels[(16 * 64 + 4) * 4];
  const uint8_t* white = &img->pixels[(16 * 64 + 60) * 4];
  EXPECT_EQ(black[3], 0) << "a black ground must vanish, not darken what lies behind it";
  // The colour is premultiplied by alpha, so a clear pixel is black too.
  EXPECT_EQ(black[0], 0);
  EXPECT_NEAR(white[3], 255, 2);
  EXPECT_NEAR(white[0], 255, 3);
  EXPECT_EQ(t->buildOpacityMap(0.5f, 2.0f), 1) << "a range outside [0, 1] is refused";
  // An unknown format code is refused with 1, like the bad range above.
  EXPECT_EQ(t->convertToPixelFormat(77), 1);

  // Drawn with (1, 5) blending over red: black half keeps all of the red, white half is white.
  tvRenderer* r = tvRenderer::getInstance();
  r->setClearColor(1, 0, 0, 1);
  r->clearColorBuffer();
  r->setActiveTextureUnit(0);
  r->setState(TV_RS_TEXTURE_UNIT_2D, true);
  t->bind(0);
  r->useFixedFunction();
  r->setState(TV_RS_BLENDING, true);
  // ONE, ONE_MINUS_SRC_ALPHA composites premultiplied colour: result = src + dst * (1 - a). The
  // black half has src 0 and a 0, leaving red 255; the white half has src 255 and a 1, giving
  // white, so green is 255.
  r->setBlendingFactors(TV_BLEND_ONE, TV_BLEND_ONE_MINUS_SRC_ALPHA);
  r->drawFullScreenQuad(kWidth, kHeight, 2, 2);
  auto p = readPixels(0, 0, kWidth, kHeight);
  // x = 40 lies in the black half and x = 280 in the white half of the 320-wide window.
  EXPECT_NEAR(p.at(kWidth / 8, kHeight / 2, 0), 255, 4);
  EXPECT_NEAR(p.at(kWidth / 8, kHeight / 2, 1), 0, 4);
  EXPECT_NEAR(p.at(7 * kWidth / 8, kHeight / 2, 1), 255, 4);
  tvTextureMgr::getInstance()->destroyTexture(t);
}

// Expected alpha is (luminance - min) / (max - min) clamped to [0, 1] and scaled to 255. Grey 128
// is 0.502: (0.502 - 0.1) / 0.9 = 0.447, about 114; (0.502 - 0.25) / 0.5 = 0.504, about 129. When
// min equals max the ramp collapses to a step.
TEST_F(EngineGlTest, OpacityMapRampsLinearlyBetweenItsTwoLuminances) {
  struct Case {
    uint8_t grey;
    float min, max;
    int alpha;  // expected, 0..255
  } const cases[] = {
      {128, 0.1f, 1.0f, 114},   // (0.502 - 0.1) / 0.9
      {128, 0.25f, 0.75f, 129},  // the middle of the range
      {40, 0.25f, 0.75f, 0},     // below min
      {230, 0.25f, 0.75f, 255},  // above max
      {150, 0.5f, 0.5f, 255},    // an empty range is a threshold
      {100, 0.5f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.grey) << " in (" << c.min << ", " << c.max << ")");
    auto jpeg = twoToneJpeg(16, 16, c.grey, c.grey);
    // Every case reuses one name; the texture is destroyed at the end of each pass, otherwise the
    // cached texture from the first case would come back instead of a new decode.
    tvTexture* t = tvTextureMgr::getInstance()->createTexture2D("opacity_ramp_test", jpeg.data(), uint32_t(jpeg.size()));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->buildOpacityMap(c.min, c.max), 0);
    const uint8_t* px = &t->getImage()->pixels[(8 * 16 + 8) * 4];
    EXPECT_NEAR(px[3], c.alpha, 3);
    // Premultiplied colour: for grey 128 with alpha 114 the red byte is about 128 * 114 / 255 =
    // 57.
    EXPECT_NEAR(px[0], c.grey * c.alpha / 255, 3) << "premultiplied";
    tvTextureMgr::getInstance()->destroyTexture(t);
  }
}

TEST_F(EngineGlTest, DataTexturesLoadAndDxtGoesCompressedWhenTheDriverTakesIt) {
  // Loaded from a file relative to the data path, then found again by that same name through
  // getTexture.
  tvTexture* cement = tvTextureMgr::getInstance()->createTexture2D("data/cement.dds");
  ASSERT_NE(cement, nullptr);
  EXPECT_EQ(tvTextureMgr::getInstance()->getTexture("data/cement.dds"), cement);
  tvRenderer* r = tvRenderer::getInstance();
  r->setActiveTextureUnit(0);
  r->setState(TV_RS_TEXTURE_UNIT_2D, true);
  r->bindTexture(cement);
  bool s3tc = r->getHardwareCaps()->hasExtension("GL_EXT_texture_compression_s3tc");
  // The DXT blocks stay compressed on the GPU exactly when the driver lists S3TC.
  EXPECT_EQ(cement->isCompressedOnGpu(), s3tc);
  r->useFixedFunction();
  r->setState(TV_RS_BLENDING, false);
  r->drawFullScreenQuad(kWidth, kHeight, 2, 2);
  auto p = readPixels(0, 0, kWidth, kHeight);
  EXPECT_GT(p.at(kWidth / 2, kHeight / 2, 0), 40) << "grey cement, not black";
  // Converting needs pixels: the blocks are decompressed on the CPU.
  EXPECT_EQ(cement->convertToPixelFormat(TV_PF_R8G8B8A8), 0);
  r->bindTexture(cement);
  EXPECT_FALSE(cement->isCompressedOnGpu());
  for (const char* f : {"data/cementDOT3.jpg", "data/stones_512x512.jpg", "data/stones_NM_512x512.jpg",
                        "data/stones_NM.jpg", "data/missf.jpg"})
    EXPECT_NE(tvTextureMgr::getInstance()->createTexture2D(f), nullptr) << f;
}

TEST_F(EngineGlTest, BadImagesGiveNullAndALogLine) {
  // The log folder is set before the trace manager restarts; the shutdown first makes startup open
  // a new file under this name prefix.
  setenv("SWIRLBENCH_LOG_DIR", "/tmp", 1);
  tvTraceMgr* log = tvTraceMgr::getInstance();
  log->shutdown();
  log->setLogFileName("engine-texture-test-");
  ASSERT_EQ(log->startup(), 0);
  auto jpeg = twoToneJpeg(64, 64);
  // Half of a valid JPEG, 300 repeated bytes, and a DDS header with the "DDS " magic and header
  // size 124 but an impossible height: each must be refused with null.
  std::vector<uint8_t> truncated(jpeg.begin(), jpeg.begin() + jpeg.size() / 2);
  std::vector<uint8_t> garbage(300, 0x5A);
  std::vector<uint8_t> dds_header(128, 0);
  dds_header[0] = 'D', dds_header[1] = 'D', dds_header[2] = 'S', dds_header[3] = ' ';
  dds_header[4] = 124;
  dds_header[12] = dds_header[13] = dds_header[14] = dds_header[15] = 0x7F;  // huge height
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {{"truncated.jpg", truncated}, {"garbage.bin", garbage}, {"hostile.dds", dds_header}};
  for (const Case& c : cases)
    EXPECT_EQ(tvTextureMgr::getInstance()->createTexture2D(c.name, c.bytes.data(), uint32_t(c.bytes.size())),
              nullptr)
        << c.name;
  // Null data and a missing file are refused too; only the named failures are then looked for in
  // the log, so "x" is not checked.
  EXPECT_EQ(tvTextureMgr::getInstance()->createTexture2D("x", nullptr, 10), nullptr);
  EXPECT_EQ(tvTextureMgr::getInstance()->createTexture2D("data/does_not_exist.jpg"), nullptr);
  std::string text = readFile(log->getLogFilePath());
  for (const char* what : {"truncated.jpg", "garbage.bin", "hostile.dds", "does_not_exist.jpg"})
    EXPECT_NE(text.find(what), std::string::npos) << what;
  // The log file is removed before shutdown; its path is read from the manager, which still holds
  // it.
  std::remove(log->getLogFilePath().c_str());
  log->shutdown();
}
