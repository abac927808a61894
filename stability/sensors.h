#pragma once
// The machine's own sensors as Linux shows them under sysfs: the CPU
// package temperature, each CPU's current clock and the kernel's
// thermal-throttle counters. Each reader takes the sysfs root folder
// ("/sys" on a running machine) so that tests can hand it a tree of their
// own. A sensor that is absent or whose file holds no number is reported as
// missing (an empty optional), never as zero. Any thread; nothing is cached.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace swirl {

/// CPU package temperature in degrees C: the hwmon chip named coretemp
/// ("Package id" inputs, else its hottest input), k10temp (Tctl, else Tdie,
/// else its hottest) or zenpower (Tdie, else Tctl); without those, the hottest
/// thermal zone of type x86_pkg_temp, cpu-thermal, cpu_thermal, soc_thermal or acpitz.
std::optional<double> readCpuPackageTemperature(const std::string& sys_root);

/// Current clock of each CPU in MHz (cpufreq's scaling_cur_freq, kHz in the
/// file), indexed by CPU number up to the highest cpuN folder; CPUs without
/// a readable clock are missing.
std::vector<std::optional<double>> readCpuClocksMhz(const std::string& sys_root);

/// Sum over CPUs of the thermal_throttle core and package throttle counts;
/// missing when no CPU has a readable counter.
std::optional<uint64_t> readThrottleCount(const std::string& sys_root);

}  // namespace swirl
