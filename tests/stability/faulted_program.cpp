// The program with one fault put into its stability test on purpose, so that
// the tests see each check catch a real fault in a real run. The first
// argument names the fault; the rest is the program's command line.
//   --fault=none     nothing
//   --fault=pixel    one bit of one pixel flipped in the second compared drawing's read-back
//   --fault=physics  one particle's x moved by one ulp in the live fluid during the second physics check
//   --fault=gl       one GL_INVALID_ENUM raised after the 20th frame
// With SWIRL_FAULT_LOG_DIR set, the log goes to that folder (the test runner
// sets its own SWIRLBENCH_LOG_DIR, which this replaces).

#include <epoxy/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/program.h"

int main(int argc, char** argv) {
  const std::string fault = argc > 1 ? argv[1] : "";
  swirl::ProgramOptions options;
  swirl::StabilityFaults& f = options.stability_faults;
  if (fault == "--fault=pixel") {
    f.pixel_readback = [](uint64_t check, std::span<uint8_t> rgba) {
      if (check == 2 && rgba.size() > 4 * 1000) rgba[4 * 1000 + 1] ^= 0x01;
    };
  } else if (fault == "--fault=physics") {
    f.physics_live_step = [](uint64_t check, NxFluid& fluid) {
      if (check != 2) return;
      NxFluidState state;
      fluid.saveState(state);
      if (state.position.empty()) return;
      state.position[0] = std::nextafter(state.position[0], INFINITY);
      fluid.loadState(state);
    };
  } else if (fault == "--fault=gl") {
    f.after_frame = [](uint64_t frame) {
      if (frame == 20) glEnable(0x1234);
    };
  } else if (fault != "--fault=none") {
    return 99;
  }
  if (const char* log = std::getenv("SWIRL_FAULT_LOG_DIR")) setenv("SWIRLBENCH_LOG_DIR", log, 1);
  std::string line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) line += ' ';
    line += argv[i];
  }
  return swirl::runProgram(line.c_str(), options);
}
