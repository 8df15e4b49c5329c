// The settings key in the registry: the saver's name under
// HKEY_CURRENT_USER\Software\Tessaloom, one REG_DWORD per value.
#include "platform/win32/windows_api.h"

#include "platform/settings_key.h"

#include <cstring>

struct RegistryKeyData {
  HKEY key = nullptr;
};

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() { closeKey(*this); }

void createKey(RegistryKey& key, const std::string& saverName) {
  closeKey(key);
  key.created = false;
  key.report.clear();
  std::string path = "Software\\Tessaloom\\" + saverName;
  HKEY handle = nullptr;
  DWORD disposition = 0;
  char keyClass[] = "NONE";
  LONG result = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, keyClass, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &handle, &disposition);
  if (result != ERROR_SUCCESS) {
    key.report = "Settings key HKEY_CURRENT_USER\\" + path + " could not be opened (error " +
                 std::to_string(result) + ")";
    return;
  }
  key.created = disposition == REG_CREATED_NEW_KEY;
  key.handle = std::make_unique<RegistryKeyData>();
  key.handle->key = handle;
}

void setDword(RegistryKey& key, const char* name, uint32_t value) {
  if (!key.handle) return;
  DWORD data = value;
  RegSetValueExA(key.handle->key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

bool queryDword(const RegistryKey& key, const char* name, void* data, uint32_t* size) {
  if (!key.handle || !size || *size < 4) return false;
  // A buffer of exactly four bytes: a longer value fails to fit and leaves
  // the field as it was, and so does a shorter one, which would leave part
  // of the DWORD unwritten.
  BYTE buffer[4];
  DWORD length = sizeof buffer;
  if (RegQueryValueExA(key.handle->key, name, nullptr, nullptr, buffer, &length) != ERROR_SUCCESS || length != 4)
    return false;
  std::memcpy(data, buffer, 4);
  *size = 4;
  return true;
}

void closeKey(RegistryKey& key) {
  key.report.clear();
  if (!key.handle) return;
  RegCloseKey(key.handle->key);
  key.handle.reset();
}
