#pragma once
// The product's identity, shown in boxes, titles and dialogs and sent with a score.

namespace swirl {

/// Product name as every text shows it.
inline constexpr const char kProductName[] = "PhysX SwirlBench";
inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 0;
inline constexpr int kVersionPatch = 0;
/// Build date and time shown as "Build: [%s @ %s]".
inline constexpr const char kBuildDate[] = "Aug 11 2008";
inline constexpr const char kBuildTime[] = "13:58:30";

}  // namespace swirl
