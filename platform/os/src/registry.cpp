// The registry file reader. A key is read whole when it is opened: the
// values of every section with the key's name, later lines overriding
// earlier ones.

#include "os/registry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace os {

// Values in first-seen order as name and raw bytes, with names unique regardless of case.
struct RegistryKey {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> values;
};

namespace {

// Files larger than this are not a registry stand-in; they are treated as absent.
constexpr std::streamoff kMaxFileBytes = 1 << 20;

// Byte-wise comparison through tolower on unsigned char, so only single-byte letters fold.
bool equalNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts either root prefix in any case, so "HKLM\A" and "A" name the same key.
std::string_view withoutRoot(std::string_view key) {
  for (std::string_view root : {std::string_view("HKEY_LOCAL_MACHINE\\"), std::string_view("HKLM\\")})
    if (key.size() >= root.size() && equalNoCase(key.substr(0, root.size()), root)) return key.substr(root.size());
  return key;
}

// Reads a quoted string starting at s[0] == '"'; returns the position after the closing quote, or npos.
size_t readQuoted(std::string_view s, std::string& out) {
  out.clear();
  // A backslash takes the next character literally: "a\"b" yields a"b.
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < s.size()) c = s[++i];
    out.push_back(c);
  }
  // Reached when no closing quote follows.
  return std::string_view::npos;
}

bool parseValue(std::string_view text, std::vector<uint8_t>& data) {
  text = trim(text);
  constexpr std::string_view kDword = "dword:";
  // `>` rejects "dword:" with nothing after it. At most 8 hex digits, so the value cannot overflow
  // 32 bits.
  if (text.size() > kDword.size() && equalNoCase(text.substr(0, kDword.size()), kDword)) {
    std::string_view hex = text.substr(kDword.size());
    if (hex.empty() || hex.size() > 8) return false;
    uint32_t v = 0;
    for (char c : hex) {
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                      : std::tolower(c) - 'a' + 10);
    }
    // Little-endian: "dword:1A" gives the bytes 26, 0, 0, 0.
    data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
    return true;
  }
  if (!text.empty() && text.front() == '"') {
    std::string s;
    size_t end = readQuoted(text, s);
    // Anything after the closing quote rejects the line.
    if (end != text.size()) return false;
    data.assign(s.begin(), s.end());
    // Stored with a terminating zero, so "ab" becomes 3 bytes.
    data.push_back(0);
    return true;
  }
  // Other value forms are rejected, and the caller skips the line.
  return false;
}

}  // namespace

// Order: SWIRLBENCH_REGISTRY, then XDG_CONFIG_HOME, then HOME. With none set the empty result
// makes registryOpenKey return nullptr.
std::string registryFilePath() {
  if (const char* p = std::getenv("SWIRLBENCH_REGISTRY"); p && *p) return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/swirlbench/registry.txt";
  if (const char* h = std::getenv("HOME"); h && *h) return std::string(h) + "/.config/swirlbench/registry.txt";
  return "";
}

// The file is read again on every open; the key is a snapshot of its values at that moment.
RegistryKey* registryOpenKey(const char* subkey) {
  if (subkey == nullptr) return nullptr;
  const std::string path = registryFilePath();
  if (path.empty()) return nullptr;
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  in.seekg(0, std::ios::end);
  // A failed tellg (negative) or a file over 1 MiB (1 << 20 bytes) is treated as absent.
  if (in.tellg() < 0 || in.tellg() > kMaxFileBytes) return nullptr;
  in.seekg(0, std::ios::beg);

  const std::string_view wanted = withoutRoot(trim(subkey));
  bool found = false, inside = false;
  auto* key = new RegistryKey();
  std::string line, name;
  // Blank lines and lines starting with ';' or '#' are skipped.
  while (std::getline(in, line)) {
    std::string_view l = trim(line);
    if (l.empty() || l.front() == ';' || l.front() == '#') continue;
    if (l.front() == '[') {
      // Every header resets `inside`, so a non-matching section, or a '[' line without a closing
      // ']', ends the matching one.
      inside = l.back() == ']' && equalNoCase(withoutRoot(trim(l.substr(1, l.size() - 2))), wanted);
      // A matching section counts even if empty, so the key then opens with no values.
      found = found || inside;
      continue;
    }
    // Value lines must start with a quoted name and sit inside a matching section.
    if (!inside || l.front() != '"') continue;
    size_t end = readQuoted(l, name);
    if (end == std::string_view::npos) continue;
    std::string_view rest = trim(l.substr(end));
    if (rest.empty() || rest.front() != '=') continue;
    std::vector<uint8_t> data;
    if (!parseValue(rest.substr(1), data)) continue;
    // A repeated name overwrites the value in place, keeping the first spelling and position.
    bool replaced = false;
    for (auto& v : key->values)
      if (equalNoCase(v.first, name)) {
        v.second = data;
        replaced = true;
      }
    if (!replaced) key->values.emplace_back(name, std::move(data));
  }
  // No matching section anywhere: nullptr, and the partly built key is freed.
  if (!found) {
    delete key;
    return nullptr;
  }
  return key;
}

// `*size` is the buffer's capacity on entry and the value's byte count on exit. A 3-byte value
// with capacity 2, or a null buffer, returns false with `*size` set to 3.
bool registryQueryValue(const RegistryKey* key, const char* name, void* buffer, uint32_t* size) {
  if (key == nullptr || name == nullptr || size == nullptr) return false;
  for (const auto& v : key->values) {
    if (!equalNoCase(v.first, name)) continue;
    const uint32_t needed = static_cast<uint32_t>(v.second.size());
    const uint32_t capacity = *size;
    *size = needed;
    if (buffer == nullptr || needed > capacity) return false;
    std::memcpy(buffer, v.second.data(), needed);
    return true;
  }
  // An unknown name returns false with `*size` left as it was.
  return false;
}

// Each key from registryOpenKey must be passed here once.
void registryCloseKey(RegistryKey* key) { delete key; }

}  // namespace os
