/*
 * Reads results files into runs, groups the runs that share settings, machine and program, and
 * compares each group against the first. loadResultsFile checks that a file is JSON of a readable
 * schema and turns it into one ComparedRun, or one per entry of its "runs" array, each keyed by
 * the serialised settings, system and program. groupRuns gathers runs by that key. groupFigure
 * folds a group into a mean and a spread per figure, and compareCell formats that against the base
 * group. compareTable and compareHtml lay the same cells out as aligned text or as an HTML table
 * with a frame-time plot.
 */
#include "results/results_compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report/product.h"
#include "results/results_report.h"
#include "results/svg_plot.h"

namespace swirl {

namespace {

using nlohmann::json;

// Walks nested object keys. A missing key, a step that is not an object, or an end that is not a
// number yields nullopt, so an absent figure shows as "-" rather than 0. Example:
// {"score":{"value":1234}} with the path score, value gives 1234.
std::optional<double> number(const json& doc, std::initializer_list<const char*> path) {
  const json* at = &doc;
  for (const char* key : path) {
    if (!at->is_object() || !at->contains(key)) return std::nullopt;
    at = &(*at)[key];
  }
  if (!at->is_number()) return std::nullopt;
  return at->get<double>();
}

// The figures of one run: the whole file's, or one entry of its "runs" (which
// carries the same figures) with the file's settings and machine.
ComparedRun runFrom(const json& run, const std::string& file, const std::string& label, const std::string& key) {
  ComparedRun r;
  r.file = file;
  r.label = label;
  r.group_key = key;
  r.score = number(run, {"score", "value"});
  // The unit is read only when score is an object holding a string "unit"; otherwise it keeps its
  // default.
  if (run.contains("score") && run["score"].is_object() && run["score"].value("unit", json()).is_string())
    r.score_unit = run["score"]["unit"].get<std::string>();
  r.fps_avg = number(run, {"fps", "avg"});
  r.fps_min = number(run, {"fps", "min"});
  r.fps_max = number(run, {"fps", "max"});
  r.p99_ms = number(run, {"frame_time_ms", "p99"});
  r.low_1pct_fps = number(run, {"fps_1pct_low"});
  r.step_ms = number(run, {"physics", "mean_step_ms"});
  if (!r.step_ms) r.step_ms = number(run, {"fluid_step_ms", "mean"});  // a repeat's own, as the frame loop timed it
  // A column width of 0 or less, or a "max" that is not an array, skips the series; compareHtml
  // plots only runs whose series_column_ms is above 0. An entry that is not a number becomes a gap
  // rather than a zero.
  if (auto column = number(run, {"frame_time_series", "column_ms"}); column && *column > 0) {
    const json& max = run["frame_time_series"]["max"];
    if (max.is_array()) {
      r.series_column_ms = *column;
      for (const json& v : max) r.series_max.push_back(v.is_number() ? std::optional(v.get<double>()) : std::nullopt);
    }
  }
  return r;
}

}  // namespace

bool loadResultsFile(const std::string& path, std::vector<ComparedRun>& runs, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Parsing runs with exceptions off, so bad text comes back as a discarded value instead of
  // throwing.
  json doc = json::parse(text.str(), nullptr, false);
  if (doc.is_discarded()) {
    error = path + ": not a results file (not JSON)";
    return false;
  }
  if (!doc.is_object() || !doc.contains("program") || !doc.contains("score") || !doc.contains("settings")) {
    error = path + ": not a " + std::string(kProductName) + " results file (no program, score and settings)";
    return false;
  }
  // A file without "schema" is read as schema 1.
  int schema = 1;
  if (doc.contains("schema")) {
    if (!doc["schema"].is_number_integer()) {
      error = path + ": its schema is not a number";
      return false;
    }
    schema = doc["schema"].get<int>();
  }
  if (schema < 1 || schema > kResultsSchema) {
    error = path + ": results schema " + std::to_string(schema) + "; this program reads schemas 1 to " +
            std::to_string(kResultsSchema) + " (a newer version may read it)";
    return false;
  }
  // Files match only when their settings, system and program all serialise identically; a missing
  // system serialises as null.
  std::string key = doc["settings"].dump() + doc.value("system", json()).dump() + doc["program"].dump();
  std::string label = std::filesystem::path(path).filename().string();
  const json& repeats = doc.value("runs", json());
  if (repeats.is_array() && !repeats.empty()) {
    // Repeats are labelled from 1, as "a.json#1", "a.json#2" and so on, and all share the file's
    // key, so they group together.
    for (size_t i = 0; i < repeats.size(); ++i) runs.push_back(runFrom(repeats[i], label, label + "#" + std::to_string(i + 1), key));
  } else {
    runs.push_back(runFrom(doc, label, label, key));
  }
  return true;
}

// Groups hold pointers into `runs`, so that vector must not change or move while the groups are in
// use. Groups appear in the order their first run does.
std::vector<RunGroup> groupRuns(const std::vector<ComparedRun>& runs) {
  std::vector<RunGroup> groups;
  for (const ComparedRun& r : runs) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const RunGroup& x) { return x.runs[0]->group_key == r.group_key; });
    if (g == groups.end()) groups.push_back({{&r}, ""});
    else g->runs.push_back(&r);
  }
  for (RunGroup& g : groups) {
    g.label = g.runs[0]->file;
    // Example: three runs from a.json sharing one key give the label "a.json (3 runs)".
    if (g.runs.size() > 1) g.label += " (" + std::to_string(g.runs.size()) + " runs)";
  }
  return groups;
}

const std::vector<CompareRow>& compareRows() {
  static const std::vector<CompareRow> rows = {
      {"Score", &ComparedRun::score, "%.0f"},
      {"FPS mean", &ComparedRun::fps_avg, "%.1f"},
      {"FPS min", &ComparedRun::fps_min, "%.1f"},
      {"FPS max", &ComparedRun::fps_max, "%.1f"},
      {"Frame time p99 (ms)", &ComparedRun::p99_ms, "%.2f"},
      {"1 % low (FPS)", &ComparedRun::low_1pct_fps, "%.1f"},
      {"Fluid step (ms)", &ComparedRun::step_ms, "%.3f"},
  };
  return rows;
}

GroupFigure groupFigure(const RunGroup& group, std::optional<double> ComparedRun::*field) {
  GroupFigure f;
  // lo and hi start from the first present value rather than from 0, so a figure whose values all
  // lie away from 0 keeps its true spread.
  double sum = 0, lo = 0, hi = 0;
  for (const ComparedRun* r : group.runs) {
    const std::optional<double>& v = r->*field;
    if (!v) continue;
    lo = f.runs ? std::min(lo, *v) : *v;
    hi = f.runs ? std::max(hi, *v) : *v;
    sum += *v;
    ++f.runs;
  }
  // When no run has the figure, mean stays empty and compareCell shows "-".
  if (f.runs) {
    f.mean = sum / static_cast<double>(f.runs);
    f.spread = hi - lo;
  }
  return f;
}

std::string compareCell(const GroupFigure& f, const GroupFigure* base, const char* format) {
  if (!f.mean) return "-";
  std::string cell = svg::format(format, *f.mean);
  // The ± shows half the spread: runs of 90, 100 and 110 give "100 ±10".
  if (f.runs > 1) cell += " \xC2\xB1" + svg::format(format, f.spread / 2);
  if (!base) return cell;
  // A base with no value or a zero mean has no percentage, so "-" is shown.
  if (!base->mean || *base->mean == 0) return cell + "  -";
  // Dividing by |base| keeps the sign meaningful for a negative base. Example: a base of 100 and a
  // value of 105 give +5.0 %.
  double change = (*f.mean - *base->mean) / std::fabs(*base->mean) * 100;
  cell += svg::format(change >= 0 ? "  +%.1f %%" : "  %.1f %%", change);
  bool repeats = f.runs > 1 || base->runs > 1;
  // Example: a base of 100 with spread 10 and a value of 104 differ by 4, which is below 10, so
  // the cell is marked noise.
  if (repeats && std::fabs(*f.mean - *base->mean) < std::max(f.spread, base->spread)) cell += " noise";
  return cell;
}

namespace {

// The cells of the table: a header row, then a row per figure; column 0 holds the names.
std::vector<std::vector<std::string>> tableCells(const std::vector<RunGroup>& groups) {
  std::vector<std::vector<std::string>> cells;
  std::vector<std::string> head = {""};
  for (const RunGroup& g : groups) head.push_back(g.label);
  cells.push_back(head);
  for (const CompareRow& row : compareRows()) {
    const bool score = row.field == &ComparedRun::score;
    // The first group's first run sets the unit in the score row's name, and it is the unit the
    // other groups are checked against.
    const std::string& unit = groups.empty() ? std::string() : groups[0].runs[0]->score_unit;
    std::vector<std::string> line = {score && !unit.empty() ? std::string(row.name) + " (" + unit + ")" : row.name};
    GroupFigure base = groups.empty() ? GroupFigure{} : groupFigure(groups[0], row.field);
    for (size_t i = 0; i < groups.size(); ++i) {
      GroupFigure f = groupFigure(groups[i], row.field);
      // A score in another unit (a frame-based run's ms against tvMarks) is shown with it, not set against the first.
      const std::string& own = groups[i].runs[0]->score_unit;
      if (score && own != unit)
        line.push_back(compareCell(f, nullptr, row.format) + (f.mean ? " " + own : ""));
      else
        line.push_back(compareCell(f, i > 0 ? &base : nullptr, row.format));
    }
    cells.push_back(line);
  }
  return cells;
}

// Display width of UTF-8 text: its characters, not its bytes.
size_t textWidth(const std::string& s) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "±" counts as 1.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string compareTable(const std::vector<RunGroup>& groups) {
  std::vector<std::vector<std::string>> cells = tableCells(groups);
  // One width per column: column 0 holds the names, then one column per group; every row has that
  // many cells.
  std::vector<size_t> width(groups.size() + 1, 0);
  for (const auto& line : cells)
    for (size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], textWidth(line[c]));
  std::string out;
  for (const auto& line : cells) {
    std::string text;
    for (size_t c = 0; c < line.size(); ++c) {
      text += line[c];
      // Each cell is padded to its column's width plus 3 spaces, and the last cell is not padded.
      if (c + 1 < line.size()) text += std::string(width[c] - textWidth(line[c]) + 3, ' ');
    }
    out += text + "\n";
  }
  bool any_repeats = std::any_of(groups.begin(), groups.end(), [](const RunGroup& g) { return g.runs.size() > 1; });
  out += "Each run against the first in %.";
  if (any_repeats) out += " Repeats: mean \xC2\xB1half their spread; \"noise\": a change smaller than the spread.";
  return out + "\n";
}

std::string compareHtml(const std::vector<RunGroup>& groups) {
  std::vector<std::vector<std::string>> cells = tableCells(groups);
  std::string h = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                  svg::escape(std::string(kProductName) + " comparison") + "</title><style>" + svg::kStyle +
                  "</style></head><body>\n<h1>" + svg::escape(std::string(kProductName) + " comparison") + "</h1>\n";
  h += "<table>";
  for (size_t r = 0; r < cells.size(); ++r) {
    h += "<tr>";
    for (size_t c = 0; c < cells[r].size(); ++c) {
      const char* tag = r == 0 || c == 0 ? "th" : "td";
      std::string cell = svg::escape(cells[r][c]);
      // compareCell appends " noise" last, and escaping leaves it unchanged, so a suffix check
      // finds it.
      if (cell.size() > 6 && cell.compare(cell.size() - 6, 6, " noise") == 0)
        cell = cell.substr(0, cell.size() - 6) + " <span class=\"noise\">noise</span>";
      h += std::string("<") + tag + (c > 0 ? " class=\"num\">" : ">") + cell + "</" + tag + ">";
    }
    h += "</tr>";
  }
  h += "</table>\n<p class=\"nodata\">Each run against the first in %; repeats show their mean \xC2\xB1half their "
       "spread, and a change smaller than the spread is marked as noise.</p>\n";

  // Each group's first run with a series; the plot's top leaves out the few highest columns of every run.
  double seconds = 0, top = 0;
  std::vector<std::pair<const ComparedRun*, size_t>> curves;
  for (size_t g = 0; g < groups.size(); ++g)
    for (const ComparedRun* r : groups[g].runs)
      if (r->series_column_ms > 0) {
        curves.push_back({r, g});
        seconds = std::max(seconds, r->series_column_ms * static_cast<double>(r->series_max.size()) / 1000);
        std::vector<double> v;
        for (const auto& x : r->series_max)
          if (x) v.push_back(*x);
        if (!v.empty()) {
          std::sort(v.begin(), v.end());
          // The sorted index n*98/100 leaves out the highest value once there are at least 51
          // columns; at 50 or fewer it picks the highest itself.
          top = std::max(top, v[v.size() * 98 / 100]);
        }
        break;
      }
  h += "<h2>Frame time over the run</h2>\n";
  if (curves.empty()) {
    h += "<p class=\"nodata\">No run carries a frame-time series (results files before schema 2 do not).</p>\n";
  } else {
    // 20 % headroom above that value, rounded by niceMax.
    svg::Plot plot("Frame time, highest of each column", "time (s)", "ms", seconds, svg::niceMax(top * 1.2));
    for (size_t i = 0; i < curves.size(); ++i) {
      const ComparedRun& r = *curves[i].first;
      std::vector<std::pair<double, double>> pts;
      for (size_t c = 0; c < r.series_max.size(); ++c)
        if (r.series_max[c]) pts.push_back({(static_cast<double>(c) + 0.5) * r.series_column_ms / 1000, *r.series_max[c]});
      // Colours cycle through six classes by group index, so a seventh group reuses the first
      // group's colour.
      std::string css = "run" + std::to_string(curves[i].second % 6);
      plot.polyline(pts, css.c_str());
      plot.legend(static_cast<int>(i), groups[curves[i].second].label, css.c_str());
    }
    h += plot.finish();
  }
  return h + "</body></html>\n";
}

}  // namespace swirl
