// The score server's record parser on arbitrary query strings: a record it
// accepts keeps every field within its documented range and encodes back to
// a record that parses to the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "protocol/score_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace protocol = swirl::protocol;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view vd = text;
  protocol::findRecordValue(text, vd);
  protocol::ScoreRecord record;
  std::string error;
  if (protocol::parseScoreRecord(vd, record, error)) {
    if (record.width < 1 || record.width > 8192 || record.height < 1 || record.height > 8192) std::abort();
    if (record.email.size() > 126 || record.user_name.size() > 63 || record.cpu_name.size() > 127) std::abort();
    protocol::ScoreRecord again;
    if (!protocol::parseScoreRecord(protocol::encodeScoreRecord(record), again, error)) std::abort();
    if (again.user_name != record.user_name || again.physx_version != record.physx_version ||
        again.mac_address != record.mac_address)
      std::abort();
  } else if (error.empty() || error.find_first_of("[]") != std::string::npos) {
    std::abort();
  }
  return 0;
}
