#pragma once
// The hardware address of the machine's first real network adapter, in the
// order the kernel lists its interfaces. Loopback and interfaces without a
// hardware address (or with an all-zero one, as tunnels have) are skipped.

#include <cstdint>

namespace os {

/// Copies the first real adapter's hardware address into `bytes` (at most
/// `capacity` bytes; `length` receives how many). False when there is none.
bool firstAdapterHardwareAddress(uint8_t* bytes, int capacity, int& length);

}  // namespace os
