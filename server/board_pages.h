#pragma once
// The pages the score server shows: the home page, the leaderboard as HTML
// (a plain form filters it, no script needed) and the same board as JSON.
// Every stored text goes through htmlEscape before it reaches a page.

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

/// `text` with &, <, >, " and ' replaced by entities.
std::string htmlEscape(std::string_view text);
/// Reads "res=WxH", "msaa=N" and "limit=N" from a raw query string; false
/// (with `error` set, no brackets) when one is malformed. "res=all" and an
/// empty value mean any.
bool parseBoardFilter(std::string_view query, BoardFilter& filter, std::string& error);
/// The leaderboard page.
std::string boardHtml(const std::vector<BoardRow>& rows, const BoardFilter& filter,
                      const std::vector<std::pair<int32_t, int32_t>>& resolutions);
/// The leaderboard as a JSON document: {"filter":{...},"scores":[...]}.
std::string boardJson(const std::vector<BoardRow>& rows, const BoardFilter& filter);
/// The home page.
std::string homeHtml();
/// "YYYY-MM-DD HH:MM" in UTC.
std::string utcDate(int64_t unix_seconds);

}  // namespace swirl::server
