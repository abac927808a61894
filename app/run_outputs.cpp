/*
 * Turns the frame record into the series the results read, and manages the optional frame log and
 * report. open runs before the render thread, and attach gives that thread the record and the log.
 * keepRun snapshots each finished benchmark into runs_, and finish closes the log and writes the
 * report after the thread has ended.
 */
#include "app/run_outputs.h"

#include <cstdio>

#include "results/html_report.h"
#include "results/results_report.h"

namespace swirl {

RunSeries seriesFrom(const FrameRecord& record) {
  RunSeries s;
  const size_t n = record.size();
  s.frame_ms.resize(n);
  s.physics_ms.resize(n);
  s.particles.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const FrameSample& f = record[i];
    // Microseconds become milliseconds: 16667 us gives 16.667 ms.
    s.frame_ms[i] = static_cast<float>(f.frame_us) / 1000.0f;
    s.physics_ms[i] = f.physics_ms;
    s.particles[i] = f.particles;
  }
  for (const TemperatureSample& t : record.temperatures())
    s.gpu_celsius.push_back({static_cast<double>(t.time_ms) / 1000.0, t.celsius});
  return s;
}

bool RunOutputs::open(std::string& error) {
  if (options_.frame_log.empty()) return true;
  return log_.open(options_.frame_log, error);
}

void RunOutputs::attach(RenderThreadContext& context, bool benchmark) {
  // A benchmark always gets the record, and any other run gets it only when a report path was
  // given.
  context.record = benchmark || !options_.report.empty() ? &record_ : nullptr;
  context.frame_log = log_.isOpen() ? &log_ : nullptr;
}

void RunOutputs::keepRun(const RunStats& st, int32_t particles) {
  CompletedRun r;
  r.result_frames = st.result_frames;
  r.elapsed_ms = st.elapsed_ms;
  r.fps_min = st.result_fps_min;
  r.fps_max = st.result_fps_max;
  r.fps_avg = st.result_fps_avg;
  r.frames = st.frames;
  r.particles_end = particles;
  r.series = seriesFrom(record_);
  runs_.push_back(std::move(r));
}

bool RunOutputs::closeLog() {
  // No open log counts as success.
  if (!log_.isOpen() || log_.close()) return true;
  std::fprintf(stderr, "%s\n", log_.error().c_str());
  return false;
}

bool RunOutputs::finish(const ResultsInput& input, std::vector<ReportSection> sections) {
  bool ok = closeLog();
  if (!options_.report.empty()) {
    std::string error;
    if (input.runs && input.runs->size() > 1) {
      ReportSection repeats{"Repeats", {}};
      for (size_t i = 0; i < input.runs->size(); ++i)
        repeats.rows.push_back({"Run " + std::to_string(i + 1), scoreLine((*input.runs)[i])});
      repeats.rows.push_back({"All runs", repeatSummaryLine(*input.runs)});
      // The repeats table goes before the caller's sections.
      sections.insert(sections.begin(), std::move(repeats));
    }
    if (!writeReport(options_.report, input, sections, error)) {
      std::fprintf(stderr, "cannot write the report: %s\n", error.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace swirl
