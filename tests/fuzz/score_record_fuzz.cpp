// The score server's record parser on arbitrary query strings: a record it
// accepts keeps every field within its documented range.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/score_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view vd = text;
  swirl::server::findRecordValue(text, vd);
  swirl::server::ScoreRecord record;
  std::string error;
  if (swirl::server::parseScoreRecord(vd, record, error)) {
    if (record.width < 1 || record.width > 8192 || record.height < 1 || record.height > 8192) std::abort();
    if (record.email.size() > 126 || record.user_name.size() > 63 || record.cpu_name.size() > 127) std::abort();
  } else if (error.empty() || error.find_first_of("[]") != std::string::npos) {
    std::abort();
  }
  return 0;
}
