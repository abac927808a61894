/*
 * Runs the whole program on the main thread and turns how it went into the exit code. runProgram
 * calls the helpers in a fixed order: settings, the log and the engine, a hidden start-up context
 * through which the renderer is queried before any visible window exists, the dialog or the
 * desktop check, the main window, and then a render thread that drives the demo while messageLoop
 * dispatches messages. The two start-up window pointers are shared by openStartupContext and
 * releaseStartupContext. After the render thread is joined, resultsInputFrom builds the results
 * from run_stats, the demo and the RunOutputs record.
 */
#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/data_folder.h"
#include "app/demo_driver.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "app/run_outputs.h"
#include "app/run_settings.h"
#include "app/stability_options.h"
#include "demo/c_demo.h"
#include "engine/tarvos.h"
#include "engine/tv_hardware_caps.h"
#include "engine/tv_kma.h"
#include "engine/tv_render_window.h"
#include "engine/tv_renderer.h"
#include "engine/tv_trace_mgr.h"
#include "os/dialog_host.h"
#include "os/gl_window.h"
#include "os/message_box.h"
#include "os/message_queue.h"
#include "os/quit_signal.h"
#include "os/thread.h"
#include "os/video.h"
#include "report/log_folder.h"
#include "report/product.h"
#include "report/reporting.h"
#include "results/results_output.h"
#include "results/results_report.h"
#include "results/submission.h"
#include "results/system_info.h"
#include "run/frame_timer.h"
#include "run/render_thread.h"
#include "run/run_stats.h"

namespace swirl {

// Written once from the renderer's hardware caps after the start-up context opens. Both stay 0
// when no caps are returned, and resultsInputFrom copies them into every results input.
int32_t display_vendor_id = 0;
int32_t display_device_id = 0;

namespace {

using Tarvos_nsp::Tarvos;
using Tarvos_nsp::tvRenderWindow;
using Tarvos_nsp::tvTraceMgr;

// The hidden window and render window that carry the start-up context.
std::unique_ptr<os::GlWindow> format_window;
// Non-null only between a successful openStartupContext and releaseStartupContext, so the null
// check in releaseStartupContext makes any later call do nothing.
tvRenderWindow* format_render_window = nullptr;

// The render window is closed and destroyed before the GL window it was opened on is dropped, so
// the GL window outlives its user.
void releaseStartupContext() {
  if (!format_render_window) return;
  format_render_window->close();
  Tarvos::getInstance()->destroyRenderWindow(format_render_window);
  format_render_window = nullptr;
  format_window.reset();
}

// The trace manager is shut down before the level and the file-name prefix are set, then
// startLogWithFallback opens the log. The header names the chosen score server's pages, each
// written into a 512-byte buffer bounded by sizeof.
void startLog() {
  tvTraceMgr* trace = tvTraceMgr::getInstance();
  trace->shutdown();
  trace->setTraceLevel(4);
  trace->setLogFileName("PhysX-SwirlBench-");
  startLogWithFallback();
  ScoreServerAddress server = chooseScoreServer(result_options.score_server);
  char home[512], scores[512];
  scoreServerUrl(server, kHomePagePath, home, sizeof home);
  scoreServerUrl(server, kScoresPagePageForLog, scores, sizeof scores);
  logInfo("****************************** %s LOG file ******************************", kProductName);
  logInfo("********** %s  -  %s **********", home, scores);
  logInfo("%s", "**************************************************************************************");
}

// Steps 8 to 11: the hidden 2 x 2 context; false after its error box and clean-up.
bool openStartupContext() {
  Tarvos* tarvos = Tarvos::getInstance();
  // The render window is created first, so every failure below has one to destroy.
  format_render_window = tarvos->createRenderWindow();
  os::GlWindowDesc desc;
  desc.title = "PFormat";
  desc.x = desc.y = 0;
  desc.width = desc.height = 2;
  desc.visible = false;
  desc.borderless = true;
  desc.samples = 2;
  std::string error;
  format_window = os::GlWindow::create(desc, error);
  // Either a missing GL window or a nonzero open() result fails. The GL window's error text is
  // printed only when it gave one, and both pointers are cleared so that releaseStartupContext
  // later finds nothing.
  if (!format_window || format_render_window->open(format_window.get(), 2, 2, 32, 24, 8, 2) != 0) {
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    showErrorBox("Could not initialize %s. Bye!", kProductName);
    tarvos->destroyRenderWindow(format_render_window);
    format_render_window = nullptr;
    format_window.reset();
    return false;
  }
  tarvos->setCurrentRenderWindow(format_render_window);
  if (tarvos->startupRenderer() != 0) {
    showErrorBox("Could not startup the renderer. %s initialization failed.", kProductName);
    tarvos->destroyRenderWindow(format_render_window);
    format_render_window = nullptr;
    format_window.reset();
    // Only this failure also shuts the engine down. On false, runProgram just returns.
    tarvos->shutdown();
    return false;
  }
  return true;
}

// Step 15 without the dialog; false after the error box.
bool desktopHoldsWindow() {
  // The size checked is the size the window will have: below 1 becomes 640 x 480.
  run_settings.clampWindowSize();
  // A fullscreen run is not checked against the desktop here.
  if (run_settings.fullscreen != 0) return true;
  int w = 0, h = 0;
  // When the desktop size cannot be read, the check passes.
  if (!os::desktopSize(w, h)) return true;
  // After clampWindowSize the settings are 1..8192. For example, a 1920 x 1080 desktop rejects a
  // 1280 x 1200 window because 1080 < 1200.
  if (static_cast<uint32_t>(w) < static_cast<uint32_t>(run_settings.width) ||
      static_cast<uint32_t>(h) < static_cast<uint32_t>(run_settings.height)) {
    showErrorBox(kDesktopTooSmall, w, h, run_settings.width, run_settings.height);
    return false;
  }
  return true;
}

// WM_CLOSE is caught before dispatch and sets run_complete, which the render thread reads through
// context.stats. The check after each dispatch ends the loop when a handler or the render thread
// has set that flag. Always returns 0.
int messageLoop() {
  os::Message m;
  while (os::getMessage(m)) {
    if (m.message == os::WM_CLOSE) {
      run_stats.run_complete = 1;
      break;
    }
    os::dispatchMessage(m);
    if (run_stats.run_complete) break;
  }
  return 0;
}

void shutdownEngine() {
  Tarvos::getInstance()->shutdownRenderer();
  Tarvos::getInstance()->shutdown();
}

// The run's result as the results read it; `series` must outlive it.
ResultsInput resultsInputFrom(const cDemo& demo, const DemoDriver& driver, const RunSeries& series) {
  // A benchmark (run_mode 1) reports the result_fps_* figures captured at its end, and any other
  // run reports the live fps_* figures. frame_times points into series.frame_ms, so series must
  // outlive the result.
  ResultsInput in;
  in.settings = runSummaryFrom(run_settings);
  in.result_frames = run_stats.result_frames;
  in.elapsed_ms = run_stats.elapsed_ms;
  in.fps_min = run_settings.run_mode == 1 ? run_stats.result_fps_min : run_stats.fps_min;
  in.fps_max = run_settings.run_mode == 1 ? run_stats.result_fps_max : run_stats.fps_max;
  in.fps_avg = run_settings.run_mode == 1 ? run_stats.result_fps_avg : run_stats.fps_avg;
  in.system = system_info;
  in.physx_version = physx_version_registry;
  in.gpu_vendor_id = display_vendor_id;
  in.gpu_device_id = display_device_id;
  in.hardware_physx = demo.hardware_physx != 0;
  in.frames = run_stats.frames;
  in.particles_end = driver.particlesAtEnd();
  in.frame_times = series.frame_ms.data();
  in.frame_time_count = series.frame_ms.size();
  in.series = &series;
  const DemoFluidCost& cost = demo.fluid_cost;
  in.physics = {cost.solver_threads, cost.kernel_target, cost.steps, cost.particle_steps, cost.step_ns};
  return in;
}

// Reports every completed benchmark: the score line of each run but the last, then the last run's
// results (dialog, submission, results file with all runs), the repeats' mean and spread, the report.
int reportCompletedBenchmark(const cDemo& demo, const DemoDriver& driver, RunOutputs& outputs) {
  std::vector<ResultsInput> inputs;
  // Each run starts from the shared fields and then takes its own figures and series. The series
  // stay owned by outputs, which outlives inputs.
  for (const CompletedRun& run : outputs.runs()) {
    ResultsInput in = resultsInputFrom(demo, driver, run.series);
    in.result_frames = run.result_frames;
    in.elapsed_ms = run.elapsed_ms;
    in.fps_min = run.fps_min;
    in.fps_max = run.fps_max;
    in.fps_avg = run.fps_avg;
    in.frames = run.frames;
    in.particles_end = run.particles_end;
    inputs.push_back(in);
  }
  // No kept run gives 1, which runProgram turns into kExitResultsFailed.
  if (inputs.empty()) return 1;
  for (size_t i = 0; i + 1 < inputs.size(); ++i) std::printf("%s\n", scoreLine(inputs[i]).c_str());
  ResultsInput last = inputs.back();
  // runs is set only for repeats and points at the local inputs, which live through reportResults
  // and finish.
  if (inputs.size() > 1) last.runs = &inputs;
  int status = reportResults(last, result_options, run_settings.show_results != 0);
  if (inputs.size() > 1) std::printf("%s\n", repeatSummaryLine(inputs).c_str());
  std::fflush(stdout);
  // A failed log close or report turns even a successful report into status 1.
  if (!outputs.finish(last)) status = 1;
  return status;
}

}  // namespace

int runProgram(const char* command_line, const ProgramOptions& options) {
  // A null text is read as an empty command line.
  return runProgram(CommandLine::fromText(command_line ? command_line : ""), options);
}

int runProgram(const CommandLine& command_line, const ProgramOptions& options) {
  // Steps 1-3: settings.
  run_settings.setDefaults();
  run_settings.parseCommandLine(command_line);
  result_options.parseCommandLine(command_line);
  StabilityOptions stability_options;
  stability_options.results_file = result_options.results_file;
  parseStabilityOptions(command_line, stability_options);
  // This runs after both parsers, so xtreme_burning overrides explicit /num_max_particles and
  // /particles_rate values.
  run_settings.applyExtremeLoad();
  // /version returns before the problem check. parseCommandLine has already shown the version box.
  if (run_settings.version_only) return kExitCompleted;
  if (std::string problem = run_settings.problem(); !problem.empty()) {
    showErrorBox("%s", problem.c_str());
    return kExitCouldNotStart;
  }
  // From here on SIGINT and SIGTERM end the run like Quit, Cancel or the close box.
  os::catchQuitSignals();
  OutputOptions output_options;
  if (std::string bad = parseOutputOptions(command_line, output_options); !bad.empty()) {
    showErrorBox("%s", bad.c_str());
    return kExitCouldNotStart;
  }
  RunOutputs outputs(std::move(output_options));
  // The frame log is created before any engine work, so a path that cannot be written ends the
  // program with exit 1 at once.
  if (std::string error; !outputs.open(error)) {
    showErrorBox("%s", error.c_str());
    return kExitCouldNotStart;
  }
  const bool headless = os::isHeadless();
  if (headless) {
    // Nobody could answer a dialog or read a menu.
    run_settings.show_startup_dialog = 0;
    run_settings.show_menubar = 0;
  }

  // The fluid's workers use every CPU the program was started with, whatever the masks below leave its own threads.
  const std::vector<uint32_t> started_cpus = os::currentThreadCpus();

  // Step 4: priorities and affinities (results ignored).
  os::setProcessAffinity(static_cast<uint32_t>(run_settings.app_cpu_affinity));
  os::setProcessPriorityClass(run_settings.app_process_priority);
  // Read by the render thread through context.main_thread_id.
  const uint32_t main_thread_id = os::currentThreadId();
  os::setCurrentThreadPriority(run_settings.app_thread_priority);
  os::ensureMessageQueue();

  // Steps 5-7: log and engine.
  startLog();
  Tarvos* tarvos = Tarvos::getInstance();
  std::string data_error;
  const std::string data_root = findDataRoot(data_error);
  // An empty root means failure, with data_error holding the reason.
  if (data_root.empty()) {
    showErrorBox("%s %s startup failed. Bye!", data_error.c_str(), kProductName);
    return kExitCouldNotStart;
  }
  tarvos->startup(data_root.c_str());
  // Only a result of exactly 1 counts as success.
  if (tarvos->initializeRenderer(options.renderer_type) != 1) {
    showErrorBox("Could not initialize the OpenGL renderer. %s startup failed. Bye!", kProductName);
    return kExitCouldNotStart;
  }

  // Steps 8-12: start-up context and display device ids.
  if (!openStartupContext()) return kExitCouldNotStart;
  // A null caps pointer leaves both ids at 0.
  if (Tarvos_nsp::tvHardwareCaps* caps = Tarvos_nsp::tvRenderer::getInstance()->getHardwareCaps()) {
    display_vendor_id = static_cast<int32_t>(caps->getDisplayDeviceVendorID());
    display_device_id = static_cast<int32_t>(caps->getDisplayDeviceID());
  }

  // Steps 13-15.
  run_settings.deriveRunLength();
  readPhysXVersionRegistry();
  if (run_settings.show_startup_dialog) {
    int result = runStartupDialog(&stability_options);
    // When the dialog cannot be shown, the desktop check stands in for it. A result of 1 goes on,
    // and any other result (Quit or the close box) ends with kExitEndedEarly.
    if (result == os::kDialogNoDisplay) {
      if (!desktopHoldsWindow()) {
        releaseStartupContext();
        shutdownEngine();
        return kExitCouldNotStart;
      }
    } else if (result != 1) {
      releaseStartupContext();
      shutdownEngine();
      return kExitEndedEarly;
    }
  } else if (!desktopHoldsWindow()) {
    releaseStartupContext();
    shutdownEngine();
    return kExitCouldNotStart;
  }

  // Steps 17-19: main window, then the start-up context goes.
  run_settings.clampWindowSize();
  int created;
  if (run_settings.fullscreen) {
    created = createFullscreenWindow();
  } else {
    // A windowed run never changes the display mode, so teardown must not restore one.
    display_mode_changed = 0;
    created = createWindowedWindow();
  }
  // Released on success and on failure alike; from here the main window carries the context.
  releaseStartupContext();
  if (!created) {
    display_mode_changed = 0;
    shutdownEngine();
    return kExitCouldNotStart;
  }
  std::string error;
  os::installMessageTranslation(error);

  // Step 20: the render thread, made suspended, then resumed.
  static cDemo demo;
  demo.physx_cpus = started_cpus;
  // Set before the render thread starts, so the window procedure and [P] reach this demo.
  input_demo = &demo;
  open_about_box = [] { runAboutBox(); };
  DemoDriver driver(demo, run_settings, run_stats);
  StabilityMonitor stability(stability_options, options.stability_faults);
  // Only a stability test is watched. The driver is given the same run_complete flag that
  // messageLoop checks.
  if (run_settings.run_mode != 1) driver.watchStability(&stability, &run_stats.run_complete);
  RenderSettings render_settings = renderSettingsFrom(run_settings);
  FrameTimer timer(os::systemClock());
  RenderThreadContext context;
  context.settings = &render_settings;
  context.stats = &run_stats;
  context.demo = &driver;
  context.timer = &timer;
  context.main_window = main_window.get();
  context.main_thread_id = main_thread_id;
  context.temperature_counter = &temperature_counter;
  // Attached before the thread exists, so the record and log pointers are fixed for the whole run.
  outputs.attach(context, run_settings.run_mode == 1);
  if (run_settings.run_mode == 1) {
    context.repeat = outputs.options().repeat;
    // Runs on the render thread at the end of each benchmark and keeps that run's figures and the
    // demo's live particle count.
    context.benchmark_ended = [&outputs](int32_t) { outputs.keepRun(run_stats, demo.num_particles); };
  }
  // The lambda holds context by reference. The join below comes before context leaves scope.
  auto render_thread = std::make_unique<os::Thread>([&context] {
    renderThreadMain(context);
    // What terminate leaves of a built scene goes on this thread too.
    if (run_stats.demo_ready) demo.freeEffectTarget();
  });
  render_thread->resume();

  // Steps 21-23: message loop, teardown, engine.
  messageLoop();
  // Joined before anything is released, because the render thread reads main_window, run_stats and
  // the demo until it ends.
  render_thread->join();
  render_thread.reset();
  // Cleared before the window is destroyed, so no late message reaches the demo.
  input_demo = nullptr;
  open_about_box = nullptr;
  os::removeMessageTranslation();
  main_window.reset();
  display_mode_changed = 0;
  shutdownEngine();
  // A box the render thread asked for after the loop had ended.
  os::showQueuedMessageBoxes();

  // Step 24 and the exit code.
  if (!run_stats.demo_ready) return os::quitRequested() ? kExitEndedEarly : kExitCouldNotStart;
  if (run_settings.run_mode != 1) {
    // The verdict is computed before the report that prints it. A failed check returns 4 even when
    // the results file also failed.
    const bool passed = stability.finish();
    RunSeries series = outputs.series();
    const bool outputs_written =
        outputs.finish(resultsInputFrom(demo, driver, series),
                       {ReportSection{"Stability test", {{"Verdict", stability.tally().verdictLine()}}}});
    if (!passed) return kExitStabilityFailed;
    return stability.resultsFileFailed() || !outputs_written ? kExitResultsFailed : kExitCompleted;
  }
  // With a repeat of 3 and only 2 kept runs, the message says "only 2 of 3" and the run counts as
  // ended early.
  if (!run_stats.benchmark_complete || outputs.runs().size() < static_cast<size_t>(outputs.options().repeat)) {
    if (run_stats.benchmark_complete)
      std::fprintf(stderr, "only %zu of %d repeated benchmarks ran to their end\n", outputs.runs().size(),
                   outputs.options().repeat);
    outputs.closeLog();  // the frames up to the end stay in it; there is no result to report
    return kExitEndedEarly;
  }
  const int reported = reportCompletedBenchmark(demo, driver, outputs);
  // A quit during the results dialog or the submission cancels them.
  if (os::quitRequested()) return kExitEndedEarly;
  // Any nonzero report status gives kExitResultsFailed.
  return reported == 0 ? kExitCompleted : kExitResultsFailed;
}

}  // namespace swirl
