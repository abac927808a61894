/*
 * Builds SVG plots as text for the HTML report, along with the report's style sheet. A Plot's
 * constructor writes the axes, grid, tick labels and frame into svg_; the drawing methods then
 * append paths, bars, lines and labels in call order, and SVG paints later elements over earlier
 * ones. xAt and yAt map data values over 0..x_max_ and 0..y_max_ to pixels. escape is applied to
 * every caller-supplied text placed in the markup, and the free helpers format numbers and choose
 * round tick steps.
 */
#include "results/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace swirl::svg {

std::string escape(const std::string& text) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    // In ASCII the four markup characters become entities, and control characters other than tab
    // and newline are dropped.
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
    // The lead byte sets the UTF-8 length; continuation bytes (0x80-0xBF) and 0xC0/0xC1 get 0 and
    // are replaced.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // Bytes 0xF5 and above would otherwise take the three-byte branch.
    if (c >= 0xF5) len = 0;
    bool valid = len > 0 && static_cast<size_t>(end - p) >= len;
    // Every following byte must be a continuation byte, of the form 10xxxxxx.
    for (size_t i = 1; valid && i < len; ++i) valid = (p[i] & 0xC0) == 0x80;
    if (valid) {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      // A bad lead byte or a cut sequence becomes U+FFFD; advancing one byte lets the next byte be
      // judged on its own.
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

// vsnprintf returns the length it would have needed, so the append is clamped to the 127
// characters actually in the buffer; an error or empty result appends nothing.
void appendf(std::string& out, const char* fmt, ...) {
  char b[128];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(b, sizeof b, fmt, args);
  va_end(args);
  if (n > 0) out.append(b, std::min<size_t>(static_cast<size_t>(n), sizeof b - 1));
}

// Rounds range/ticks up to 1, 2, 5 or 10 times a power of ten: range 37 over 5 ticks gives raw
// 7.4, which becomes 10; range 0.3 gives 0.06, which becomes 0.1. Zero, negative or NaN ranges
// give 1.
double niceStep(double range, int ticks) {
  if (!(range > 0)) return 1;
  double raw = range / ticks;
  double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double f = raw / mag;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
}

std::string tickLabel(double v) {
  // 250000 prints as "250k"; whole numbers get no decimals, and anything else uses %g.
  if (std::fabs(v) >= 100000) return format("%.0fk", v / 1000);
  if (v == std::floor(v)) return format("%.0f", v);
  return format("%g", v);
}

double niceMax(double v) {
  double step = niceStep(v, 5);
  // v = 37: step 10, ceil(3.7) = 4, so 40; a v of 0 or less still yields one step.
  return std::max(step, std::ceil(v / step) * step);
}

// Among these classes are the ones the Plot methods write: plot, title, ytick, xtick, xlabel,
// ylabel, grid, frame and hlabel.
const char* const kStyle =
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
    ".nodata{color:#778;font-style:italic}"
    ".run0{stroke:#1b5fae}.run1{stroke:#d2691e}.run2{stroke:#2e8b57}.run3{stroke:#8a4fbf}.run4{stroke:#b8860b}"
    ".run5{stroke:#c71585}path.run0,path.run1,path.run2,path.run3,path.run4,path.run5{fill:none;stroke-width:1.3}"
    "line.run0,line.run1,line.run2,line.run3,line.run4,line.run5{stroke-width:3}"
    ".noise{color:#889}.num{text-align:right;padding:2px 10px}";


Plot::Plot(std::string title, std::string x_label, std::string y_label, double x_max, double y_max)
    : x_max_(x_max > 0 ? x_max : 1), y_max_(y_max > 0 ? y_max : 1) {
  svg_ = "<figure><svg width=\"" + std::to_string(kLeft + kWidth + 16) +
         "\" height=\"" + std::to_string(kTop + kHeight + 40) + "\" class=\"plot\">";
  svg_ += "<text x=\"" + std::to_string(kLeft) + "\" y=\"18\" class=\"title\">" + escape(title) + "</text>";
  double ys = niceStep(y_max_, 5);
  // The 1.0001 margin keeps the top tick despite rounding from repeated adding: five steps of 0.2
  // sum to slightly more than 1.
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
  // The y label is rotated -90 degrees about its own anchor at x = 12.
  svg_ += "<text x=\"12\" y=\"" + std::to_string(kTop + kHeight / 2) + "\" class=\"ylabel\" transform=\"rotate(-90 12 " +
          std::to_string(kTop + kHeight / 2) + ")\">" + escape(y_label) + "</text>";
  svg_ += "<rect x=\"" + std::to_string(kLeft) + "\" y=\"" + std::to_string(kTop) + "\" width=\"" +
          std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" class=\"frame\"/>";
}

void Plot::columns(const std::vector<ColumnRange>& cols, const char* css_class, const char* over_class) {
  std::string normal, over;
  for (size_t c = 0; c < cols.size(); ++c) {
    if (!cols[c].count) continue;
    // Columns share the full width regardless of x_max_: column c of n is centred at kLeft + (c +
    // 0.5) * kWidth / n.
    double x = kLeft + (static_cast<double>(c) + 0.5) * kWidth / static_cast<double>(cols.size());
    double y1 = yAt(cols[c].min), y2 = yAt(cols[c].max);
    // SVG y grows downward, so the minimum's y1 lies below the maximum's y2; the column is kept at
    // least 1 pixel tall.
    if (y1 - y2 < 1) y1 = y2 + 1;  // a flat column is still a dot
    // One path for all columns: each is a vertical stroke from min to max, and the L joins the
    // previous column's top to this column's bottom.
    appendf(normal, "%c%.1f %.1fV%.1f", normal.empty() ? 'M' : 'L', x, y1, y2);
    // A column whose maximum passes y_max_ gets a stroke under over_class from 90 % of the axis
    // height to the clipped top.
    if (over_class && cols[c].max > y_max_) appendf(over, "M%.1f %.1fV%.1f", x, yAt(y_max_ * 0.9), y2);
  }
  if (!normal.empty()) svg_ += "<path d=\"" + normal + "\" class=\"" + css_class + "\"/>";
  if (!over.empty()) svg_ += "<path d=\"" + over + "\" class=\"" + over_class + "\"/>";
}

void Plot::polyline(const std::vector<std::pair<double, double>>& points, const char* css_class) {
  if (points.empty()) return;
  std::string d;
  for (const auto& [x, y] : points) appendf(d, "%c%.1f %.1f", d.empty() ? 'M' : 'L', xAt(x), yAt(y));
  svg_ += "<path d=\"" + d + "\" class=\"" + css_class + "\"/>";
}

void Plot::bar(double x0, double x1, double v, const char* css_class) {
  double y = yAt(v);
  // The bar is at least 0.5 pixels wide with a 1 pixel gap, and it reaches down to the plot's
  // bottom edge, kTop + kHeight.
  svg_ += "<rect x=\"" + format("%.1f", xAt(x0)) + "\" y=\"" + format("%.1f", y) + "\" width=\"" +
          format("%.1f", std::max(0.5, xAt(x1) - xAt(x0) - 1)) + "\" height=\"" +
          format("%.1f", kTop + kHeight - y) + "\" class=\"" + css_class + "\"/>";
}

void Plot::hline(double v, const std::string& label, const char* css_class, int label_shift) {
  // A value above the axis draws neither the line nor its label.
  if (v > y_max_) return;
  std::string y = format("%.1f", yAt(v));
  svg_ += "<line x1=\"" + std::to_string(kLeft) + "\" x2=\"" + std::to_string(kLeft + kWidth) + "\" y1=\"" + y +
          "\" y2=\"" + y + "\" class=\"" + css_class + "\"/>";
  // The label ends 4 pixels inside the right edge and sits 3 pixels above the line; label_shift
  // moves it further left so labels of close lines can stand apart.
  svg_ += "<text x=\"" + std::to_string(kLeft + kWidth - 4 - label_shift) + "\" y=\"" + format("%.1f", yAt(v) - 3) +
          "\" class=\"hlabel " + css_class + "\">" + escape(label) + "</text>";
}

void Plot::note(const std::string& text, const char* css_class) {
  // Notes go at the top left, just inside the frame.
  svg_ += "<text x=\"" + std::to_string(kLeft + 6) + "\" y=\"" + std::to_string(kTop + 14) + "\" class=\"" +
          css_class + "\">" + escape(text) + "</text>";
}

void Plot::legend(int row, const std::string& text, const char* css_class) {
  // Legend rows are 16 pixels apart, starting 14 pixels below the top and 170 pixels from the
  // right edge: a 24 pixel sample line, then the text.
  int y = kTop + 14 + 16 * row, x = kLeft + kWidth - 170;
  svg_ += "<line x1=\"" + std::to_string(x) + "\" x2=\"" + std::to_string(x + 24) + "\" y1=\"" + std::to_string(y - 4) +
          "\" y2=\"" + std::to_string(y - 4) + "\" class=\"" + css_class + "\"/>";
  svg_ += "<text x=\"" + std::to_string(x + 30) + "\" y=\"" + std::to_string(y) + "\">" + escape(text) + "</text>";
}

}  // namespace swirl::svg
