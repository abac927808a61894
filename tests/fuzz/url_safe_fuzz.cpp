// The URL-safe copy: never past its capacity, always terminated, and only
// the characters a URL may carry as they are.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "results/submission.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = 1 + data[0] % 160;
  const size_t max_chars = data[1];
  const std::string src = fuzz::cString(data + 2, size - 2);
  // Exactly `capacity` bytes, so that a write past the end is an overrun.
  std::vector<char> dst(capacity);
  swirl::urlSafeCopy(src, max_chars, std::span<char>(dst));
  const size_t length = strnlen(dst.data(), dst.size());
  if (length >= dst.size()) std::abort();
  for (size_t i = 0; i < length; ++i) {
    const char c = dst[i];
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || std::strchr("@/.-%", c) != nullptr;
    if (!allowed) std::abort();
    if (c == '%' && (i + 2 >= length || dst[i + 1] != '2' || dst[i + 2] != '0')) std::abort();  // never a cut "%20"
  }
  if (length == 0 && capacity > 4) std::abort();  // nothing left is "NULL", never an empty field
  return 0;
}
