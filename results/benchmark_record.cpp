/*
 * Fills the fixed-size BenchmarkRecord from the run's results and the user's fields: numbers are
 * copied across, each text is cut to its protocol limit with copyCut, and the e-mail check is left
 * to protocol::emailValid.
 */
#include "results/benchmark_record.h"

#include <cstring>

#include "protocol/score_record.h"

namespace swirl {

namespace {

// Copies at most `max_chars` characters of `src` into `dst`, which holds `capacity` bytes and stays terminated.
void copyCut(char* dst, size_t capacity, const char* src, size_t max_chars) {
  // A null source leaves `dst` as it is, which after the memset in fillBenchmarkRecord is an empty
  // text.
  if (!src) return;
  // strnlen stops at `max_chars`, so a longer source is read no further; the result is also cut to
  // capacity minus one so the terminator fits.
  size_t n = strnlen(src, max_chars);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

int32_t durationSeconds(int32_t max_time_ms) {
  // Milliseconds are read as unsigned, scaled by the float 0.001 widened to double and truncated:
  // 60000 gives 60, 1000 gives 1, and 999 gives 0.
  return static_cast<int32_t>(static_cast<double>(static_cast<uint32_t>(max_time_ms)) *
                              static_cast<double>(0.001f));
}

bool emailFormatValid(const char* email) { return protocol::emailValid(email ? email : ""); }

void fillBenchmarkRecord(const ResultsInput& in, const UserFields& user, BenchmarkRecord& r) {
  // Zeroing the whole record first leaves every text empty unless its source is given and clears
  // any padding bytes.
  std::memset(&r, 0, sizeof r);
  r.reserved = 0;
  r.score = static_cast<int32_t>(in.result_frames);
  r.duration_s = durationSeconds(in.settings.max_time);
  r.width = in.settings.width;
  r.height = in.settings.height;
  r.msaa = in.system.msaa_samples;
  r.fullscreen = in.settings.fullscreen;
  r.gpu_vendor_id = in.gpu_vendor_id;
  r.gpu_device_id = in.gpu_device_id;
  r.cpu_speed_mhz = in.system.cpu_speed_mhz;
  r.num_gpus = in.system.num_gpus;
  r.physx_version = in.physx_version;
  // The mode is 2 when the run used hardware PhysX and 1 otherwise, matching the protocol's
  // physx_mode values.
  r.physx_mode_used = in.hardware_physx ? 2 : 1;
  copyCut(r.email, sizeof r.email, user.email, 126);
  copyCut(r.renderer, sizeof r.renderer, in.system.renderer, 127);
  copyCut(r.drivers, sizeof r.drivers, in.system.drivers, 127);
  copyCut(r.cpu_name, sizeof r.cpu_name, in.system.cpu_name, 127);
  copyCut(r.os_name, sizeof r.os_name, in.system.os_name, 127);
  copyCut(r.gpuz_id, sizeof r.gpuz_id, user.gpuz_id, 126);
  copyCut(r.cpuz_id, sizeof r.cpuz_id, user.cpuz_id, 126);
  copyCut(r.user_name, sizeof r.user_name, user.user_name, 63);
}

}  // namespace swirl
