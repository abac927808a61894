/*
 * Copies the hardware address of the first non-loopback link-layer interface whose address is not
 * all zeros, as listed by getifaddrs. The copy is truncated to `capacity` and its length goes to
 * `length`, which is 0 on failure.
 */
#include "os/network_adapter.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

namespace os {

bool firstAdapterHardwareAddress(uint8_t* bytes, int capacity, int& length) {
  length = 0;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i && !found; i = i->ifa_next) {
    // Only AF_PACKET entries carry a sockaddr_ll.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_PACKET || (i->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(i->ifa_addr);
    int n = ll->sll_halen;
    // Clamps the reported length to the sll_addr array's size.
    if (n > static_cast<int>(sizeof ll->sll_addr)) n = sizeof ll->sll_addr;
    bool any = false;
    for (int k = 0; k < n; ++k) any |= ll->sll_addr[k] != 0;
    if (!any) continue;
    if (n > capacity) n = capacity;
    for (int k = 0; k < n; ++k) bytes[k] = ll->sll_addr[k];
    length = n;
    found = true;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace os
