/*
 * Reads CPU package temperature, per-CPU clocks and throttle counts from a sysfs-shaped tree under
 * a root the caller gives. Every value passes through firstLine and integerIn, which yield nothing
 * for an unreadable file or for text that is not a whole integer, so a missing sensor never turns
 * into zero. entriesOf returns folder entries sorted, which makes choices among equal candidates
 * repeatable. Temperatures also pass celsiusFromMilli, which drops readings outside (0, 150]
 * degrees.
 */
#include "stability/sensors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace swirl {

namespace {

namespace fs = std::filesystem;

// The first line of a small sysfs file, without its line end; missing when unreadable.
std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  // Trailing carriage returns and spaces are stripped after the read, so "45000 \r" yields
  // "45000".
  if (!in || !std::getline(in, line)) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// A whole decimal integer (the sysfs way: digits, optional sign, nothing else).
std::optional<long long> integerIn(const fs::path& file) {
  const std::optional<std::string> text = firstLine(file);
  if (!text || text->empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text->c_str(), &end, 10);
  // Rejects overflow (errno set), text without digits and trailing characters: "42" passes, while
  // "42abc" does not.
  if (errno != 0 || end == text->c_str() || *end != '\0') return std::nullopt;
  return v;
}

// Millidegrees to degrees, refusing readings no CPU could have (drivers report -273 C or 0 when a sensor failed).
std::optional<double> celsiusFromMilli(std::optional<long long> milli) {
  if (!milli) return std::nullopt;
  // 45000 becomes 45.0; -273000 and 0 fall outside (0, 150] and are refused.
  const double c = static_cast<double>(*milli) / 1000.0;
  if (c <= 0.0 || c > 150.0) return std::nullopt;
  return c;
}

std::vector<fs::path> entriesOf(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A listing error ends the loop and returns whatever was gathered so far; a missing folder gives
  // an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  // Sorted by path, so cpu10 comes before cpu2; callers that need numbers parse them from the
  // names.
  std::sort(out.begin(), out.end());
  return out;
}

// The temperature of a hwmon chip: the first input whose label starts with one of `preferred`, else its hottest input.
std::optional<double> chipTemperature(const fs::path& chip, std::initializer_list<const char*> preferred) {
  std::vector<std::pair<std::string, double>> inputs;
  for (const fs::path& p : entriesOf(chip)) {
    const std::string name = p.filename().string();
    // Keeps names such as temp1_input: the "temp" prefix and the "_input" suffix with at least one
    // character between them, so 11 characters at least.
    if (name.rfind("temp", 0) != 0 || name.size() < 11 || name.compare(name.size() - 6, 6, "_input") != 0) continue;
    const std::optional<double> c = celsiusFromMilli(integerIn(p));
    if (!c) continue;
    const std::string stem = name.substr(0, name.size() - 6);
    // A missing label becomes an empty string, which matches no preferred prefix, so that input is
    // used only by the hottest fallback.
    inputs.emplace_back(firstLine(chip / (stem + "_label")).value_or(""), *c);
  }
  // Prefixes are tried in the given order, and the hottest match for the first prefix that has any
  // wins; best > 0 means found because every kept reading is above zero.
  for (const char* want : preferred) {
    double best = -1.0;
    for (const auto& [label, c] : inputs)
      if (label.rfind(want, 0) == 0) best = std::max(best, c);
    if (best > 0.0) return best;
  }
  if (inputs.empty()) return std::nullopt;
  double hottest = inputs.front().second;
  for (const auto& input : inputs) hottest = std::max(hottest, input.second);
  return hottest;
}

// CPU number of a "cpuN" folder name; -1 for anything else (cpufreq, cpuidle, ...).
int cpuNumber(const std::string& name) {
  // cpu12 gives 12; cpu, cpufreq and cpuidle give -1. Stopping when n > 100000 keeps n from
  // overflowing on long runs of digits.
  if (name.size() < 4 || name.compare(0, 3, "cpu") != 0) return -1;
  int n = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::optional<double> readCpuPackageTemperature(const std::string& sys_root) {
  const fs::path root(sys_root);
  struct Chip {
    const char* name;
    std::initializer_list<const char*> preferred;
  };
  // Chip kinds are tried in this order, each one across all hwmon folders, so a coretemp chip wins
  // over a k10temp chip whatever their folder order; a chip with no valid reading passes the turn
  // to the next.
  static const Chip kChips[] = {{"coretemp", {"Package id"}}, {"k10temp", {"Tctl", "Tdie"}}, {"zenpower", {"Tdie", "Tctl"}}};
  const std::vector<fs::path> chips = entriesOf(root / "class/hwmon");
  for (const Chip& want : kChips)
    for (const fs::path& chip : chips)
      if (firstLine(chip / "name").value_or("") == want.name)
        if (std::optional<double> c = chipTemperature(chip, want.preferred)) return c;

  static const char* const kZones[] = {"x86_pkg_temp", "cpu-thermal", "cpu_thermal", "soc_thermal", "acpitz"};
  std::optional<double> hottest;
  // For each zone type the hottest zone of that type is kept; the first type with any reading is
  // returned, and later types are not read.
  for (const char* type : kZones) {
    for (const fs::path& zone : entriesOf(root / "class/thermal")) {
      if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
      if (firstLine(zone / "type").value_or("") != type) continue;
      if (std::optional<double> c = celsiusFromMilli(integerIn(zone / "temp")))
        hottest = std::max(hottest.value_or(0.0), *c);
    }
    if (hottest) return hottest;
  }
  return std::nullopt;
}

std::vector<std::optional<double>> readCpuClocksMhz(const std::string& sys_root) {
  std::vector<std::optional<double>> clocks;
  for (const fs::path& cpu : entriesOf(fs::path(sys_root) / "devices/system/cpu")) {
    const int n = cpuNumber(cpu.filename().string());
    if (n < 0) continue;
    // Growing to the highest number seen fills the gaps with empty entries: cpu0 and cpu3 alone
    // give four entries, with the middle two missing.
    if (clocks.size() <= static_cast<size_t>(n)) clocks.resize(static_cast<size_t>(n) + 1);
    const std::optional<long long> khz = integerIn(cpu / "cpufreq/scaling_cur_freq");
    // 3600000 kHz becomes 3600.0 MHz; a zero or unreadable value leaves the entry empty.
    if (khz && *khz > 0) clocks[static_cast<size_t>(n)] = static_cast<double>(*khz) / 1000.0;
  }
  return clocks;
}

std::optional<uint64_t> readThrottleCount(const std::string& sys_root) {
  std::optional<uint64_t> total;
  for (const fs::path& cpu : entriesOf(fs::path(sys_root) / "devices/system/cpu")) {
    if (cpuNumber(cpu.filename().string()) < 0) continue;
    for (const char* counter : {"core_throttle_count", "package_throttle_count"}) {
      const std::optional<long long> v = integerIn(cpu / "thermal_throttle" / counter);
      // total stays empty until some counter is read, so counters that all read zero still give 0
      // rather than nothing; negative values are ignored.
      if (v && *v >= 0) total = total.value_or(0) + static_cast<uint64_t>(*v);
    }
  }
  return total;
}

}  // namespace swirl
