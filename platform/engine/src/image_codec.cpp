// Image decoding in software.
//
// JPEG: libjpeg reports fatal errors through error_exit, which here jumps back
// with longjmp instead of ending the process. Only plain data lives in the
// frame that calls setjmp; the output vector belongs to the caller. Damaged
// entropy data is a warning to libjpeg (it pads with grey and carries on);
// from the start of decompression to the last scanline such warnings end the
// decode, so a truncated file fails instead of giving a half-grey picture. Rows are appended as they
// arrive, so a tiny file declaring a huge picture dies at its end of data
// long before the full-size buffer exists.
//
// DDS: the 128-byte header is parsed field by field (little-endian), every
// level's byte count is computed in 64 bits and checked against what is left
// of the buffer before anything is copied.

#include "image_codec.h"

#include <sys/stat.h>

#include <cstdio>  // before jpeglib.h, which uses FILE

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image_codec_write.h"

namespace Tarvos_nsp::detail {

namespace {

// 256 MiB cap on one image's decoded bytes, also handed to libjpeg as its working-memory limit.
constexpr uint64_t kMaxPixelBytes = 256ull << 20;  // decoded bytes of one image
// The same 256 MiB cap, applied to the encoded file read from disk or passed in memory.
constexpr uint64_t kMaxFileBytes = 256ull << 20;

void setError(std::string& error, const char* fn, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Writes "fn: message" into error; text past 512 bytes is cut off.
void setError(std::string& error, const char* fn, const char* fmt, ...) {
  char text[512];
  int n = std::snprintf(text, sizeof text, "%s: ", fn);
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text + n, sizeof text - n, fmt, args);
  va_end(args);
  error = text;
}

// ---------------------------------------------------------------- JPEG ----

struct JpegErrorMgr {
  // pub must stay the first member. libjpeg keeps a pointer to it, and the handlers cast that
  // pointer back to the whole struct to reach jump, strict and message.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool strict = false;  // corrupt-data warnings are fatal (set while reading scanlines)
  char message[JMSG_LENGTH_MAX] = {};
};

// Formats libjpeg's message into this struct's buffer, which lives in the caller's state, before
// jumping. setjmp in runJpegDecode or runJpegEncode then returns nonzero, and that function
// returns false.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Replaces libjpeg's warning handler. Trace messages (level 0 and up) are ignored, and warnings
// are counted. Only while strict is set do the listed corrupt-data codes go to the error exit;
// other warnings let decoding continue.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<JpegErrorMgr*>(cinfo->err);
  if (level >= 0) return;  // trace messages
  cinfo->err->num_warnings++;
  const int code = cinfo->err->msg_code;
  const bool corrupt = code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE ||
                       code == JWRN_MUST_RESYNC || code == JWRN_ARITH_BAD_CODE || code == JWRN_NOT_SEQUENTIAL ||
                       code == JWRN_BOGUS_PROGRESSION;
  if (err->strict && corrupt) jpegErrorExit(cinfo);
}

// Keeps libjpeg from printing anything to stderr.
void jpegOutputMessage(j_common_ptr) {}

// Must run before jpeg_create_*, which reads cinfo.err.
void installErrorMgr(jpeg_error_mgr& pub) {
  jpeg_std_error(&pub);
  pub.error_exit = jpegErrorExit;
  pub.emit_message = jpegEmitMessage;
  pub.output_message = jpegOutputMessage;
}

// Everything the setjmp frame touches after a jump lives here, outside it.
struct JpegDecodeState {
  jpeg_decompress_struct cinfo;
  JpegErrorMgr err;
  const char* failure = nullptr;  // our own reason, when not libjpeg's
  int width = 0, height = 0, channels = 0;
};

// When libjpeg's error exit jumps back, setjmp returns 1 and the decode fails. Everything that
// must survive the jump is in `s` or the caller's vector, never in locals here. The header's size
// is checked against kMaxImageSide before any pixel work starts.
bool runJpegDecode(JpegDecodeState& s, const uint8_t* data, size_t size, std::vector<uint8_t>& pixels) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_decompress(&s.cinfo);
  // Bounds libjpeg's own working buffers, such as a progressive file's coefficients, by the same
  // cap as the pixels.
  s.cinfo.mem->max_memory_to_use = static_cast<long>(kMaxPixelBytes);
  jpeg_mem_src(&s.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&s.cinfo, TRUE);

  const JDIMENSION w = s.cinfo.image_width, h = s.cinfo.image_height;
  if (w == 0 || h == 0 || w > static_cast<JDIMENSION>(kMaxImageSide) || h > static_cast<JDIMENSION>(kMaxImageSide)) {
    s.failure = "image size out of range";
    return false;
  }
  // YCbCr and RGB files both come out as 3-channel RGB and greyscale as 1 channel. Every other
  // colour space is refused before decompression starts.
  switch (s.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: s.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_YCbCr:
    case JCS_RGB: s.cinfo.out_color_space = JCS_RGB; break;
    default: s.failure = "unsupported colour space (CMYK or YCCK)"; return false;
  }
  // A progressive file is read whole inside jpeg_start_decompress, so damage is fatal from here on.
  s.err.strict = true;
  jpeg_start_decompress(&s.cinfo);
  const int channels = s.cinfo.output_components;
  const size_t stride = static_cast<size_t>(s.cinfo.output_width) * channels;
  // Checked again with the output size, in 64 bits; e.g. 640x480 RGB has a stride of 1920 and
  // needs 921600 bytes.
  if (static_cast<uint64_t>(stride) * s.cinfo.output_height > kMaxPixelBytes) {
    s.failure = "image too large";
    return false;
  }
  pixels.clear();
  while (s.cinfo.output_scanline < s.cinfo.output_height) {
    const size_t row = s.cinfo.output_scanline;
    // Out of memory is one more reason to fail: the caller still destroys the decompressor.
    try {
      pixels.resize((row + 1) * stride);
    } catch (const std::bad_alloc&) {
      s.failure = "out of memory for the pixels";
      return false;
    }
    JSAMPROW rows[1] = {pixels.data() + row * stride};
    // With a memory source, libjpeg cannot suspend for more data, so a zero row count can only
    // mean failure.
    if (jpeg_read_scanlines(&s.cinfo, rows, 1) != 1) {
      s.failure = "no scanline data";
      return false;
    }
  }
  s.err.strict = false;  // a missing end marker after complete pixel data is harmless
  jpeg_finish_decompress(&s.cinfo);
  // The size and channel count are written only after the last row, so on failure they stay 0.
  s.width = static_cast<int>(s.cinfo.output_width);
  s.height = static_cast<int>(s.cinfo.output_height);
  s.channels = channels;
  return true;
}

struct JpegEncodeState {
  jpeg_compress_struct cinfo;
  JpegErrorMgr err;
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
};

// Uses the same setjmp scheme as the decode. jpeg_mem_dest allocates s.buffer, and encodeJpeg
// frees it whether or not encoding succeeded. Rows are read from the caller's tightly packed
// pixels, top row first.
bool runJpegEncode(JpegEncodeState& s, const uint8_t* pixels, int width, int height, int channels, int quality,
                   bool progressive) {
  if (setjmp(s.err.jump)) return false;
  jpeg_create_compress(&s.cinfo);
  jpeg_mem_dest(&s.cinfo, &s.buffer, &s.length);
  s.cinfo.image_width = static_cast<JDIMENSION>(width);
  s.cinfo.image_height = static_cast<JDIMENSION>(height);
  s.cinfo.input_components = channels;
  s.cinfo.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s.cinfo);
  // TRUE limits the quantisation tables to baseline values. optimize_coding builds Huffman tables
  // for this image, giving smaller files at the cost of an extra pass.
  jpeg_set_quality(&s.cinfo, quality, TRUE);
  s.cinfo.optimize_coding = TRUE;
  if (progressive) jpeg_simple_progression(&s.cinfo);
  jpeg_start_compress(&s.cinfo, TRUE);
  const size_t stride = static_cast<size_t>(width) * channels;
  while (s.cinfo.next_scanline < s.cinfo.image_height) {
    // libjpeg's row pointer is non-const but the compressor only reads it.
    JSAMPROW rows[1] = {const_cast<uint8_t*>(pixels) + s.cinfo.next_scanline * stride};
    jpeg_write_scanlines(&s.cinfo, rows, 1);
  }
  jpeg_finish_compress(&s.cinfo);
  return true;
}

// ----------------------------------------------------------------- DDS ----

constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCC = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
constexpr uint32_t kDdsCaps2CubeMap = 0x200;
constexpr uint32_t kDdsCaps2Volume = 0x200000;
constexpr size_t kDdsHeaderBytes = 128;  // magic + 124-byte header

// Reads little-endian whatever the host's byte order, as every DDS field is stored.
uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The first character goes into the lowest byte, matching how readLe32 reads the file's four code
// bytes.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// One channel of a packed pixel: where its bits are and how to widen them to 8.
struct MaskChannel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  bool present() const { return mask != 0; }
  // Returns 255 when the channel has no mask. Otherwise the field is isolated and scaled from
  // 0..max to 0..255 with rounding: a 5-bit field (max 31) holding 16 gives (16*255+15)/31 = 132.
  uint8_t extract(uint32_t pixel) const {
    if (!mask) return 255;
    const uint32_t v = (pixel & mask) >> shift;
    return static_cast<uint8_t>((static_cast<uint64_t>(v) * 255 + max / 2) / max);
  }
};

// shift counts the mask's trailing zeros and max is the mask shifted down, e.g. 0xF800 gives shift
// 11, max 31. A zero mask returns at once, so the shift loop always finds a set bit.
MaskChannel makeChannel(uint32_t mask) {
  MaskChannel c;
  if (!mask) return c;
  c.mask = mask;
  while (!((mask >> c.shift) & 1u)) c.shift++;
  c.max = mask >> c.shift;
  return c;
}

// A 4x4 block takes 8 bytes in DXT1 and 16 in DXT3 and DXT5.
int blockBytes(BlockFormat f) { return f == BlockFormat::DXT1 ? 8 : 16; }

// Block counts round up and are at least 1: a 10x6 DXT5 level is 3x2 blocks of 16, 96 bytes, and
// 1x1 still takes one block. The 64-bit product cannot wrap.
uint64_t levelBytes(BlockFormat f, uint32_t w, uint32_t h) {
  const uint64_t bw = std::max<uint64_t>(1, (w + 3) / 4), bh = std::max<uint64_t>(1, (h + 3) / 4);
  return bw * bh * blockBytes(f);
}

// Colour endpoints and the four-entry palette of a DXT colour block.
void decodeColourBlock(const uint8_t* b, bool allow_transparent, uint8_t out[16][4]) {
  const uint32_t c0 = b[0] | b[1] << 8, c1 = b[2] | b[3] << 8;
  uint8_t pal[4][4];
  auto expand = [](uint32_t c, uint8_t* p) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, bl = c & 31;
    p[0] = static_cast<uint8_t>(r << 3 | r >> 2);
    p[1] = static_cast<uint8_t>(g << 2 | g >> 4);
    p[2] = static_cast<uint8_t>(bl << 3 | bl >> 2);
    p[3] = 255;
  };
  expand(c0, pal[0]);
  expand(c1, pal[1]);
  if (c0 > c1 || !allow_transparent) {
    for (int i = 0; i < 3; ++i) {
      pal[2][i] = static_cast<uint8_t>((2 * pal[0][i] + pal[1][i] + 1) / 3);
      pal[3][i] = static_cast<uint8_t>((pal[0][i] + 2 * pal[1][i] + 1) / 3);
    }
    pal[2][3] = pal[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) pal[2][i] = static_cast<uint8_t>((pal[0][i] + pal[1][i] + 1) / 2);
    pal[2][3] = 255;
    pal[3][0] = pal[3][1] = pal[3][2] = pal[3][3] = 0;
  }
  const uint32_t idx = readLe32(b + 4);
  for (int i = 0; i < 16; ++i) std::memcpy(out[i], pal[(idx >> (2 * i)) & 3], 4);
}

// Each texel has 4 bits, low nibble first, widened by 17 so 15 becomes 255. Only alpha is written,
// so the colour block must be decoded first.
void decodeExplicitAlpha(const uint8_t* b, uint8_t out[16][4]) {
  for (int i = 0; i < 16; ++i) {
    const uint32_t a = (b[i / 2] >> ((i & 1) * 4)) & 15;
    out[i][3] = static_cast<uint8_t>(a * 17);
  }
}

// With a0 > a1 there are six interpolated steps; otherwise four, plus fixed 0 and 255. For a0 255
// and a1 0, pal[2] is (6*255+3)/7 = 219. The 48 bits after the endpoints hold the 3-bit indices,
// texel 0 lowest.
void decodeInterpolatedAlpha(const uint8_t* b, uint8_t out[16][4]) {
  const uint32_t a0 = b[0], a1 = b[1];
  uint8_t pal[8];
  pal[0] = static_cast<uint8_t>(a0);
  pal[1] = static_cast<uint8_t>(a1);
  if (a0 > a1) {
    for (int i = 1; i < 7; ++i) pal[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
  } else {
    for (int i = 1; i < 5; ++i) pal[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
    pal[6] = 0;
    pal[7] = 255;
  }
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(b[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) out[i][3] = pal[(bits >> (3 * i)) & 7];
}

// Only level 0 is read; any further mip data is ignored and out.mips is cleared. Luminance gives 1
// channel, or 4 with alpha. Alpha-only gives white with that alpha. RGB gives 3 channels, or 4
// with an alpha mask.
bool decodeUncompressedDds(const uint8_t* pf, uint32_t width, uint32_t height, const uint8_t* body, size_t body_size,
                           Image& out, std::string& error) {
  const uint32_t flags = readLe32(pf + 4), bits = readLe32(pf + 12);
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    setError(error, "decodeDds", "unsupported bit count %u", bits);
    return false;
  }
  const bool luminance = flags & kDdpfLuminance, rgb = flags & kDdpfRgb, alpha_only = (flags & kDdpfAlpha) && !rgb &&
                                                                                        !luminance;
  if (!luminance && !rgb && !alpha_only) {
    setError(error, "decodeDds", "unsupported pixel format (flags 0x%x)", flags);
    return false;
  }
  // Masks are clipped to the pixel's width, e.g. 0xFFFF for 16 bits. 32 bits is a separate case
  // because shifting by 32 is undefined.
  const uint32_t limit = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  const MaskChannel r = makeChannel(readLe32(pf + 16) & limit), g = makeChannel(readLe32(pf + 20) & limit),
                    b = makeChannel(readLe32(pf + 24) & limit);
  const bool has_alpha = (flags & (kDdpfAlphaPixels | kDdpfAlpha)) != 0;
  const MaskChannel a = makeChannel(has_alpha ? readLe32(pf + 28) & limit : 0);
  if ((rgb && !r.present() && !g.present() && !b.present()) || (luminance && !r.present()) ||
      (alpha_only && !a.present())) {
    setError(error, "decodeDds", "pixel format without channel masks");
    return false;
  }
  const int bpp = static_cast<int>(bits / 8);
  // The size is checked in 64 bits before a single pixel is read, so the loop below stays inside
  // body.
  const uint64_t need = static_cast<uint64_t>(width) * height * bpp;
  if (need > body_size) {
    setError(error, "decodeDds", "pixel data truncated (%llu of %llu bytes)", static_cast<unsigned long long>(body_size),
             static_cast<unsigned long long>(need));
    return false;
  }
  int channels = 3;
  if (luminance) channels = a.present() ? 4 : 1;
  else if (alpha_only || a.present()) channels = 4;
  if (static_cast<uint64_t>(width) * height * channels > kMaxPixelBytes) {
    setError(error, "decodeDds", "image too large");
    return false;
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.channels = channels;
  out.block = BlockFormat::None;
  out.mips.clear();
  out.pixels.assign(static_cast<size_t>(width) * height * channels, 0);
  const size_t count = static_cast<size_t>(width) * height;
  uint8_t* dst = out.pixels.data();
  for (size_t i = 0; i < count; ++i, dst += channels) {
    const uint8_t* s = body + i * bpp;
    uint32_t px = 0;
    // Assembles the pixel from bpp bytes, least significant first.
    for (int k = 0; k < bpp; ++k) px |= static_cast<uint32_t>(s[k]) << (8 * k);
    if (alpha_only) {
      dst[0] = dst[1] = dst[2] = 255;
      dst[3] = a.extract(px);
    } else if (luminance) {
      const uint8_t l = r.extract(px);
      if (channels == 1) {
        dst[0] = l;
      } else {
        dst[0] = dst[1] = dst[2] = l;
        dst[3] = a.extract(px);
      }
    } else {
      // An RGB channel without a mask becomes 0, whereas extract alone would give 255 (the alpha
      // default).
      dst[0] = r.present() ? r.extract(px) : 0;
      dst[1] = g.present() ? g.extract(px) : 0;
      dst[2] = b.present() ? b.extract(px) : 0;
      if (channels == 4) dst[3] = a.extract(px);
    }
  }
  return true;
}

// Counts the levels from full size down to 1x1: 256x64 gives 9 (256, 128, ..., 1 along the long
// side).
int fullChainLength(uint32_t w, uint32_t h) {
  int n = 1;
  while (w > 1 || h > 1) {
    w = std::max<uint32_t>(1, w / 2);
    h = std::max<uint32_t>(1, h / 2);
    ++n;
  }
  return n;
}

}  // namespace

// The SOI bytes and the size are checked before libjpeg is touched. jpeg_destroy_decompress runs
// on both the success and the jump path. Our own failure reason is reported in preference to
// libjpeg's message, and `out` is replaced only on success.
bool decodeJpeg(const uint8_t* data, size_t size, Image& out, std::string& error) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) {
    setError(error, "decodeJpeg", "not a JPEG file");
    return false;
  }
  if (size > kMaxFileBytes) {
    setError(error, "decodeJpeg", "file too large");
    return false;
  }
  // Value-initialising s leaves failure null and message empty until something sets them.
  JpegDecodeState s{};
  installErrorMgr(s.err.pub);
  s.cinfo.err = &s.err.pub;
  std::vector<uint8_t> pixels;
  const bool ok = runJpegDecode(s, data, size, pixels);
  jpeg_destroy_decompress(&s.cinfo);
  if (!ok) {
    setError(error, "decodeJpeg", "%s", s.failure ? s.failure : s.err.message);
    return false;
  }
  out = Image{};
  out.width = s.width;
  out.height = s.height;
  out.channels = s.channels;
  out.pixels = std::move(pixels);
  return true;
}

// Accepts 1 or 3 channels, sides 1..kMaxImageSide and quality 1..100. The encoded bytes are copied
// into `out` only on success; otherwise `out` is left as it was.
bool encodeJpeg(const uint8_t* pixels, int width, int height, int channels, int quality, std::vector<uint8_t>& out,
                std::string& error, bool progressive) {
  if (!pixels || width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide ||
      (channels != 1 && channels != 3) || quality < 1 || quality > 100) {
    setError(error, "encodeJpeg", "invalid arguments (%dx%d, %d channels, quality %d)", width, height, channels,
             quality);
    return false;
  }
  JpegEncodeState s{};
  installErrorMgr(s.err.pub);
  s.cinfo.err = &s.err.pub;
  const bool ok = runJpegEncode(s, pixels, width, height, channels, quality, progressive);
  jpeg_destroy_compress(&s.cinfo);
  if (ok) out.assign(s.buffer, s.buffer + s.length);
  std::free(s.buffer);
  if (!ok) setError(error, "encodeJpeg", "%s", s.err.message);
  return ok;
}

// Header fields are read at offsets past the 4-byte magic, and the two declared sizes must be 124
// and 32. Files without the FourCC flag go to the uncompressed decoder. DXT1, DXT3 and DXT5 are
// kept compressed as their mip chain, always reported as 4 channels.
bool decodeDds(const uint8_t* data, size_t size, Image& out, std::string& error) {
  if (!data || size < 4 || std::memcmp(data, "DDS ", 4) != 0) {
    setError(error, "decodeDds", "not a DDS file");
    return false;
  }
  if (size < kDdsHeaderBytes) {
    setError(error, "decodeDds", "header truncated (%zu bytes)", size);
    return false;
  }
  const uint8_t* h = data + 4;
  const uint32_t header_size = readLe32(h), flags = readLe32(h + 4), height = readLe32(h + 8),
                 width = readLe32(h + 12), mip_field = readLe32(h + 24);
  const uint8_t* pf = h + 72;
  const uint32_t pf_size = readLe32(pf), pf_flags = readLe32(pf + 4), four_cc = readLe32(pf + 8);
  const uint32_t caps2 = readLe32(h + 108);
  if (header_size != 124 || pf_size != 32) {
    setError(error, "decodeDds", "bad header sizes (%u, %u)", header_size, pf_size);
    return false;
  }
  if (width == 0 || height == 0 || width > static_cast<uint32_t>(kMaxImageSide) ||
      height > static_cast<uint32_t>(kMaxImageSide)) {
    setError(error, "decodeDds", "image size %ux%u out of range", width, height);
    return false;
  }
  if (caps2 & (kDdsCaps2CubeMap | kDdsCaps2Volume)) {
    setError(error, "decodeDds", "cube maps and volume textures are not supported");
    return false;
  }
  const uint8_t* body = data + kDdsHeaderBytes;
  const size_t body_size = size - kDdsHeaderBytes;

  if (!(pf_flags & kDdpfFourCC)) return decodeUncompressedDds(pf, width, height, body, body_size, out, error);

  BlockFormat format = BlockFormat::None;
  if (four_cc == fourCC('D', 'X', 'T', '1')) format = BlockFormat::DXT1;
  else if (four_cc == fourCC('D', 'X', 'T', '3')) format = BlockFormat::DXT3;
  else if (four_cc == fourCC('D', 'X', 'T', '5')) format = BlockFormat::DXT5;
  if (format == BlockFormat::None) {
    // An unknown code goes into the message with non-printable bytes shown as '?'.
    char code[5] = {};
    for (int i = 0; i < 4; ++i) {
      const char c = static_cast<char>((four_cc >> (8 * i)) & 0xFF);
      code[i] = (c >= 32 && c < 127) ? c : '?';
    }
    setError(error, "decodeDds", "unsupported compression \"%s\"", code);
    return false;
  }
  const int full_chain = fullChainLength(width, height);
  int levels = 1;
  // The mip count is used only when its flag is set and it is above 1; otherwise one level is
  // kept. A count longer than the full chain is refused, so 8x8 allows at most 4.
  if ((flags & kDdsdMipMapCount) && mip_field > 1) {
    if (mip_field > static_cast<uint32_t>(full_chain)) {
      setError(error, "decodeDds", "%u mip levels for a %ux%u image (at most %d)", mip_field, width, height,
               full_chain);
      return false;
    }
    levels = static_cast<int>(mip_field);
  }
  // Check the whole chain before allocating any of it.
  uint64_t total = 0;
  // Each level halves with flooring, never below 1. Because the total is at most body_size, every
  // copy in the loop below stays inside the buffer.
  for (int i = 0; i < levels; ++i)
    total += levelBytes(format, std::max<uint32_t>(1, width >> i), std::max<uint32_t>(1, height >> i));
  if (total > body_size) {
    setError(error, "decodeDds", "%d mip levels need %llu bytes, file has %zu", levels,
             static_cast<unsigned long long>(total), body_size);
    return false;
  }
  out = Image{};
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.channels = 4;
  out.block = format;
  out.mips.resize(levels);
  size_t offset = 0;
  for (int i = 0; i < levels; ++i) {
    MipLevel& m = out.mips[i];
    m.width = static_cast<int>(std::max<uint32_t>(1, width >> i));
    m.height = static_cast<int>(std::max<uint32_t>(1, height >> i));
    const size_t n = static_cast<size_t>(levelBytes(format, m.width, m.height));
    m.data.assign(body + offset, body + offset + n);
    offset += n;
  }
  return true;
}

// Chooses the decoder by magic bytes alone; file names and extensions play no part.
bool decodeImage(const uint8_t* data, size_t size, Image& out, std::string& error) {
  if (data && size >= 2 && data[0] == 0xFF && data[1] == 0xD8) return decodeJpeg(data, size, out, error);
  if (data && size >= 4 && std::memcmp(data, "DDS ", 4) == 0) return decodeDds(data, size, out, error);
  setError(error, "decodeImage", "unknown image format");
  return false;
}

// fstat runs on the handle that is then read, so the size and regular-file checks apply to that
// same file. Reading goes in 64 KiB chunks and rechecks the cap as bytes arrive, in case the file
// grows after fstat. Decode errors get the path prefixed.
bool loadImageFile(const char* path, Image& out, std::string& error) {
  if (!path || !*path) {
    setError(error, "loadImageFile", "no file name");
    return false;
  }
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    setError(error, "loadImageFile", "can't open %s: %s", path, std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    setError(error, "loadImageFile", "%s is not a regular file of at most %llu bytes", path,
             static_cast<unsigned long long>(kMaxFileBytes));
    std::fclose(f);
    return false;
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  bool ok = true;
  uint8_t chunk[65536];
  while (ok) {
    const size_t n = std::fread(chunk, 1, sizeof chunk, f);
    if (n == 0) break;
    if (bytes.size() + n > kMaxFileBytes) {
      setError(error, "loadImageFile", "%s is larger than %llu bytes", path,
               static_cast<unsigned long long>(kMaxFileBytes));
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  if (ok && std::ferror(f)) {
    setError(error, "loadImageFile", "can't read %s", path);
    ok = false;
  }
  std::fclose(f);
  if (!ok) return false;
  if (!decodeImage(bytes.data(), bytes.size(), out, error)) {
    error = std::string("loadImageFile: ") + path + ": " + error;
    return false;
  }
  return true;
}

// Only level 0 is decoded, and the smaller mips are dropped. Level 0 must match the image size and
// hold enough bytes. Edge blocks are clipped: a 10-pixel-wide image has 3 block columns, and the
// last one contributes 2 pixels.
bool decompressBlocks(Image& image, std::string& error) {
  if (image.block == BlockFormat::None) return true;
  if (image.mips.empty() || image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide ||
      image.height > kMaxImageSide) {
    setError(error, "decompressBlocks", "image without level 0");
    return false;
  }
  const MipLevel& top = image.mips[0];
  const uint64_t need = levelBytes(image.block, image.width, image.height);
  if (top.width != image.width || top.height != image.height || top.data.size() < need) {
    setError(error, "decompressBlocks", "level 0 holds %zu of %llu bytes", top.data.size(),
             static_cast<unsigned long long>(need));
    return false;
  }
  const int w = image.width, h = image.height, bw = (w + 3) / 4, bh = (h + 3) / 4;
  const int bytes = blockBytes(image.block);
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  uint8_t texel[16][4];
  for (int by = 0; by < bh; ++by) {
    for (int bx = 0; bx < bw; ++bx) {
      const uint8_t* b = top.data.data() + (static_cast<size_t>(by) * bw + bx) * bytes;
      switch (image.block) {
        case BlockFormat::DXT1: decodeColourBlock(b, true, texel); break;
        case BlockFormat::DXT3:
          // In DXT3 and DXT5 the alpha block comes first and the colour block second. Colour is
          // decoded without the transparent mode, then the alpha decoder overwrites channel 3.
          decodeColourBlock(b + 8, false, texel);
          decodeExplicitAlpha(b, texel);
          break;
        case BlockFormat::DXT5:
          decodeColourBlock(b + 8, false, texel);
          decodeInterpolatedAlpha(b, texel);
          break;
        case BlockFormat::None: break;
      }
      for (int y = 0; y < 4 && by * 4 + y < h; ++y)
        for (int x = 0; x < 4 && bx * 4 + x < w; ++x)
          std::memcpy(&pixels[(static_cast<size_t>(by * 4 + y) * w + bx * 4 + x) * 4], texel[y * 4 + x], 4);
    }
  }
  image.pixels = std::move(pixels);
  image.channels = 4;
  image.block = BlockFormat::None;
  image.mips.clear();
  return true;
}

// The image is left unchanged for a target other than 1, 3 or 4 channels, for a failed
// decompression, for an unusual source channel count, and for too few pixel bytes. Block images
// are decompressed first, so their mip chain is lost.
void convertChannels(Image& image, int channels) {
  if (channels != 1 && channels != 3 && channels != 4) return;
  if (image.block != BlockFormat::None) {
    std::string ignored;
    if (!decompressBlocks(image, ignored)) return;
  }
  const int from = image.channels;
  if (from == channels || (from != 1 && from != 3 && from != 4)) return;
  const size_t count = static_cast<size_t>(image.width) * image.height;
  if (image.pixels.size() < count * from) return;
  std::vector<uint8_t> out(count * channels);
  const uint8_t* s = image.pixels.data();
  uint8_t* d = out.data();
  for (size_t i = 0; i < count; ++i, s += from, d += channels) {
    uint8_t r, g, b, a = 255;
    if (from == 1) {
      r = g = b = s[0];
    } else {
      r = s[0];
      g = s[1];
      b = s[2];
      if (from == 4) a = s[3];
    }
    if (channels == 1) {
      // The weights 77, 150 and 29 sum to 256 and approximate BT.601 luma, with +128 for rounding:
      // white gives (255*256+128)>>8 = 255. Converting to 1 or 3 channels drops alpha, and a
      // source without alpha gets 255.
      d[0] = static_cast<uint8_t>((77u * r + 150u * g + 29u * b + 128u) >> 8);
    } else {
      d[0] = r;
      d[1] = g;
      d[2] = b;
      if (channels == 4) d[3] = a;
    }
  }
  image.pixels = std::move(out);
  image.channels = channels;
}

}  // namespace Tarvos_nsp::detail
