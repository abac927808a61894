/*
 * Builds the score server's HTML pages and JSON documents from board rows, GPU summaries and
 * filters, and parses the leaderboard's query string into a BoardFilter. parseBoardFilter reads a
 * query, and filterQuery and cursorToken write the same keys and token format back, so a next-page
 * link parses into the filter that produced it. Every HTML page goes through page(), which wraps
 * its body in one shared head and stylesheet. Stored text reaches pages through htmlEscape, ids
 * and GPU names reach links through urlEncode, and JSON leaves through dump.
 */
#include "server/board_pages.h"

#include <algorithm>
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

// Inlines the stylesheet, so each page is a complete document that needs no second request for its
// styles.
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

// Decodes %XX and '+' (a space, as forms send it); false on a broken escape
// or a control character.
bool percentDecode(std::string_view in, std::string& out) {
  // Because `out` is cleared, a repeated gpu= key replaces the earlier value instead of appending
  // to it.
  out.clear();
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // An escape needs two characters after '%': in "ab%4" (size 4, i = 2), i + 2 equals the
      // size, so it is rejected rather than read past the end.
      if (i + 2 >= in.size()) return false;
      int hi = hex(in[i + 1]), lo = hex(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // For example "%41" gives 4 * 16 + 1 = 65, the letter A.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Checked after decoding, so "%0A" fails just as a raw control byte does. Bytes of 0x80 and
    // above pass, which keeps UTF-8 GPU names.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    out += c;
  }
  return true;
}

// "SCORE.SEQ.RANK", as cursorToken writes it.
bool parseCursor(std::string_view v, BoardCursor& c) {
  // For "5000.12.3", a = 4 and b = 7. Without a first dot, b is npos as well. A third dot lands in
  // the rank text and fails the digit test.
  size_t a = v.find('.'), b = a == std::string_view::npos ? a : v.find('.', a + 1);
  if (b == std::string_view::npos) return false;
  auto num = [](std::string_view t, int64_t& out) {
    // Up to 18 digits stays below 10^18, under the int64 limit, so the sum cannot overflow.
    if (t.empty() || t.size() > 18) return false;
    out = 0;
    for (char ch : t) {
      if (ch < '0' || ch > '9') return false;
      out = out * 10 + (ch - '0');
    }
    return true;
  };
  int64_t score = 0;
  // The score is bounded before it is narrowed to int32. The checks short-circuit, so c.seq may
  // already be written when the rank fails.
  if (!num(v.substr(0, a), score) || score > 100000000 || !num(v.substr(a + 1, b - a - 1), c.seq) ||
      !num(v.substr(b + 1), c.rank))
    return false;
  c.score = static_cast<int32_t>(score);
  return true;
}

// Keeps letters, digits, '-', '.' and '_' and writes every other byte as %XX, so a space becomes
// "%20" and '/' becomes "%2F". buf holds the three characters plus the terminator.
std::string urlEncode(std::string_view text) {
  std::string out;
  char buf[4];
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

}  // namespace

// The format that parseCursor reads back: score 5123, seq 42 and rank 7 give "5123.42.7".
std::string cursorToken(const BoardRow& last) {
  return std::to_string(last.record.score) + "." + std::to_string(last.seq) + "." + std::to_string(last.rank);
}

// len is always written, as "all" when negative, so a link never depends on how a missing len is
// treated. Other keys appear only when set, and limit only when it differs from 100; length 60 at
// 1280x1024 gives "len=60&res=1280x1024". page= is left for callers to append.
std::string filterQuery(const BoardFilter& f) {
  std::string q = "len=" + (f.duration_s < 0 ? std::string("all") : std::to_string(f.duration_s));
  if (f.width >= 0) q += "&res=" + std::to_string(f.width) + "x" + std::to_string(f.height);
  if (f.msaa >= 0) q += "&msaa=" + std::to_string(f.msaa);
  if (f.fullscreen >= 0) q += "&fullscreen=" + std::to_string(f.fullscreen);
  if (!f.gpu.empty()) q += "&gpu=" + urlEncode(f.gpu);
  if (f.limit != 100) q += "&limit=" + std::to_string(f.limit);
  return q;
}

// Escapes both quote kinds, so the result is usable inside attribute values as well as element
// text.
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

// Walks the '&'-separated pairs. Unknown keys, and empty or "all" values, leave the caller's
// preset fields as they are, and a later duplicate key overrides an earlier one. Keys are compared
// undecoded, and only the gpu value is percent-decoded. "res=1280x1024&msaa=4" sets width 1280,
// height 1024 and msaa 4.
bool parseBoardFilter(std::string_view query, BoardFilter& f, std::string& error) {
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    // A pair without '=' gets an empty value, so a bare key counts as empty and is skipped.
    std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (key == "res" && !value.empty() && value != "all") {
      size_t x = value.find('x');
      // Both sides must parse, so "1280x" and "x1024" are rejected.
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
    } else if (key == "len" && !value.empty()) {
      if (value == "all") {
        // len is the only key whose "all" writes a value, -1, so it overrides whatever length the
        // caller preset.
        f.duration_s = -1;
      } else if (!parseNumber(value, 1, 4294967, f.duration_s)) {
        error = "len must be seconds or all";
        return false;
      }
    } else if (key == "fullscreen" && !value.empty() && value != "all") {
      if (!parseNumber(value, 0, 1, f.fullscreen)) {
        error = "fullscreen must be 0 or 1";
        return false;
      }
    } else if (key == "gpu") {
      // An empty value is accepted and clears the GPU filter. The length limit applies to the
      // decoded text, so "%41" counts as one character.
      if (!percentDecode(value, f.gpu) || f.gpu.size() > 127) {
        error = "gpu must be printable text of at most 127 characters";
        return false;
      }
    } else if (key == "page" && !value.empty()) {
      if (!parseCursor(value, f.after)) {
        error = "page must be a token from a next link";
        return false;
      }
      // Set only after the token has parsed.
      f.has_cursor = true;
    } else if (key == "limit" && !value.empty()) {
      if (!parseNumber(value, 1, 1000, f.limit)) {
        error = "limit must be 1 to 1000";
        return false;
      }
    }
    // The last pair has no '&' after it. A trailing '&' leaves an empty query, which also ends the
    // loop.
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return true;
}

namespace {

// Both the value and the label are escaped.
void option(std::string& b, const std::string& value, const std::string& label, bool selected) {
  b += "<option value=\"" + htmlEscape(value) + "\"" + (selected ? " selected" : "") + ">" + htmlEscape(label) +
       "</option>";
}

std::string scoreLink(const std::string& id) { return std::string(kScorePagePath) + urlEncode(id); }

// fullscreen becomes a JSON boolean, physx_mode 2 becomes "hardware" and any other mode
// "software", and the creation time becomes the UTC date text.
nlohmann::json rowJson(const BoardRow& row) {
  const ScoreRecord& r = row.record;
  return {{"rank", row.rank},
          {"id", row.id},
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
          {"date", utcDate(row.created_unix)}};
}

// error_handler_t::replace turns invalid UTF-8 in stored text into U+FFFD instead of throwing.
// ensure_ascii is false, so other non-ASCII text is written as UTF-8.
std::string dump(const nlohmann::json& doc) {
  return doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string footer() {
  std::string b = "<p><a href=\"";
  b += kHomePath;
  b += "\">Home</a> &middot; <a href=\"";
  b += kScoresPath;
  b += "\">Scores</a> &middot; <a href=\"";
  b += kGpusPath;
  b += "\">By GPU</a> &middot; <a href=\"";
  b += kScoresJsonPath;
  b += "\">JSON</a></p>\n";
  return b;
}

}  // namespace

// The form submits by GET to the scores path, so its choices arrive as the query that
// parseBoardFilter reads.
std::string boardHtml(const std::vector<BoardRow>& rows, const BoardFilter& f, const FilterLists& lists,
                      const std::string& next) {
  std::string b = "<h1>PhysX SwirlBench scores</h1>\n<form method=\"get\" action=\"";
  b += kScoresPath;
  b += "\">Length <select name=\"len\">";
  option(b, "all", "all", f.duration_s < 0);
  // Works on a copy so the filter's own length can be added. With lists {60, 120} and a filter of
  // 300, the options are all, 60, 120 and 300, with 300 selected.
  std::vector<int32_t> lengths = lists.lengths;
  if (f.duration_s >= 0 && std::find(lengths.begin(), lengths.end(), f.duration_s) == lengths.end())
    lengths.push_back(f.duration_s);
  for (int32_t len : lengths) option(b, std::to_string(len), std::to_string(len) + " s", len == f.duration_s);
  b += "</select> Resolution <select name=\"res\">";
  option(b, "all", "all", f.width < 0);
  for (const auto& [w, h] : lists.resolutions) {
    std::string res = std::to_string(w) + "x" + std::to_string(h);
    option(b, res, res, w == f.width && h == f.height);
  }
  b += "</select> MSAA <select name=\"msaa\">";
  option(b, "all", "all", f.msaa < 0);
  for (int32_t m : lists.msaa) option(b, std::to_string(m), std::to_string(m) + "X", m == f.msaa);
  b += "</select> Fullscreen <select name=\"fullscreen\">";
  option(b, "all", "all", f.fullscreen < 0);
  option(b, "1", "yes", f.fullscreen == 1);
  option(b, "0", "no", f.fullscreen == 0);
  b += "</select> GPU <input name=\"gpu\" value=\"" + htmlEscape(f.gpu) +
       "\" size=\"16\"> <input type=\"submit\" value=\"Show\"></form>\n";
  // snprintf only formats numbers and fixed text, while stored text is appended separately through
  // htmlEscape, so 512 bytes bounds each formatted piece.
  char buf[512];
  if (rows.empty()) {
    b += "<p class=\"none\">No scores yet for this choice.</p>\n";
  } else {
    b += "<table><tr><th>Rank</th><th>Score</th><th>Length</th><th>Resolution</th><th>MSAA</th><th>Fullscreen</th>"
         "<th>GPU</th><th>Drivers</th><th>CPU</th><th>OS</th><th>Name</th><th>Date (UTC)</th></tr>\n";
    for (const BoardRow& row : rows) {
      const ScoreRecord& r = row.record;
      std::snprintf(buf, sizeof buf, "<tr><td>%lld</td><td class=\"score\"><a href=\"",
                    static_cast<long long>(row.rank));
      b += buf;
      b += htmlEscape(scoreLink(row.id));
      std::snprintf(buf, sizeof buf, "\">%d</a></td><td>%d s</td><td>%dx%d</td><td>%dX</td><td>%s</td>", r.score,
                    r.duration_s, r.width, r.height, r.msaa, r.fullscreen ? "yes" : "no");
      b += buf;
      for (const std::string* t : {&r.renderer, &r.drivers, &r.cpu_name, &r.os_name})
        b += "<td>" + htmlEscape(*t) + "</td>";
      // A submission without a name is shown as Anonymous.
      b += "<td>" + htmlEscape(r.user_name.empty() ? "Anonymous" : r.user_name) + "</td>";
      b += "<td>" + utcDate(row.created_unix) + "</td></tr>\n";
    }
    b += "</table>\n";
  }
  // The whole href is escaped, so each '&' between keys becomes &amp; inside the attribute.
  if (!next.empty())
    b += "<p><a rel=\"next\" href=\"" + htmlEscape(std::string(kScoresPath) + "?" + filterQuery(f) + "&page=" + next) +
         "\">Next page</a></p>\n";
  b += footer();
  return page("PhysX SwirlBench scores", b);
}

std::string boardJson(const std::vector<BoardRow>& rows, const BoardFilter& f, const std::string& next) {
  // A negative field means "any" and is written as JSON null, not as -1.
  auto any = [](int32_t v) { return v < 0 ? nlohmann::json() : nlohmann::json(v); };
  nlohmann::json doc;
  doc["filter"] = {{"length_s", any(f.duration_s)},
                   {"width", any(f.width)},
                   {"height", any(f.height)},
                   {"msaa", any(f.msaa)},
                   {"fullscreen", f.fullscreen < 0 ? nlohmann::json() : nlohmann::json(f.fullscreen == 1)},
                   {"gpu", f.gpu.empty() ? nlohmann::json() : nlohmann::json(f.gpu)},
                   {"limit", f.limit}};
  nlohmann::json scores = nlohmann::json::array();
  for (const BoardRow& row : rows) scores.push_back(rowJson(row));
  doc["scores"] = std::move(scores);
  // null marks the last page.
  doc["next"] = next.empty() ? nlohmann::json() : nlohmann::json(next);
  return dump(doc);
}

std::string submissionHtml(const BoardRow& row) {
  const ScoreRecord& r = row.record;
  std::string b = "<h1>PhysX SwirlBench score</h1>\n<table>\n";
  // Escapes every value, including the numbers turned into text.
  auto line = [&](const char* name, const std::string& value) {
    b += std::string("<tr><th>") + name + "</th><td>" + htmlEscape(value) + "</td></tr>\n";
  };
  line("Score", std::to_string(r.score) + " tvMarks");
  line("Rank", std::to_string(row.rank) + " of the " + std::to_string(r.duration_s) + " s runs");
  line("Validation ID", row.id);
  line("Length", std::to_string(r.duration_s) + " s");
  line("Resolution", std::to_string(r.width) + "x" + std::to_string(r.height));
  line("MSAA", std::to_string(r.msaa) + "X");
  line("Fullscreen", r.fullscreen ? "yes" : "no");
  line("GPU", r.renderer);
  line("Drivers", r.drivers);
  line("CPU", r.cpu_name);
  line("OS", r.os_name);
  line("Physics", r.physx_mode == 2 ? "hardware" : "software");
  line("Name", r.user_name.empty() ? "Anonymous" : r.user_name);
  line("Date (UTC)", utcDate(row.created_unix));
  b += "</table>\n" + footer();
  return page("PhysX SwirlBench score", b);
}

std::string submissionJson(const BoardRow& row) { return dump(rowJson(row)); }

// Each GPU name links to the board filtered to that GPU and this length, with the other fields at
// BoardFilter's defaults. An empty GPU name is shown as "(unknown)", and its link carries no gpu=
// key because filterQuery leaves out an empty gpu.
std::string gpusHtml(const std::vector<GpuSummary>& gpus, int32_t duration_s) {
  std::string b = "<h1>PhysX SwirlBench scores by GPU</h1>\n<p>Runs of " + std::to_string(duration_s) + " s.</p>\n";
  if (gpus.empty()) {
    b += "<p class=\"none\">No scores yet for this choice.</p>\n";
  } else {
    b += "<table><tr><th>GPU</th><th>Median</th><th>Best</th><th>Runs</th></tr>\n";
    char buf[160];
    for (const GpuSummary& g : gpus) {
      BoardFilter only;
      only.duration_s = duration_s;
      only.gpu = g.gpu;
      b += "<tr><td><a href=\"" + htmlEscape(std::string(kScoresPath) + "?" + filterQuery(only)) + "\">" +
           htmlEscape(g.gpu.empty() ? "(unknown)" : g.gpu) + "</a></td>";
      std::snprintf(buf, sizeof buf, "<td class=\"score\">%d</td><td>%d</td><td>%lld</td></tr>\n", g.median, g.best,
                    static_cast<long long>(g.count));
      b += buf;
    }
    b += "</table>\n";
  }
  b += footer();
  return page("PhysX SwirlBench scores by GPU", b);
}

// Each entry carries the same four fields as a row of the HTML table.
std::string gpusJson(const std::vector<GpuSummary>& gpus, int32_t duration_s) {
  nlohmann::json list = nlohmann::json::array();
  for (const GpuSummary& g : gpus)
    list.push_back({{"gpu", g.gpu}, {"median", g.median}, {"best", g.best}, {"count", g.count}});
  return dump({{"length_s", duration_s}, {"gpus", std::move(list)}});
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
       "<code>limit=100</code>)</li><li><a href=\"";
  b += kGpusPath;
  b += "\">Scores by GPU</a></li></ul>\n";
  return page("PhysX SwirlBench", b);
}

}  // namespace swirl::server
