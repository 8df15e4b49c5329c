// A saver's settings key: the four operations a per-user registry key offers
// (create or open, learning whether it was created; set a 32-bit value;
// query one into a 4-byte buffer; close). On Windows it is the registry key
// HKEY_CURRENT_USER\Software\Tessaloom\<saver name> with REG_DWORD values;
// elsewhere one small file per saver (file_settings.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The open key, as the backend keeps it.
struct RegistryKeyData;

// A saver's settings key. handle is null while closed; the destructor
// closes a key that is still open.
struct RegistryKey {
  RegistryKey();
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // The stored value of name, or fallback when the key is closed or holds no
  // such value.
  uint32_t readDword(const char* name, uint32_t fallback) const;

  bool created = false;  // the last createKey found no key and made one
  std::unique_ptr<RegistryKeyData> handle;
  // What the latest createKey or closeKey has to tell the log (a key that
  // could not be opened or written, a damaged file kept aside); empty when
  // nothing. The store has no log of its own: its caller writes this.
  std::string report;
};

// Opens the key of saverName, creating it when it does not exist yet
// (created tells which). When the key can be neither opened nor created it
// stays closed and created false: queries then fail and sets do nothing.
void createKey(RegistryKey& key, const std::string& saverName);

// Stores the value under name (the file store writes it when the key
// closes).
void setDword(RegistryKey& key, const char* name, uint32_t value);

// Copies the stored value into data when *size is at least 4 and sets *size
// to 4; false (data untouched) for a closed key, a missing value, a value
// that is not 4 bytes or a buffer under 4 bytes.
bool queryDword(const RegistryKey& key, const char* name, void* data, uint32_t* size);

// Closes the key; the file store writes it first if anything changed.
void closeKey(RegistryKey& key);

// The same query for every backend.
inline uint32_t RegistryKey::readDword(const char* name, uint32_t fallback) const {
  uint32_t value = 0;
  uint32_t size = sizeof value;
  return queryDword(*this, name, &value, &size) ? value : fallback;
}
