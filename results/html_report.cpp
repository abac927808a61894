/*
 * Builds the report page as one string: a header with the version and, for a benchmark, the score
 * line, then tables of the run's settings and the machine, then plots of frame time, frames per
 * second, a frame-time histogram, fluid step time, live particles and GPU temperature. Each plot
 * is replaced by a "not recorded" note when its series is empty. The caller's sections and the
 * build stamp come last. Percentiles come from in.frame_times through frameTimeStats, while the
 * plots come from in.series, a separate source. writeReport hands the finished text to
 * os::replaceFile.
 */
#include "results/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "report/product.h"
#include "os/file.h"
#include "results/svg_plot.h"
#include "results/results_report.h"

namespace swirl {

// columnRanges is asked for kReportColumns entries, so each column maps onto exactly one unit of
// the plot's width.
static_assert(kReportColumns == svg::Plot::kWidth, "a column per pixel");

using svg::escape;
using svg::format;
using svg::niceMax;

namespace {

std::string noData(const char* title) {
  return std::string("<p class=\"nodata\">") + escape(title) + ": not recorded in this run.</p>\n";
}

// The lowest and highest of `values` (equally spaced) in each of `columns` columns.
std::vector<ColumnRange> uniformColumns(const std::vector<float>& values, size_t columns) {
  // Every value gets the same weight of 1, so the columns split by count rather than by time. The
  // count is capped at values.size(), so a short series never has empty columns.
  return columnRanges(std::vector<float>(values.size(), 1.0f), values, std::min(columns, values.size()));
}

std::string table(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out = "<table>";
  // Both label and value are escaped, so a machine string holding < or & cannot break the markup.
  for (const auto& [k, v] : rows) out += "<tr><th>" + escape(k) + "</th><td>" + escape(v) + "</td></tr>";
  return out + "</table>\n";
}

}  // namespace

std::string reportHtml(const ResultsInput& in, const std::vector<ReportSection>& sections) {
  const RunSummary& s = in.settings;
  // Only run_mode 1 is a benchmark; every other value is reported as a stability test.
  const bool benchmark = s.run_mode == 1;
  const RunSeries empty;
  // A null series is drawn as an empty one, so each plot section below falls to its no-data note.
  const RunSeries& r = in.series ? *in.series : empty;
  FrameTimeStats ft = frameTimeStats(in.frame_times, in.frame_time_count);

  char version[32];
  std::snprintf(version, sizeof version, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  escape(std::string(kProductName) + " report") + "</title><style>" + svg::kStyle +
                  "</style></head><body>\n";
  h += "<h1>" + escape(std::string(kProductName) + " v" + version) + " &#8212; " +
       (benchmark ? "benchmark" : "stability test") + "</h1>\n";
  if (benchmark) h += "<div class=\"score\">" + escape(scoreLine(in)) + "</div>\n";

  // With no frame times, ft.frames is 0 and the percentile cells show "-" rather than zeros.
  auto ms = [&](double v) { return ft.frames ? format("%.2f ms", v) : std::string("-"); };
  auto fps = [&](double v) { return ft.frames ? format("%.1f", v) : std::string("-"); };
  std::vector<std::pair<std::string, std::string>> run = {
      {"Mode", benchmark ? (s.time_based == 1 ? "benchmark, time-based" : "benchmark, frame-based") : "stability test"},
      {"Length", s.time_based == 1 ? format("%.0f ms", s.max_time) : format("%.0f frames", s.max_frames)},
      {"Window", format("%.0f", s.width) + " x " + format("%.0f", s.height) + (s.fullscreen ? " fullscreen" : " windowed")},
      {"MSAA", s.msaa > 0 ? format("%.0fx", s.msaa) : std::string("none")},
      {"Particles", format("%.0f max", s.num_max_particles) + format(", %.0f/s", s.particles_rate) +
                        (s.xtreme_burning ? " (extreme load)" : "")},
      {"FPS min / avg / max", format("%.0f", in.fps_min) + " / " + format("%.0f", in.fps_avg) + " / " +
                                  format("%.0f", in.fps_max)},
      {"Frame time p50 / p95 / p99", ms(ft.p50_ms) + " / " + ms(ft.p95_ms) + " / " + ms(ft.p99_ms)},
      {"1 % low / 0.1 % low", fps(ft.low_1pct_fps) + " / " + fps(ft.low_01pct_fps) + " FPS"},
      {"Frames", format("%.0f", in.frames) + format(" in %.0f ms", in.elapsed_ms)},
      {"Live particles at the end", format("%.0f", in.particles_end)},
  };
  std::vector<std::pair<std::string, std::string>> machine = {
      {"Renderer", in.system.renderer},   {"Graphics drivers", in.system.drivers}, {"CPU", in.system.cpu_name},
      {"CPU speed", in.system.cpu_speed}, {"Memory", in.system.memory},         {"Operating system", in.system.os_name},
      {"Physics", in.hardware_physx ? "hardware" : "software (CPU)"},
  };
  h += "<div class=\"cols\"><div><h2>Run</h2>" + table(run) + "</div><div><h2>Machine</h2>" + table(machine) +
       "</div></div>\n";

  double total_ms = 0;
  float worst = 0;
  for (float f : r.frame_ms) {
    total_ms += f;
    worst = std::max(worst, f);
  }
  // The time axis in seconds, minutes past 10 minutes, hours past 2 hours.
  const double unit = total_ms > 7200e3 ? 3600 : total_ms > 600e3 ? 60 : 1;
  const char* time_label = unit == 3600 ? "time (h)" : unit == 60 ? "time (min)" : "time (s)";
  const double total_x = total_ms / 1000.0 / unit;

  h += "<h2>Frame time</h2>\n";
  if (r.frame_ms.empty()) {
    h += noData("Frame times");
  } else {
    // Without frame-time stats the p99 falls back to the longest frame, so the cap below can never
    // apply.
    double p99 = ft.frames ? ft.p99_ms : worst;
    // Example: with a p99 of 10 ms and a worst frame of 80 ms, 80 > 30, so the top is niceMax(30)
    // and the 80 ms frame is written in a note below.
    double top = niceMax(worst > 3 * p99 && p99 > 0 ? 3 * p99 : worst);
    svg::Plot plot("Frame time over the run (lowest to highest per column)", time_label, "ms", total_x, top);
    // Frame times serve as both the time weights and the values, so each column covers an equal
    // share of run time.
    plot.columns(columnRanges(r.frame_ms, r.frame_ms, kReportColumns), "band", "over");
    if (ft.frames) {
      plot.hline(ft.p50_ms, format("p50 %.2f ms", ft.p50_ms), "p50");
      plot.hline(ft.p95_ms, format("p95 %.2f ms", ft.p95_ms), "p95", 110);
      plot.hline(ft.p99_ms, format("p99 %.2f ms", ft.p99_ms), "p99", 220);
    }
    if (worst > top) plot.note(format("longest frame %.1f ms (red: above the plot)", worst), "warn");
    h += plot.finish();

    // Example: with 3 per-second counts and a total of 2500 ms, 2500 < 3000, so the third count is
    // dropped; with 3000 ms it stays.
    std::vector<uint32_t> per_second = framesPerSecond(r.frame_ms);
    // The last second is usually partial and would show as a false drop.
    if (per_second.size() > 1 && total_ms < 1000.0 * static_cast<double>(per_second.size())) per_second.pop_back();
    std::vector<float> fps_values(per_second.begin(), per_second.end());
    float fps_top = fps_values.empty() ? 1 : *std::max_element(fps_values.begin(), fps_values.end());
    svg::Plot fps_plot("Frames per second", time_label, "frames/s", static_cast<double>(fps_values.size()) / unit,
                     niceMax(fps_top));
    // Up to 800 seconds, each second is one point at its middle. Longer runs are reduced to each
    // column's lowest and highest value, like the other time plots.
    if (fps_values.size() <= kReportColumns) {
      std::vector<std::pair<double, double>> pts;
      for (size_t i = 0; i < fps_values.size(); ++i) pts.push_back({(static_cast<double>(i) + 0.5) / unit, fps_values[i]});
      fps_plot.polyline(pts, "line");
    } else {
      fps_plot.columns(uniformColumns(fps_values, kReportColumns), "line");
    }
    h += fps_plot.finish();

    constexpr int kBins = 50;
    std::vector<double> bins(kBins, 0);
    // Each bin is 1/50 of the plot top, and any frame at or above the top lands in the last bin.
    // Example: with a top of 30 ms, a 4.5 ms frame gives 7.5, which falls in bin 7.
    for (float f : r.frame_ms) bins[std::min<size_t>(kBins - 1, static_cast<size_t>(f / top * kBins))] += 1;
    // bins always holds 50 entries, so max_element never returns end here.
    double most = *std::max_element(bins.begin(), bins.end());
    svg::Plot hist("Frame-time histogram (last bar: this long or longer)", "frame time (ms)", "frames", top,
                 niceMax(most));
    for (int b = 0; b < kBins; ++b)
      if (bins[b] > 0) hist.bar(top * b / kBins, top * (b + 1) / kBins, bins[b], "bar");
    h += hist.finish();
  }

  h += "<h2>Fluid</h2>\n";
  // Only non-negative entries count; when there are none, -1 is returned, and that selects the
  // no-data note.
  auto known_max = [](const auto& v) {
    double m = 0;
    bool any = false;
    for (auto x : v)
      if (x >= 0) m = std::max<double>(m, x), any = true;
    return any ? m : -1.0;
  };
  double physics_top = known_max(r.physics_ms);
  if (physics_top < 0) {
    h += noData("Fluid step times");
  } else {
    svg::Plot plot("Fluid step time", time_label, "ms", total_x, niceMax(physics_top));
    plot.columns(columnRanges(r.frame_ms, r.physics_ms, kReportColumns), "band2");
    h += plot.finish();
  }
  // The counts are copied into floats so that known_max and columnRanges take them like the other
  // series.
  std::vector<float> particles(r.particles.begin(), r.particles.end());
  double particles_top = known_max(particles);
  if (particles_top < 0) {
    h += noData("Live particles");
  } else {
    svg::Plot plot("Live particles", time_label, "particles", total_x, niceMax(particles_top));
    plot.columns(columnRanges(r.frame_ms, particles, kReportColumns), "band3");
    h += plot.finish();
  }

  h += "<h2>Temperatures and clocks</h2>\n";
  if (r.gpu_celsius.empty()) {
    h += noData("GPU temperature");
  } else {
    double t_top = 0;
    for (const auto& p : r.gpu_celsius) t_top = std::max<double>(t_top, p.celsius);
    // The x axis extends to the last reading's time when readings run past the summed frame times.
    svg::Plot plot("GPU temperature", time_label, "\xC2\xB0" "C", std::max(total_x, r.gpu_celsius.back().time_s / unit),
                 niceMax(t_top));
    std::vector<std::pair<double, double>> pts;
    // Example: 28800 readings give a stride of 28800/800+1 = 37, so about 779 points, each the
    // highest of its 37 readings.
    size_t stride = r.gpu_celsius.size() / kReportColumns + 1;  // one reading a second: 8 hours is 28800
    for (size_t i = 0; i < r.gpu_celsius.size(); i += stride) {
      float hi = r.gpu_celsius[i].celsius;
      for (size_t j = i; j < std::min(i + stride, r.gpu_celsius.size()); ++j) hi = std::max(hi, r.gpu_celsius[j].celsius);
      pts.push_back({r.gpu_celsius[i].time_s / unit, hi});
    }
    plot.polyline(pts, "line");
    h += plot.finish();
  }

  // Caller sections follow every plot, each as a titled table, and their rows are escaped like the
  // others.
  for (const ReportSection& section : sections) h += "<h2>" + escape(section.title) + "</h2>\n" + table(section.rows);
  h += "<p class=\"nodata\">" + escape(std::string("Build ") + kBuildDate + " " + kBuildTime) + "</p>\n";
  return h + "</body></html>\n";
}

bool writeReport(const std::string& path, const ResultsInput& input, const std::vector<ReportSection>& sections,
                 std::string& error) {
  // The whole page is built before the file is touched, so a failure while building leaves any
  // earlier file in place.
  return os::replaceFile(path, reportHtml(input, sections), error);
}

}  // namespace swirl
