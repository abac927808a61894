/*
 * Watches a running demo frame by frame. frameDone, called after each drawn frame, starts the test
 * clock on its first call. It then reads GL error flags, checks the fluid's particles, samples the
 * sensors about once a second, runs the pixel and physics checks once per check interval, and
 * rewrites the overlay line. Every finding goes into tally_, which lengthReached and finish read;
 * finish prints the verdict and writes the results file. The faults_ callbacks run at fixed points
 * so tests can inject errors, and physicsHook reaches the monitor through the this pointer handed
 * to the fluid.
 */
#include "stability/stability_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/tv_gl_check.h"
#include "report/reporting.h"
#include "results/gpu_temperature.h"
#include "stability/sensors.h"

namespace swirl {

namespace {

// "m:ss", or "h:mm:ss" from an hour on.
std::string clockText(double seconds) {
  // Truncates toward zero, so 59.9 s shows as 0:59; 3725 s gives 1:02:05 (3725/3600 = 1, 3725/60 %
  // 60 = 2, 3725 % 60 = 5).
  const long s = static_cast<long>(seconds);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

StabilityMonitor::StabilityMonitor(StabilityOptions options, StabilityFaults faults)
    : options_(std::move(options)), faults_(std::move(faults)) {
  // A zero, negative or NaN interval becomes 10 s; the negated comparison also catches NaN, for
  // which a plain <= 0 test would be false.
  if (!(options_.check_interval_seconds > 0)) options_.check_interval_seconds = 10;
}

double StabilityMonitor::secondsSince(Clock::time_point t) const {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

bool StabilityMonitor::lengthReached() const {
  // A length of 0 or less means no set end, so this stays false for the whole run.
  return options_.length_seconds > 0 && tally_.elapsed_seconds >= options_.length_seconds;
}

void StabilityMonitor::frameDone(cDemo& demo) {
  // The one time point read here serves both the run's elapsed time and this frame's duration, so
  // the two agree.
  const Clock::time_point now_point = Clock::now();
  // Only the first call runs this block, and it sets start_, so the test clock starts at the end
  // of the first drawn frame, not at construction.
  if (!start_) {
    // What the scene's construction left in GL's flags is not the test's.
    const std::vector<uint32_t> before = Tarvos_nsp::takeGlErrors();
    if (!before.empty()) logInfo("Stability: %zu GL error(s) raised before the test started, not counted.", before.size());
    // Whether debug output could be turned on decides whether readGlErrors also drains the
    // driver's messages.
    debug_output_ = Tarvos_nsp::enableGlDebugOutput();
    logInfo("Stability: test started; checks every %.1f s; %s; GL debug output %s.", options_.check_interval_seconds,
            options_.length_seconds > 0 ? "ends by itself" : "runs until ended",
            debug_output_ ? "on" : "not available");
    start_ = now_point;
    last_frame_ = now_point;
    // The first check is due one interval after the start; next_second_ starts at 0, so the first
    // frame also takes the first sensor reading.
    next_check_ = options_.check_interval_seconds;
  }
  // On the first frame both now and frame_seconds are 0, since start_ and last_frame_ were just
  // set to now_point.
  const double now = std::chrono::duration<double>(now_point - *start_).count();
  const double frame_seconds = std::chrono::duration<double>(now_point - last_frame_).count();
  tally_.elapsed_seconds = now;
  // The first frame has nothing to be timed from, so it is not passed on; warmup_done as left by
  // the last everySecond decides whether the frame is judged.
  if (tally_.frames > 0) tally_.frame_rate.frame(now, frame_seconds, tally_.warmup_done);

  // The hook sees the frame's index from 0, before the increment, and runs before the GL flags are
  // read, so any GL error it raises counts for this frame.
  if (faults_.after_frame) faults_.after_frame(tally_.frames);
  ++tally_.frames;
  readGlErrors(now);
  checkFluid(demo, now);
  // Rounding down and adding one puts the next reading on the next whole second: a frame at 3.7 s
  // sets 4.0, and a long frame that skips several seconds yields one reading, not a burst.
  if (now >= next_second_) {
    everySecond(demo, now);
    next_second_ = std::floor(now) + 1.0;
  }
  if (now >= next_check_) {
    runChecks(demo, now);
    // Measured from when the check ran, not from when it was due, so a late frame pushes all later
    // checks back.
    next_check_ = now + options_.check_interval_seconds;
  }
  updateOverlay(demo, now);
  // The next frame's time starts here: a check's own drawing is not the frame's, and never makes a stall.
  last_frame_ = Clock::now();
}

void StabilityMonitor::readGlErrors(double now) {
  // Each drained flag counts once in gl_errors and once under its code; the name map is rewritten
  // with the same name whenever the code recurs.
  const std::vector<uint32_t> errors = Tarvos_nsp::takeGlErrors();
  for (uint32_t code : errors) {
    ++tally_.gl_errors;
    ++tally_.gl_error_codes[code];
    const std::string name = Tarvos_nsp::glErrorName(code);
    tally_.gl_error_names[code] = name;
    logError("Stability error at %.1f s: GL error %s (0x%04X), %llu GL error(s) so far", now, name.c_str(), code,
             static_cast<unsigned long long>(tally_.gl_errors));
  }
  // Driver messages are only logged, never counted in the tally.
  if (debug_output_)
    for (const std::string& message : Tarvos_nsp::takeGlDebugMessages())
      logError("Stability at %.1f s: the driver says: %s", now, message.c_str());
}

void StabilityMonitor::checkFluid(cDemo& demo, double now) {
  // With no fluid or particle array the frame is skipped and not counted in physics_frame_checks.
  if (demo.fluid == nullptr || demo.particles == nullptr) return;
  // Clamping keeps the span within 0..max_particles records: a count of 1200 with a maximum of
  // 1000 checks 1000, and a negative count checks none.
  const int32_t count = std::clamp(demo.num_particles, 0, demo.max_particles);
  const FluidSanity found =
      sanity_.check(std::span<const ParticleRecord>(demo.particles, static_cast<size_t>(count)),
                    static_cast<uint32_t>(demo.max_particles), demo.fluid->getNbParticles(), demo.physx_scene);
  ++tally_.physics_frame_checks;
  if (found.invalid_particles > 0) {
    tally_.physics_invalid_particles += found.invalid_particles;
    logError("Stability error at %.1f s: %llu particle(s) NaN, below the ground, inside a shape or out of bounds; "
             "%llu physics error(s) so far", now, static_cast<unsigned long long>(found.invalid_particles),
             static_cast<unsigned long long>(tally_.physicsErrors()));
  }
  if (found.id_errors > 0) {
    tally_.physics_id_errors += found.id_errors;
    logError("Stability error at %.1f s: %llu lost or repeated particle id(s); %llu physics error(s) so far", now,
             static_cast<unsigned long long>(found.id_errors), static_cast<unsigned long long>(tally_.physicsErrors()));
  }

  // Steps checked since the last frame.
  const NxFluidStepCheck c = demo.fluid->getStepCheck();
  // The step check holds running totals; an unchanged check count means no new check finished, so
  // no deltas are taken.
  if (c.checks == physics_seen_.checks) return;
  // Deltas of the running totals: if the totals were 3 checks and 5 differing particles and are
  // now 4 and 9, this adds 1 check and 4 rerun errors.
  const uint64_t differing = c.particles_differing - physics_seen_.particles_differing;
  tally_.physics_checks += c.checks - physics_seen_.checks;
  tally_.physics_failed_checks += c.failed_checks - physics_seen_.failed_checks;
  tally_.physics_rerun_errors += differing;
  physics_seen_ = c;
  if (differing > 0)
    logError("Stability error at %.1f s: physics check %llu: %llu particle(s) unlike the step run again; "
             "%llu physics error(s) so far", now, static_cast<unsigned long long>(tally_.physics_checks),
             static_cast<unsigned long long>(differing), static_cast<unsigned long long>(tally_.physicsErrors()));
}

void StabilityMonitor::everySecond(cDemo& demo, double now) {
  SensorSample s;
  s.seconds = now;
  // A reading of zero or less is taken as no reading, so the GPU value stays absent rather than 0.
  const float gpu = readGpuTemperature();
  if (gpu > 0.0f) s.gpu_celsius = gpu;
  s.cpu_celsius = readCpuPackageTemperature(options_.sys_root);
  double sum = 0;
  int clocks = 0;
  // Only CPUs that report a clock enter the mean and the minimum, and value_or lets the first one
  // seed the minimum: 2400, none and 1800 give a mean of 2100 and a minimum of 1800.
  for (const std::optional<double>& mhz : readCpuClocksMhz(options_.sys_root)) {
    if (!mhz) continue;
    sum += *mhz;
    ++clocks;
    s.clock_mhz_min = std::min(s.clock_mhz_min.value_or(*mhz), *mhz);
  }
  if (clocks > 0) s.clock_mhz_mean = sum / clocks;
  s.throttle_count = readThrottleCount(options_.sys_root);
  // A throttled second is one whose summed counter rose above the previous reading; the first
  // reading only sets the baseline, and a second without a reading keeps the old baseline.
  if (s.throttle_count) {
    tally_.throttle_known = true;
    if (last_throttle_ && *s.throttle_count > *last_throttle_) ++tally_.throttled_seconds;
    last_throttle_ = s.throttle_count;
  }
  if (s.gpu_celsius) tally_.gpu_max_celsius = std::max(tally_.gpu_max_celsius.value_or(*s.gpu_celsius), *s.gpu_celsius);
  if (s.cpu_celsius) tally_.cpu_max_celsius = std::max(tally_.cpu_max_celsius.value_or(*s.cpu_celsius), *s.cpu_celsius);
  tally_.sensors.add(s);

  // After the warm-up, warmup_seconds keeps the time of its last second and WarmUp is no longer
  // fed.
  if (tally_.warmup_done) return;
  tally_.warmup_seconds = now;
  // The flag set here makes frame-rate judging start with the next frame.
  if (warmup_.second(now, demo.num_particles)) {
    tally_.warmup_done = true;
    logInfo("Stability: warm-up over after %.1f s (%d live particles%s).", now, demo.num_particles,
            warmup_.steady() ? "" : ", not yet steady");
  }
}

void StabilityMonitor::runChecks(cDemo& demo, double now) {
  // Arms the fluid to run its next step twice, with physicsHook called in between; the outcome
  // reaches the tally through checkFluid's step totals on a later frame.
  if (demo.fluid) demo.fluid->checkNextStep(&StabilityMonitor::physicsHook, this);

  std::function<void(std::span<uint8_t>)> tamper;
  if (faults_.pixel_readback) {
    // The hook gets 0 for the reference drawing and, for later drawings, the number this check
    // will carry after the increment below.
    const uint64_t check = pixels_.hasReference() ? tally_.pixel_checks + 1 : 0;
    tamper = [this, check](std::span<uint8_t> rgba) { faults_.pixel_readback(check, rgba); };
  }
  const PixelCheckResult r = pixels_.run(demo, tamper);
  // The check's own GL calls are checked with the frame's.
  readGlErrors(now);
  // A check that did not run, or that only drew the reference, is not counted.
  if (!r.ran || r.reference) return;
  ++tally_.pixel_checks;
  if (r.differing == 0) return;
  ++tally_.pixel_failed_checks;
  tally_.pixel_errors += r.differing;
  logError("Stability error at %.1f s: pixel check %llu: %llu pixel(s) unlike the first drawing; %llu pixel error(s) "
           "so far", now, static_cast<unsigned long long>(tally_.pixel_checks),
           static_cast<unsigned long long>(r.differing), static_cast<unsigned long long>(tally_.pixel_errors));
}

void StabilityMonitor::physicsHook(void* self, NxFluid& fluid) {
  auto* monitor = static_cast<StabilityMonitor*>(self);
  // Passes the number this physics check will get once checkFluid counts it, from 1.
  if (monitor->faults_.physics_live_step) monitor->faults_.physics_live_step(monitor->tally_.physics_checks + 1, fluid);
}

void StabilityMonitor::updateOverlay(cDemo& demo, double now) {
  // Rewritten every frame into the demo's fixed buffer; snprintf cuts off an over-long line
  // instead of writing past it.
  std::snprintf(demo.stability_text, sizeof demo.stability_text,
                "Stability check: %s%s - pixel errors %llu/%llu - physics errors %llu/%llu - GL errors %llu - stalls %llu",
                clockText(now).c_str(), tally_.warmup_done ? "" : " (warm-up)",
                static_cast<unsigned long long>(tally_.pixel_errors), static_cast<unsigned long long>(tally_.pixel_checks),
                static_cast<unsigned long long>(tally_.physicsErrors()),
                static_cast<unsigned long long>(tally_.physics_checks), static_cast<unsigned long long>(tally_.gl_errors),
                static_cast<unsigned long long>(tally_.frame_rate.stalls()));
}

void StabilityMonitor::releaseGl() { pixels_.release(); }

bool StabilityMonitor::finish() {
  // The verdict is built once and goes both to stdout, flushed at once, and to the log.
  const std::string line = tally_.verdictLine();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  logInfo("%s", line.c_str());
  if (!options_.results_file.empty()) {
    std::string error;
    // A failed write is kept for resultsFileFailed and does not change the returned verdict.
    results_file_failed_ = !writeStabilityFile(options_.results_file, tally_, error);
    if (results_file_failed_) std::fprintf(stderr, "%s\n", error.c_str());
  }
  // passed() rebuilds the reasons from the same tally, so it agrees with the printed line.
  return tally_.passed();
}

}  // namespace swirl
