#pragma once
// A read-only stand-in for the system registry: a small text file of keys and
// values, in the style of an exported .reg file:
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\AGEIA Technologies]
//   "PhysX Version"=dword:00013a0e
//   "Installed By"="installer"
//
// Keys are looked up under the local-machine root (the "HKEY_LOCAL_MACHINE\"
// or "HKLM\" prefix of a section is optional); key and value names compare
// without regard to case. A dword value is 1 to 8 hex digits and reads as 4
// little-endian bytes; a string value reads as its bytes plus a terminating
// zero (\\ and \" escape a backslash and a quote). Lines that fit neither
// form are skipped. The file is $SWIRLBENCH_REGISTRY when set, else
// $XDG_CONFIG_HOME/swirlbench/registry.txt, else
// ~/.config/swirlbench/registry.txt. Any thread; every open reads the file anew.

#include <cstdint>
#include <string>

namespace os {

/// An open registry key; close it with registryCloseKey.
struct RegistryKey;

/// Path of the registry file as described above ("" when neither variable nor HOME is set).
std::string registryFilePath();

/// Opens `subkey` (e.g. "SOFTWARE\\AGEIA Technologies") under the local-machine root for reading;
/// null when the file or the key is absent.
RegistryKey* registryOpenKey(const char* subkey);

/// Copies the data of value `name` of `key` into `buffer`. `size` holds the buffer's size in bytes on
/// entry and the value's size on return. The value's type is not checked. False (buffer untouched) when
/// the value is absent or larger than the buffer.
bool registryQueryValue(const RegistryKey* key, const char* name, void* buffer, uint32_t* size);

/// Closes a key from registryOpenKey; null is ignored.
void registryCloseKey(RegistryKey* key);

}  // namespace os
