// The display device is the first DRM card (card0, card1, ... in number
// order; connector entries such as card0-DP-1 and render nodes skipped) whose
// device has PCI class 0x03xxxx. A card whose device sits on another bus
// (a platform display controller, simpledrm) is not counted.
//
// NVML is loaded at run time so the program needs no NVIDIA package; it is
// asked only when probing the real machine (root "/"), never a fixture tree.

#include "system_probe.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

namespace Tarvos_nsp::detail {

namespace {

namespace fs = std::filesystem;

// Joins a probe root and a relative path with exactly one slash between them; an empty root means
// the real filesystem, so joinRoot("", "proc/cpuinfo") gives "/proc/cpuinfo" and
// joinRoot("/tmp/fx", "proc/cpuinfo") gives "/tmp/fx/proc/cpuinfo".
std::string joinRoot(const std::string& root, const char* rel) {
  std::string r = root.empty() ? "/" : root;
  if (r.back() != '/') r += '/';
  return r + rel;
}

// A small file's text, empty when it can't be read (sysfs files are one line).
std::string readText(const fs::path& path, size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Reads at most `limit` bytes and then shrinks the buffer to what arrived, so a longer file is
  // cut at `limit` and a file that can't be read yields gcount 0 and an empty string.
  std::string text(limit, '\0');
  in.read(text.data(), static_cast<std::streamsize>(limit));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

std::string trim(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  // Worked example: "  foo \n" gives b = 2 and a last non-space index of 4, so the substring has
  // length 3 and is "foo".
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// "key<spaces>: value" lines of /proc/cpuinfo and /proc/meminfo; the first match.
std::string procField(const std::string& text, const char* key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Key and value are both trimmed, so "cpu MHz\t\t: 2400.000" matches the key "cpu MHz" and
    // returns "2400.000".
    if (trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
  }
  return {};
}

// KEY=value of os-release: double or single quotes removed, backslash escapes resolved.
std::string osReleaseValue(const std::string& text, const char* key) {
  std::istringstream in(text);
  std::string line;
  const std::string prefix = std::string(key) + "=";
  while (std::getline(in, line)) {
    line = trim(line);
    // The prefix includes '=', so asking for NAME skips a PRETTY_NAME line (it doesn't start with
    // "NAME=") and can't match a longer key such as NAMEX either.
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string v = line.substr(prefix.size());
    // Quotes are removed only when the value has at least two characters and ends with the same
    // quote it starts with; single-quoted text is kept literally, and escapes are resolved only
    // inside double quotes.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
      const char quote = v.front();
      v = v.substr(1, v.size() - 2);
      if (quote == '"') {
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
          // A backslash is dropped and the character after it is kept, so \"x\" becomes "x"; a
          // backslash in the last position has nothing after it and is kept.
          if (v[i] == '\\' && i + 1 < v.size()) ++i;
          out += v[i];
        }
        v = out;
      }
    }
    return v;
  }
  return {};
}

bool parseHex(const std::string& text, uint32_t& value) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(t.c_str(), &end, 16);
  // Rejects empty digits, trailing junk and values above 32 bits; strtoul with base 16 also takes
  // a leading 0x, so a sysfs "0x030000" parses to 0x30000.
  if (end == t.c_str() || *end != '\0' || v > 0xFFFFFFFFul) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

struct DisplayCard {
  fs::path device;  // cardN/device
  uint32_t vendor = 0, device_id = 0;
};

std::vector<DisplayCard> displayCards(const std::string& root) {
  std::vector<std::pair<long, fs::path>> cards;
  std::error_code ec;
  // Iteration stops quietly at the first error, so a missing drm directory yields no cards rather
  // than a failure.
  for (fs::directory_iterator it(joinRoot(root, "sys/class/drm"), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Keeps only names longer than "card"; render nodes fail the prefix, and connector names pass
    // here but are rejected below because strtol stops at the '-'.
    if (name.size() <= 4 || name.compare(0, 4, "card") != 0) continue;
    char* stop = nullptr;
    const long n = std::strtol(name.c_str() + 4, &stop, 10);
    if (*stop != '\0' || n < 0) continue;  // connectors: card0-HDMI-A-1
    cards.emplace_back(n, it->path());
  }
  // Sorting the (number, path) pairs orders cards numerically, so card10 comes after card2
  // whatever order the directory listing gives.
  std::sort(cards.begin(), cards.end());
  std::vector<DisplayCard> out;
  std::set<fs::path> seen;
  for (const auto& [n, card] : cards) {
    const fs::path dev = card / "device";
    uint32_t cls = 0;
    if (!parseHex(readText(dev / "class", 64), cls) || (cls >> 16) != 0x03) continue;
    std::error_code sub_ec;
    const fs::path subsystem = fs::read_symlink(dev / "subsystem", sub_ec);
    // A card with no readable subsystem link is still kept; only a link that resolves to something
    // other than "pci" excludes it.
    if (!sub_ec && subsystem.filename() != "pci") continue;
    DisplayCard c;
    c.device = dev;
    if (!parseHex(readText(dev / "vendor", 64), c.vendor) || !parseHex(readText(dev / "device", 64), c.device_id))
      continue;
    std::error_code canon_ec;
    const fs::path real = fs::canonical(dev, canon_ec);
    // Two cardN entries that resolve to the same device are counted once; when canonical() fails,
    // the unresolved path is used as the key instead.
    if (!seen.insert(canon_ec ? dev : real).second) continue;
    out.push_back(c);
  }
  return out;
}

int cpuMhz(const std::string& root, const std::string& cpuinfo) {
  // The cpufreq maximum, in kHz, is preferred over the cpuinfo figure.
  const std::string khz = trim(readText(joinRoot(root, "sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), 64));
  if (!khz.empty()) {
    char* end = nullptr;
    const long long v = std::strtoll(khz.c_str(), &end, 10);
    // Rounds kHz to the nearest MHz: 3400000 gives 3400, and 2899500 gives (2899500 + 500) / 1000
    // = 2900.
    if (*end == '\0' && v > 0 && v < 1000000000LL) return static_cast<int>((v + 500) / 1000);
  }
  const std::string mhz = procField(cpuinfo, "cpu MHz");
  if (!mhz.empty()) {
    char* end = nullptr;
    const double v = std::strtod(mhz.c_str(), &end);
    // Falls back to the "cpu MHz" text, rounded, for example "2400.499" gives 2400; the result is
    // 0 when neither source gives a plausible value.
    if (end != mhz.c_str() && v > 0 && v < 1e6) return static_cast<int>(std::lround(v));
  }
  return 0;
}

std::string kernelRelease(const std::string& root) {
  std::string release = trim(readText(joinRoot(root, "proc/sys/kernel/osrelease"), 256));
  // uname() describes the running host, so it is used only when probing the real root and never
  // for another tree.
  if (release.empty() && (root.empty() || root == "/")) {
    utsname u{};
    if (uname(&u) == 0) release = u.release;
  }
  return release;
}

// NVML's C interface, the four calls used here.
using NvmlInit = int (*)();
using NvmlGetHandle = int (*)(unsigned int, void**);
using NvmlGetTemperature = int (*)(void*, int, unsigned int*);
// Sensor selector passed as the second argument of the temperature call.
constexpr int kNvmlTemperatureGpu = 0;

struct Nvml {
  NvmlGetTemperature get_temperature = nullptr;
  void* device = nullptr;
};

// Loads and starts NVML once per process; the library stays loaded.
const Nvml& nvml() {
  static Nvml n;
  static std::once_flag once;
  // call_once runs the loader exactly once even with concurrent first callers; on any failure the
  // pointers stay null and no later call retries.
  std::call_once(once, [] {
    void* lib = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto init = reinterpret_cast<NvmlInit>(dlsym(lib, "nvmlInit_v2"));
    auto get_handle = reinterpret_cast<NvmlGetHandle>(dlsym(lib, "nvmlDeviceGetHandleByIndex_v2"));
    auto get_temp = reinterpret_cast<NvmlGetTemperature>(dlsym(lib, "nvmlDeviceGetTemperature"));
    void* device = nullptr;
    // Only the device at index 0 is opened, and NVML's return code 0 is taken as success.
    if (!init || !get_handle || !get_temp || init() != 0 || get_handle(0, &device) != 0) return;
    n.device = device;
    n.get_temperature = get_temp;
  });
  return n;
}

// First temp*_input below device/hwmon/*, temp1 first; degrees Celsius or 0.
float hwmonTemperature(const fs::path& device) {
  std::vector<fs::path> inputs;
  std::error_code ec;
  for (fs::directory_iterator hw(device / "hwmon", ec), end; !ec && hw != end; hw.increment(ec)) {
    std::error_code ec2;
    for (fs::directory_iterator f(hw->path(), ec2), end2; !ec2 && f != end2; f.increment(ec2)) {
      const std::string name = f->path().filename().string();
      // The length test guarantees at least one character between "temp" and "_input"
      // ("temp1_input" has 11 characters).
      if (name.size() > 10 && name.compare(0, 4, "temp") == 0 && name.compare(name.size() - 6, 6, "_input") == 0)
        inputs.push_back(f->path());
    }
  }
  // The sort is lexicographic: temp1_input precedes temp2_input and hwmon0 precedes hwmon1, but
  // temp10_input would also precede temp2_input.
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& p : inputs) {
    const std::string t = trim(readText(p, 64));
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (t.empty() || *end != '\0') continue;
    // Values are millidegrees, so 45000 gives 45.0; readings outside (0, 200000) are skipped and
    // the next input is tried.
    if (v > 0 && v < 200000) return static_cast<float>(v) / 1000.0f;
  }
  return 0.0f;
}

}  // namespace

SystemProbe probeSystem(const std::string& root) {
  SystemProbe p;
  const std::string cpuinfo = readText(joinRoot(root, "proc/cpuinfo"));
  p.cpu_name = procField(cpuinfo, "model name");
  // The fallback keys are tried in order and the first non-empty value wins.
  if (p.cpu_name.empty()) p.cpu_name = procField(cpuinfo, "Processor");
  if (p.cpu_name.empty()) p.cpu_name = procField(cpuinfo, "cpu model");
  p.cpu_mhz = cpuMhz(root, cpuinfo);

  const std::string mem = procField(readText(joinRoot(root, "proc/meminfo")), "MemTotal");
  if (!mem.empty()) {
    char* end = nullptr;
    const unsigned long long kib = std::strtoull(mem.c_str(), &end, 10);
    // MemTotal reads like "16314112 kB"; strtoull stops at the space, and the bound of 2^50 KiB
    // keeps kib * 1024 below 2^60, well within 64 bits.
    if (end != mem.c_str() && kib < (1ull << 50)) p.physical_memory = kib * 1024;
  }

  std::string os_release = readText(joinRoot(root, "etc/os-release"), 64 * 1024);
  // The second os-release location is read only when the first gives no text.
  if (os_release.empty()) os_release = readText(joinRoot(root, "usr/lib/os-release"), 64 * 1024);
  std::string os = osReleaseValue(os_release, "PRETTY_NAME");
  if (os.empty()) os = osReleaseValue(os_release, "NAME");
  if (os.empty()) os = "Linux";
  const std::string release = kernelRelease(root);
  // The kernel release is appended as ", kernel <release>" after the distribution name, or after
  // "Linux" when os-release names none.
  if (!release.empty()) os += ", kernel " + release;
  p.os_name = os;

  for (const DisplayCard& card : displayCards(root)) {
    DisplayDevice d;
    d.pci_vendor = card.vendor;
    d.pci_device = card.device_id;
    std::error_code ec;
    // The last component of the driver link's target is the driver's name, and its module version
    // file is looked up under the same root; a driver without that file leaves the version empty.
    const fs::path driver = fs::read_symlink(card.device / "driver", ec);
    if (!ec) {
      d.kernel_driver = driver.filename().string();
      const std::string module = "sys/module/" + d.kernel_driver + "/version";
      d.kernel_driver_version = trim(readText(joinRoot(root, module.c_str()), 256));
    }
    p.display_devices.push_back(std::move(d));
  }
  // The top-level fields copy the first device, which is the lowest-numbered card that passed
  // every filter.
  p.num_gpus = static_cast<int>(p.display_devices.size());
  if (!p.display_devices.empty()) {
    const DisplayDevice& first = p.display_devices.front();
    p.pci_vendor = first.pci_vendor;
    p.pci_device = first.pci_device;
    p.kernel_driver = first.kernel_driver;
    p.kernel_driver_version = first.kernel_driver_version;
  }
  return p;
}

float readGpuTemperature(const std::string& root) {
  // NVML is tried only for the real root; a failed call or a reading of 0 falls through to the
  // hwmon files.
  if (root.empty() || root == "/") {
    const Nvml& n = nvml();
    unsigned int celsius = 0;
    if (n.get_temperature && n.get_temperature(n.device, kNvmlTemperatureGpu, &celsius) == 0 && celsius > 0)
      return static_cast<float>(celsius);
  }
  // The cards are scanned again on each call, and the first one with a positive hwmon reading
  // wins.
  for (const DisplayCard& card : displayCards(root)) {
    const float t = hwmonTemperature(card.device);
    if (t > 0) return t;
  }
  // 0 means no temperature could be read from any source.
  return 0.0f;
}

}  // namespace Tarvos_nsp::detail
