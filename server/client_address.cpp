/*
 * Turns IP address text into canonical form and works out a request's client address and
 * rate-limit key. clientAddress walks an X-Forwarded-For list from the right only while each hop
 * is a listed proxy. canonicalAddress makes the entries comparable with that list, and limitKey
 * groups IPv6 clients by /64.
 */
#include "server/client_address.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace swirl::server {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An exact string match, so both sides must be in canonical form.
bool trusted(const std::string& address, const std::vector<std::string>& proxies) {
  return std::find(proxies.begin(), proxies.end(), address) != proxies.end();
}

}  // namespace

std::string canonicalAddress(std::string_view address) {
  // Strips brackets, as in "[::1]".
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  if (address.empty() || address.size() >= INET6_ADDRSTRLEN) return {};
  char text[INET6_ADDRSTRLEN] = {};
  std::memcpy(text, address.data(), address.size());
  char out[INET6_ADDRSTRLEN] = {};
  in_addr v4{};
  if (inet_pton(AF_INET, text, &v4) == 1) return inet_ntop(AF_INET, &v4, out, sizeof out);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text, &v6) != 1) return {};
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    std::memcpy(&v4, v6.s6_addr + 12, 4);
    return inet_ntop(AF_INET, &v4, out, sizeof out);
  }
  return inet_ntop(AF_INET6, &v6, out, sizeof out);
}

std::string limitKey(const std::string& address) {
  in6_addr v6{};
  // IPv4 text, having no ':', and unparsable text are returned unchanged.
  if (address.find(':') == std::string::npos || inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  // Zeroes the interface half: "2001:db8:1:2:3:4:5:6" gives "2001:db8:1:2::/64".
  std::memset(v6.s6_addr + 8, 0, 8);
  char out[INET6_ADDRSTRLEN] = {};
  inet_ntop(AF_INET6, &v6, out, sizeof out);
  std::string key = out;
  key += "/64";
  return key;
}

std::string clientAddress(const std::string& peer, std::string_view forwarded_for,
                          const std::vector<std::string>& trusted_proxies) {
  std::string client = peer;
  // The header is believed only when the peer itself is a listed proxy.
  if (!trusted(peer, trusted_proxies)) return client;
  while (!forwarded_for.empty()) {
    size_t comma = forwarded_for.rfind(',');
    std::string_view entry = trim(comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1));
    forwarded_for = comma == std::string_view::npos ? std::string_view() : forwarded_for.substr(0, comma);
    std::string address = canonicalAddress(entry);
    // A malformed entry stops the walk, so the last good hop stays the client.
    if (address.empty()) break;
    client = address;
    if (!trusted(address, trusted_proxies)) break;
  }
  return client;
}

}  // namespace swirl::server
