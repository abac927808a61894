#pragma once
// The pages the score server shows: the home page, the leaderboard as HTML
// (a plain form filters it, no script needed, and a "next page" link carries
// the last row shown), a page per submission, the scores by GPU model, and
// the same data as JSON. Every stored text goes through htmlEscape before it
// reaches a page, and through urlEncode before it reaches a link.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/score_store.h"

namespace swirl::server {

/// Path of the submission endpoint.
using protocol::kValidatePath;
/// Path of the leaderboard page.
inline constexpr const char* kScoresPath = protocol::kScoresPagePath;
/// Path of the home page.
inline constexpr const char kHomePath[] = "/benchmarks/physx-swirlbench/";
/// Path of the leaderboard as JSON.
inline constexpr const char kScoresJsonPath[] = "/benchmarks/physx-swirlbench/api/scores.json";
/// A submission's page is this path followed by its validation id.
inline constexpr const char kScorePagePath[] = "/benchmarks/physx-swirlbench/score/";
/// A submission as JSON: this path followed by its validation id.
inline constexpr const char kScoreJsonPath[] = "/benchmarks/physx-swirlbench/api/score/";
/// Path of the scores by GPU model.
inline constexpr const char kGpusPath[] = "/benchmarks/physx-swirlbench/gpus";
/// Path of the scores by GPU model as JSON.
inline constexpr const char kGpusJsonPath[] = "/benchmarks/physx-swirlbench/api/gpus.json";

/// `text` with &, <, >, " and ' replaced by entities.
std::string htmlEscape(std::string_view text);
/// Reads "len=SECONDS", "res=WxH", "msaa=N", "fullscreen=0|1", "gpu=TEXT"
/// (percent-encoded), "page=TOKEN" and "limit=N" from a raw query string;
/// false (with `error` set, no brackets) when one is malformed. "all" and an
/// empty value mean any, except that a missing len means 60.
bool parseBoardFilter(std::string_view query, BoardFilter& filter, std::string& error);
/// The "page=" token that continues a board after `last`.
std::string cursorToken(const BoardRow& last);
/// `filter` as a query string (without "?" and without page=), for links.
std::string filterQuery(const BoardFilter& filter);
/// The leaderboard page; `next` is the next page's token, empty on the last page.
std::string boardHtml(const std::vector<BoardRow>& rows, const BoardFilter& filter, const FilterLists& lists,
                      const std::string& next);
/// The leaderboard as JSON: {"filter":{...},"scores":[...],"next":TOKEN or null}.
std::string boardJson(const std::vector<BoardRow>& rows, const BoardFilter& filter, const std::string& next);
/// One submission's page.
std::string submissionHtml(const BoardRow& row);
/// One submission as JSON, the fields of a board row.
std::string submissionJson(const BoardRow& row);
/// The scores by GPU model for runs of `duration_s`.
std::string gpusHtml(const std::vector<GpuSummary>& gpus, int32_t duration_s);
/// The same as JSON: {"length_s":N,"gpus":[{"gpu","median","best","count"}...]}.
std::string gpusJson(const std::vector<GpuSummary>& gpus, int32_t duration_s);
/// The home page.
std::string homeHtml();
/// "YYYY-MM-DD HH:MM" in UTC.
std::string utcDate(int64_t unix_seconds);

}  // namespace swirl::server
