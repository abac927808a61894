// report_bench: what recording a run and writing its outputs cost.
//
// BM_FrameLogRow: one frame's row of the frame log, written through its
// buffer to a real file in the temporary folder (the buffer's writes to the
// kernel included, spread over the rows). BM_FrameRecordAdd: one frame into
// the per-frame record (its chunk allocations included). Set these beside a
// frame's time (16.7 ms at 60 frames/s; 1 % of it is 167 us).
//
// BM_ReportHtml/S and BM_WriteReport/S: the HTML report of a synthetic run of
// S seconds at 60 frames/s (60 s and 8 hours), made in memory and then also
// written to a file; the counter "bytes" is the report's size.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "results/html_report.h"
#include "run/frame_log.h"
#include "run/frame_record.h"
#include "tests/results/support/long_run.h"
#include "tests/results/support/sample_run.h"

namespace {

std::string tempFile(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid()))).string();
}

void BM_FrameLogRow(benchmark::State& state) {
  std::string path = tempFile("report_bench_log");
  swirl::FrameLog log;
  std::string error;
  if (!log.open(path, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  uint64_t frame = 0, start = 0;
  for (auto _ : state) {
    log.write(frame, start, 16'667 + static_cast<uint32_t>(frame % 300), 4.125f, 59'000 + static_cast<int32_t>(frame % 1000),
              61.0f);
    ++frame;
    start += 16'667;
  }
  log.close();
  state.counters["bytes_per_row"] =
      static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(frame ? frame : 1);
  std::remove(path.c_str());
}
BENCHMARK(BM_FrameLogRow);

void BM_FrameRecordAdd(benchmark::State& state) {
  auto record = std::make_unique<swirl::FrameRecord>();
  uint32_t i = 0;
  for (auto _ : state) {
    record->add({16'667 + i % 300, 4.0f, static_cast<int32_t>(i)});
    ++i;
    if (record->size() == 8 * swirl::FrameRecord::kChunk) {
      state.PauseTiming();
      record->clear();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_FrameRecordAdd);

// The sample run with `series` as its frames.
swirl::ResultsInput runOf(const swirl::RunSeries& series) {
  swirl::ResultsInput in = testing_support::sampleRun();
  in.series = &series;
  in.frame_times = series.frame_ms.data();
  in.frame_time_count = series.frame_ms.size();
  return in;
}

void BM_ReportHtml(benchmark::State& state) {
  swirl::RunSeries series = testing_support::longRun(static_cast<double>(state.range(0)));
  swirl::ResultsInput in = runOf(series);
  size_t bytes = 0;
  for (auto _ : state) bytes = swirl::reportHtml(in).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportHtml)->Arg(60)->Arg(8 * 3600)->Unit(benchmark::kMillisecond);

void BM_WriteReport(benchmark::State& state) {
  swirl::RunSeries series = testing_support::longRun(static_cast<double>(state.range(0)));
  swirl::ResultsInput in = runOf(series);
  std::string path = tempFile("report_bench_html"), error;
  for (auto _ : state)
    if (!swirl::writeReport(path, in, {}, error)) state.SkipWithError(error.c_str());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteReport)->Arg(60)->Arg(8 * 3600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
