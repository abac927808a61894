#pragma once
// Plots for the pages the results write (the run's report and the comparison
// of runs): SVG drawn inline in HTML, so a page needs no script, no font
// download and no network to show them, and the page style they share.
// Values are mapped linearly into a fixed plot area of kWidth x kHeight
// pixels; a value above the top is drawn at the top.

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "results/run_series.h"

namespace swirl::svg {

/// Text for HTML: markup characters escaped, bytes that are not UTF-8 shown as U+FFFD.
std::string escape(const std::string& text);
/// `v` formatted by the printf format `fmt` (one double).
std::string format(const char* fmt, double v);
/// Appends printf-formatted text (at most 127 bytes) to `out`.
void appendf(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
/// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `range`.
double niceStep(double range, int ticks);
/// `v` rounded up to a multiple of its nice step (at least one step).
double niceMax(double v);
/// A tick's text: whole numbers plainly, from 100000 on in thousands ("250k").
std::string tickLabel(double v);
/// The CSS of the pages: fonts, tables, and the plots' classes (band, band2, band3, over, line, bar, p50, p95, p99, warn, run0..run5).
extern const char* const kStyle;

/// One plot: axes with labelled ticks and a title, x and y mapped into the plot area. Build, then finish().
class Plot {
public:
  static constexpr int kLeft = 64, kTop = 28, kWidth = 800, kHeight = 200;  ///< plot area, px

  /// Axes from 0 to `x_max` and 0 to `y_max` (a bound of 0 or less becomes 1).
  Plot(std::string title, std::string x_label, std::string y_label, double x_max, double y_max);

  /// Pixel x of `v`.
  double xAt(double v) const { return kLeft + v / x_max_ * kWidth; }
  /// Pixel y of `v`; values above the top at the top.
  double yAt(double v) const { return kTop + kHeight - std::min(v, y_max_) / y_max_ * kHeight; }
  /// Column c of `cols` (spread over the width) from its lowest to its highest value, each joined to the
  /// next column with values, so a run with fewer frames than columns reads as a line; columns whose
  /// highest value is above the plot are marked again at the top in `over_class` when given.
  void columns(const std::vector<ColumnRange>& cols, const char* css_class, const char* over_class = nullptr);
  /// A line through `points` (x, y in plot units).
  void polyline(const std::vector<std::pair<double, double>>& points, const char* css_class);
  /// A bar from x0 to x1, 0 to v.
  void bar(double x0, double x1, double v, const char* css_class);
  /// A horizontal line at `v` labelled `label` at `label_shift` px left of the right edge; none above the top.
  void hline(double v, const std::string& label, const char* css_class, int label_shift = 0);
  /// A line of text in the plot's top left corner.
  void note(const std::string& text, const char* css_class);
  /// A legend entry at row `row` of the top right corner, in `css_class`'s stroke.
  void legend(int row, const std::string& text, const char* css_class);
  /// The figure's markup.
  std::string finish() { return svg_ + "</svg></figure>\n"; }

private:
  double x_max_, y_max_;
  std::string svg_;
};

}  // namespace swirl::svg
