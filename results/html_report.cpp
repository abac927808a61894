#include "results/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "report/product.h"
#include "results/atomic_file.h"
#include "results/results_report.h"

namespace swirl {

namespace {

// Text for HTML: markup characters escaped, bytes that are not UTF-8 shown as U+FFFD.
std::string escape(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
          if (c >= 0x20 || c == '\t' || c == '\n') out += static_cast<char>(c);
      }
      ++p;
      continue;
    }
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c >= 0xF5) len = 0;
    bool valid = len > 0 && static_cast<size_t>(end - p) >= len;
    for (size_t i = 1; valid && i < len; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (valid) {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  return out;
}

std::string format(const char* fmt, double v) {
  char b[64];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}

void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* fmt, ...) {
  char b[128];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(b, sizeof b, fmt, args);
  va_end(args);
  if (n > 0) out.append(b, std::min<size_t>(static_cast<size_t>(n), sizeof b - 1));
}

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `range`.
double niceStep(double range, int ticks) {
  if (!(range > 0)) return 1;
  double raw = range / ticks;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / mag;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
}

std::string tickLabel(double v) {
  if (std::fabs(v) >= 100000) return format("%.0fk", v / 1000);
  if (v == std::floor(v)) return format("%.0f", v);
  return format("%g", v);
}

// One plot: axes with labelled ticks and a title, x and y mapped into the plot area.
class SvgPlot {
public:
  static constexpr int kLeft = 64, kTop = 28, kWidth = static_cast<int>(kReportColumns), kHeight = 200;

  SvgPlot(std::string title, std::string x_label, std::string y_label, double x_max, double y_max)
      : x_max_(x_max > 0 ? x_max : 1), y_max_(y_max > 0 ? y_max : 1) {
    svg_ = "<figure><svg width=\"" + std::to_string(kLeft + kWidth + 16) +
           "\" height=\"" + std::to_string(kTop + kHeight + 40) + "\" class=\"plot\">";
    svg_ += "<text x=\"" + std::to_string(kLeft) + "\" y=\"18\" class=\"title\">" + escape(title) + "</text>";
    double ys = niceStep(y_max_, 5);
    for (double v = 0; v <= y_max_ * 1.0001; v += ys) {
      double y = yAt(v);
      svg_ += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kWidth) + "\" y1=\"" +
              format("%.1f", y) + "\" y2=\"" + format("%.1f", y) + "\" class=\"grid\"/>";
      svg_ += "<text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + format("%.1f", y + 4) +
              "\" class=\"ytick\">" + tickLabel(v) + "</text>";
    }
    double xs = niceStep(x_max_, 8);
    for (double v = 0; v <= x_max_ * 1.0001; v += xs)
      svg_ += "<text x=\"" + format("%.1f", xAt(v)) + "\" y=\"" + std::to_string(kTop + kHeight + 16) +
              "\" class=\"xtick\">" + tickLabel(v) + "</text>";
    svg_ += "<text x=\"" + std::to_string(kLeft + kWidth) + "\" y=\"" + std::to_string(kTop + kHeight + 34) +
            "\" class=\"xlabel\">" + escape(x_label) + "</text>";
    svg_ += "<text x=\"12\" y=\"" + std::to_string(kTop + kHeight / 2) + "\" class=\"ylabel\" transform=\"rotate(-90 12 " +
            std::to_string(kTop + kHeight / 2) + ")\">" + escape(y_label) + "</text>";
    svg_ += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
            std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" class=\"frame\"/>";
  }

  double xAt(double v) const { return kLeft + v / x_max_ * kWidth; }
  double yAt(double v) const { return kTop + kHeight - std::min(v, y_max_) / y_max_ * kHeight; }

  // Column c of `cols` drawn from its lowest to its highest value, each joined to the next one that has
  // values (a run with fewer frames than columns reads as a line); columns above the plot in `over_class`.
  void columns(const std::vector<ColumnRange>& cols, const char* css_class, const char* over_class = nullptr) {
    std::string normal, over;
    for (size_t c = 0; c < cols.size(); ++c) {
      if (!cols[c].count) continue;
      double x = kLeft + (static_cast<double>(c) + 0.5) * kWidth / static_cast<double>(cols.size());
      double y1 = yAt(cols[c].min), y2 = yAt(cols[c].max);
      if (y1 - y2 < 1) y1 = y2 + 1;  // a flat column is still a dot
      appendf(normal, "%c%.1f %.1fV%.1f", normal.empty() ? 'M' : 'L', x, y1, y2);
      if (over_class && cols[c].max > y_max_) appendf(over, "M%.1f %.1fV%.1f", x, yAt(y_max_ * 0.9), y2);
    }
    if (!normal.empty()) svg_ += "<path d=\"" + normal + "\" class=\"" + css_class + "\"/>";
    if (!over.empty()) svg_ += "<path d=\"" + over + "\" class=\"" + over_class + "\"/>";
  }

  void polyline(const std::vector<std::pair<double, double>>& points, const char* css_class) {
    if (points.empty()) return;
    std::string d;
    for (const auto& [x, y] : points) appendf(d, "%c%.1f %.1f", d.empty() ? 'M' : 'L', xAt(x), yAt(y));
    svg_ += "<path d=\"" + d + "\" class=\"" + css_class + "\"/>";
  }

  void bar(double x0, double x1, double v, const char* css_class) {
    double y = yAt(v);
    svg_ += "<rect x=\"" + format("%.1f", xAt(x0)) + "\" y=\"" + format("%.1f", y) + "\" width=\"" +
            format("%.1f", std::max(0.5, xAt(x1) - xAt(x0) - 1)) + "\" height=\"" +
            format("%.1f", kTop + kHeight - y) + "\" class=\"" + css_class + "\"/>";
  }

  // A horizontal line at `v` labelled `label` at `label_shift` px left of the right edge.
  void hline(double v, const std::string& label, const char* css_class, int label_shift = 0) {
    if (v > y_max_) return;
    std::string y = format("%.1f", yAt(v));
    svg_ += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kWidth) + "\" y1=\"" + y +
            "\" y2=\"" + y + "\" class=\"" + css_class + "\"/>";
    svg_ += "<text x=\"" + std::to_string(kLeft + kWidth - 4 - label_shift) + "\" y=\"" + format("%.1f", yAt(v) - 3) +
            "\" class=\"hlabel " + css_class + "\">" + escape(label) + "</text>";
  }

  void note(const std::string& text, const char* css_class) {
    svg_ += "<text x=\"" + std::to_string(kLeft + 6) + "\" y=\"" + std::to_string(kTop + 14) + "\" class=\"" +
            css_class + "\">" + escape(text) + "</text>";
  }

  std::string finish() { return svg_ + "</svg></figure>\n"; }

private:
  double x_max_, y_max_;
  std::string svg_;
};

std::string noData(const char* title) {
  return std::string("<p class=\"nodata\">") + escape(title) + ": not recorded in this run.</p>\n";
}

// The lowest and highest of `values` (equally spaced) in each of `columns` columns.
std::vector<ColumnRange> uniformColumns(const std::vector<float>& values, size_t columns) {
  return columnRanges(std::vector<float>(values.size(), 1.0f), values, std::min(columns, values.size()));
}

double niceMax(double v) {
  double step = niceStep(v, 5);
  return std::max(step, std::ceil(v / step) * step);
}

std::string table(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out = "<table>";
  for (const auto& [k, v] : rows) out += "<tr><th>" + escape(k) + "</th><td>" + escape(v) + "</td></tr>";
  return out + "</table>\n";
}

const char* kStyle =
    "body{font-family:'Liberation Sans','DejaVu Sans',Arial,sans-serif;margin:24px;color:#1d2330;background:#fff}"
    "h1{font-size:22px;margin:0 0 4px}h2{font-size:16px;margin:24px 0 6px;border-bottom:1px solid #ccd}"
    ".score{font-size:34px;font-weight:bold;color:#1b5fae;margin:8px 0}"
    ".cols{display:flex;gap:32px;flex-wrap:wrap}"
    "table{border-collapse:collapse;font-size:13px}th{text-align:left;font-weight:normal;color:#556;padding:2px 12px 2px 0}"
    "td{padding:2px 0}figure{margin:4px 0 12px}"
    ".plot text{font-size:11px;fill:#334}.plot .title{font-size:13px;font-weight:bold}"
    ".ytick{text-anchor:end}.xtick{text-anchor:middle}.xlabel{text-anchor:end}.ylabel{text-anchor:middle}"
    ".grid{stroke:#e4e6ee;stroke-width:1}.frame{fill:none;stroke:#99a}"
    ".band{stroke:#1b5fae;stroke-width:1.2;fill:none}.over{stroke:#d21f1f;stroke-width:1.6;fill:none}"
    ".band2{stroke:#2e8b57;stroke-width:1.2;fill:none}.band3{stroke:#8a4fbf;stroke-width:1.2;fill:none}"
    ".line{stroke:#c25b00;stroke-width:1.5;fill:none}.bar{fill:#1b5fae}"
    ".p50{stroke:#2e8b57;stroke-dasharray:6 3}.p95{stroke:#c28a00;stroke-dasharray:6 3}"
    ".p99{stroke:#d21f1f;stroke-dasharray:6 3}.hlabel{text-anchor:end;stroke:none}"
    "text.p50{fill:#2e8b57}text.p95{fill:#a07000}text.p99{fill:#d21f1f}.warn{fill:#d21f1f}"
    ".nodata{color:#778;font-style:italic}";

}  // namespace

std::string reportHtml(const ResultsInput& in, const std::vector<ReportSection>& sections) {
  const RunSummary& s = in.settings;
  const bool benchmark = s.run_mode == 1;
  const RunSeries empty;
  const RunSeries& r = in.series ? *in.series : empty;
  FrameTimeStats ft = frameTimeStats(in.frame_times, in.frame_time_count);

  char version[32];
  std::snprintf(version, sizeof version, "%d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  escape(std::string(kProductName) + " report") + "</title><style>" + kStyle +
                  "</style></head><body>\n";
  h += "<h1>" + escape(std::string(kProductName) + " v" + version) + " &#8212; " +
       (benchmark ? "benchmark" : "stability test") + "</h1>\n";
  if (benchmark) h += "<div class=\"score\">" + escape(scoreLine(in)) + "</div>\n";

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
  const double total_s = total_ms / 1000.0;

  h += "<h2>Frame time</h2>\n";
  if (r.frame_ms.empty()) {
    h += noData("Frame times");
  } else {
    double p99 = ft.frames ? ft.p99_ms : worst;
    double top = niceMax(worst > 3 * p99 && p99 > 0 ? 3 * p99 : worst);
    SvgPlot plot("Frame time over the run (lowest to highest per column)", "time (s)", "ms", total_s, top);
    plot.columns(columnRanges(r.frame_ms, r.frame_ms, kReportColumns), "band", "over");
    if (ft.frames) {
      plot.hline(ft.p50_ms, format("p50 %.2f ms", ft.p50_ms), "p50");
      plot.hline(ft.p95_ms, format("p95 %.2f ms", ft.p95_ms), "p95", 110);
      plot.hline(ft.p99_ms, format("p99 %.2f ms", ft.p99_ms), "p99", 220);
    }
    if (worst > top) plot.note(format("longest frame %.1f ms (red: above the plot)", worst), "warn");
    h += plot.finish();

    std::vector<uint32_t> per_second = framesPerSecond(r.frame_ms);
    // The last second is usually partial and would show as a false drop.
    if (per_second.size() > 1 && total_ms < 1000.0 * static_cast<double>(per_second.size())) per_second.pop_back();
    std::vector<float> fps_values(per_second.begin(), per_second.end());
    float fps_top = fps_values.empty() ? 1 : *std::max_element(fps_values.begin(), fps_values.end());
    SvgPlot fps_plot("Frames per second", "time (s)", "frames/s", static_cast<double>(fps_values.size()),
                     niceMax(fps_top));
    if (fps_values.size() <= kReportColumns) {
      std::vector<std::pair<double, double>> pts;
      for (size_t i = 0; i < fps_values.size(); ++i) pts.push_back({static_cast<double>(i) + 0.5, fps_values[i]});
      fps_plot.polyline(pts, "line");
    } else {
      fps_plot.columns(uniformColumns(fps_values, kReportColumns), "line");
    }
    h += fps_plot.finish();

    constexpr int kBins = 50;
    std::vector<double> bins(kBins, 0);
    for (float f : r.frame_ms) bins[std::min<size_t>(kBins - 1, static_cast<size_t>(f / top * kBins))] += 1;
    double most = *std::max_element(bins.begin(), bins.end());
    SvgPlot hist("Frame-time histogram (last bar: this long or longer)", "frame time (ms)", "frames", top,
                 niceMax(most));
    for (int b = 0; b < kBins; ++b)
      if (bins[b] > 0) hist.bar(top * b / kBins, top * (b + 1) / kBins, bins[b], "bar");
    h += hist.finish();
  }

  h += "<h2>Fluid</h2>\n";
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
    SvgPlot plot("Fluid step time", "time (s)", "ms", total_s, niceMax(physics_top));
    plot.columns(columnRanges(r.frame_ms, r.physics_ms, kReportColumns), "band2");
    h += plot.finish();
  }
  std::vector<float> particles(r.particles.begin(), r.particles.end());
  double particles_top = known_max(particles);
  if (particles_top < 0) {
    h += noData("Live particles");
  } else {
    SvgPlot plot("Live particles", "time (s)", "particles", total_s, niceMax(particles_top));
    plot.columns(columnRanges(r.frame_ms, particles, kReportColumns), "band3");
    h += plot.finish();
  }

  h += "<h2>Temperatures and clocks</h2>\n";
  if (r.gpu_celsius.empty()) {
    h += noData("GPU temperature");
  } else {
    double t_top = 0;
    for (const auto& p : r.gpu_celsius) t_top = std::max<double>(t_top, p.celsius);
    SvgPlot plot("GPU temperature", "time (s)", "\xC2\xB0" "C", std::max(total_s, r.gpu_celsius.back().time_s),
                 niceMax(t_top));
    std::vector<std::pair<double, double>> pts;
    size_t stride = r.gpu_celsius.size() / kReportColumns + 1;  // one reading a second: 8 hours is 28800
    for (size_t i = 0; i < r.gpu_celsius.size(); i += stride) {
      float hi = r.gpu_celsius[i].celsius;
      for (size_t j = i; j < std::min(i + stride, r.gpu_celsius.size()); ++j) hi = std::max(hi, r.gpu_celsius[j].celsius);
      pts.push_back({r.gpu_celsius[i].time_s, hi});
    }
    plot.polyline(pts, "line");
    h += plot.finish();
  }

  for (const ReportSection& section : sections) h += "<h2>" + escape(section.title) + "</h2>\n" + table(section.rows);
  h += "<p class=\"nodata\">" + escape(std::string("Build ") + kBuildDate + " " + kBuildTime) + "</p>\n";
  return h + "</body></html>\n";
}

bool writeReport(const std::string& path, const ResultsInput& input, const std::vector<ReportSection>& sections,
                 std::string& error) {
  return writeFileAtomically(path, reportHtml(input, sections), error);
}

}  // namespace swirl
