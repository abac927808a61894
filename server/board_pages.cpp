#include "server/board_pages.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace swirl::server {

namespace {

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1.5em;background:#f4f4f8;color:#222}"
    "h1{color:#3c3cb4;font-size:1.5em}table{border-collapse:collapse;background:#fff;font-size:0.9em}"
    "th,td{border:1px solid #ccc;padding:4px 8px;text-align:left}th{background:#3c3cb4;color:#fff}"
    "tr:nth-child(even){background:#eef}td.score{color:#c00;font-weight:bold;text-align:right}"
    "form{margin:1em 0}a{color:#3c3cb4}p.none{font-style:italic}";

std::string page(const char* title, const std::string& body) {
  return std::string("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>") + title +
         "</title><style>" + kStyle + "</style></head><body>\n" + body + "</body></html>\n";
}

bool parseNumber(std::string_view s, int64_t lo, int64_t hi, int32_t& out) {
  if (s.empty() || s.size() > 9) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < lo || v > hi) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string utcDate(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32] = {};
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

bool parseBoardFilter(std::string_view query, BoardFilter& f, std::string& error) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (key == "res" && !value.empty() && value != "all") {
      size_t x = value.find('x');
      if (x == std::string_view::npos || !parseNumber(value.substr(0, x), 1, 8192, f.width) ||
          !parseNumber(value.substr(x + 1), 1, 8192, f.height)) {
        error = "res must be WIDTHxHEIGHT";
        return false;
      }
    } else if (key == "msaa" && !value.empty() && value != "all") {
      if (!parseNumber(value, 0, 64, f.msaa)) {
        error = "msaa must be 0 to 64";
        return false;
      }
    } else if (key == "limit" && !value.empty()) {
      if (!parseNumber(value, 1, 1000, f.limit)) {
        error = "limit must be 1 to 1000";
        return false;
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return true;
}

std::string boardHtml(const std::vector<BoardRow>& rows, const BoardFilter& f,
                      const std::vector<std::pair<int32_t, int32_t>>& resolutions) {
  std::string b = "<h1>PhysX SwirlBench scores</h1>\n<form method=\"get\" action=\"";
  b += kScoresPath;
  b += "\">Resolution <select name=\"res\"><option value=\"all\">all</option>";
  char buf[512];
  for (const auto& [w, h] : resolutions) {
    bool selected = w == f.width && h == f.height;
    std::snprintf(buf, sizeof buf, "<option value=\"%dx%d\"%s>%dx%d</option>", w, h, selected ? " selected" : "", w,
                  h);
    b += buf;
  }
  b += "</select> MSAA <select name=\"msaa\"><option value=\"all\">all</option>";
  for (int m : {0, 2, 4, 8, 16}) {
    std::snprintf(buf, sizeof buf, "<option value=\"%d\"%s>%dX</option>", m, m == f.msaa ? " selected" : "", m);
    b += buf;
  }
  b += "</select> <input type=\"submit\" value=\"Show\"></form>\n";
  if (rows.empty()) {
    b += "<p class=\"none\">No scores yet for this choice.</p>\n";
  } else {
    b += "<table><tr><th>Rank</th><th>Score</th><th>Length</th><th>Resolution</th><th>MSAA</th><th>Fullscreen</th>"
         "<th>GPU</th><th>Drivers</th><th>CPU</th><th>OS</th><th>Name</th><th>Date (UTC)</th></tr>\n";
    for (const BoardRow& row : rows) {
      const ScoreRecord& r = row.record;
      std::snprintf(buf, sizeof buf,
                    "<tr><td>%d</td><td class=\"score\">%d</td><td>%d s</td><td>%dx%d</td><td>%dX</td><td>%s</td>",
                    row.rank, r.score, r.duration_s, r.width, r.height, r.msaa, r.fullscreen ? "yes" : "no");
      b += buf;
      for (const std::string* t : {&r.renderer, &r.drivers, &r.cpu_name, &r.os_name})
        b += "<td>" + htmlEscape(*t) + "</td>";
      b += "<td>" + htmlEscape(r.user_name.empty() ? "Anonymous" : r.user_name) + "</td>";
      b += "<td>" + utcDate(row.created_unix) + "</td></tr>\n";
    }
    b += "</table>\n";
  }
  b += "<p><a href=\"";
  b += kHomePath;
  b += "\">Home</a> &middot; <a href=\"";
  b += kScoresJsonPath;
  b += "\">JSON</a></p>\n";
  return page("PhysX SwirlBench scores", b);
}

std::string boardJson(const std::vector<BoardRow>& rows, const BoardFilter& f) {
  nlohmann::json doc;
  doc["filter"] = {{"width", f.width < 0 ? nlohmann::json() : nlohmann::json(f.width)},
                   {"height", f.height < 0 ? nlohmann::json() : nlohmann::json(f.height)},
                   {"msaa", f.msaa < 0 ? nlohmann::json() : nlohmann::json(f.msaa)},
                   {"limit", f.limit}};
  nlohmann::json scores = nlohmann::json::array();
  for (const BoardRow& row : rows) {
    const ScoreRecord& r = row.record;
    scores.push_back({{"rank", row.rank},
                      {"score", r.score},
                      {"duration_s", r.duration_s},
                      {"width", r.width},
                      {"height", r.height},
                      {"msaa", r.msaa},
                      {"fullscreen", r.fullscreen != 0},
                      {"gpu", r.renderer},
                      {"gpu_vendor_id", r.gpu_vendor_id},
                      {"gpu_device_id", r.gpu_device_id},
                      {"num_gpus", r.num_gpus},
                      {"drivers", r.drivers},
                      {"cpu", r.cpu_name},
                      {"cpu_speed_mhz", r.cpu_speed_mhz},
                      {"os", r.os_name},
                      {"name", r.user_name},
                      {"physx_version", r.physx_version},
                      {"physx_mode", r.physx_mode == 2 ? "hardware" : "software"},
                      {"date", utcDate(row.created_unix)}});
  }
  doc["scores"] = std::move(scores);
  return doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string homeHtml() {
  std::string b =
      "<h1>PhysX SwirlBench</h1>\n<p>A graphics and physics benchmark for Linux PCs: an SPH particle fluid pours "
      "onto a ground plane and a sphere while the machine draws as many frames as it can. A time-based run's score "
      "is its frame count, in tvMarks.</p>\n<ul><li><a href=\"";
  b += kScoresPath;
  b += "\">Scores</a></li><li><a href=\"";
  b += kScoresJsonPath;
  b += "\">Scores as JSON</a> (same filters: <code>res=1280x1024</code>, <code>msaa=0</code>, "
       "<code>limit=100</code>)</li></ul>\n";
  return page("PhysX SwirlBench", b);
}

}  // namespace swirl::server
