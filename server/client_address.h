#pragma once
// Who a request comes from, for rate limits and the stored row. A client
// behind a reverse proxy arrives from the proxy's address; only a proxy the
// operator named is believed about the real client (X-Forwarded-For), since
// anyone else can write that header. Limits key on a whole IPv6 /64, because
// one subscriber usually gets a whole /64 and could otherwise walk through
// 2^64 addresses to dodge a per-address limit.

#include <string>
#include <string_view>
#include <vector>

namespace swirl::server {

/// `address` in canonical text (IPv4 dotted, IPv6 compressed, IPv4-mapped IPv6
/// as IPv4); empty when it is no IP address.
std::string canonicalAddress(std::string_view address);

/// The rate-limit key of a canonical address: the IPv4 address itself, or the
/// IPv6 address's /64 written "prefix::/64". Anything else is returned as it is.
std::string limitKey(const std::string& address);

/// The client's address: the peer's own, unless the peer is one of
/// `trusted_proxies` (canonical addresses) and `forwarded_for` (an
/// X-Forwarded-For value, may be empty) names one. Then it is the right-most
/// entry not itself a trusted proxy; an entry that is no IP address ends the
/// walk at the last trusted hop.
std::string clientAddress(const std::string& peer, std::string_view forwarded_for,
                          const std::vector<std::string>& trusted_proxies);

}  // namespace swirl::server
