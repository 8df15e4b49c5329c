// The per-user settings of each saver: one small file per saver name under
// $XDG_CONFIG_HOME/tessaloom/ (default ~/.config/tessaloom/), one
// `name=value` line per 32-bit value, in the order the mode writes them.
//
// The store offers the four operations a registry key would: create or open
// (learning whether it was created), set a value, query a value into a
// 4-byte buffer, close. Values set on an open key reach the disk together
// when the key closes, through a temporary file that is synced and renamed
// over the old one: a crash or a kill at any moment leaves either the old
// file or the new one, never a mix or half a line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ScreenSaver;
class ScreenSaver_Scene;
class ScreenSaver_Dynamics;
class ScreenSaver_Logo;

// The open key: where it lives on disk and its values, in file order.
struct RegistryKeyData {
  std::string path;
  std::vector<std::pair<std::string, uint32_t>> values;
  bool dirty = false;  // set since opening, or created: must be written at close
};

// A saver's settings key. handle is null while closed; the destructor
// closes (and so writes) a key that is still open.
struct RegistryKey {
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // The stored value of name, or fallback when the key is closed or holds no
  // such value.
  uint32_t readDword(const char* name, uint32_t fallback) const;

  bool created = false;  // the last createKey found no key and made one
  std::unique_ptr<RegistryKeyData> handle;
};

// The folder that holds every saver's file (not created here).
std::string settingsFolder();

// The file name of a saver's key: every byte outside [A-Za-z0-9 ._-]
// percent-encoded, a leading dot encoded too, so the name can never leave
// the folder or hide; ".conf" appended. An empty name is the key of the
// whole product, "(default).conf"; a very long name is cut and given a hash
// of the whole name, so it still fits a file name.
std::string settingsFileName(const std::string& saverName);

// Opens the key of saverName, creating it when it does not exist yet
// (created tells which). A file with unreadable lines is renamed to
// "<file>.corrupt" and logged once; its readable values stay in the key and
// are written back clean at close (a file with none is treated as missing,
// as is one too large to be ours). When the folder
// cannot be made or the file cannot be read, the key stays closed and
// created false: queries then fail and sets do nothing.
void createKey(RegistryKey& key, const std::string& saverName);

// Records the value; it is written when the key closes.
void setDword(RegistryKey& key, const char* name, uint32_t value);

// Copies the stored value into data when *size is at least 4 and sets *size
// to 4; false (data untouched) for a closed key, a missing value or a
// buffer under 4 bytes.
bool queryDword(const RegistryKey& key, const char* name, void* data, uint32_t* size);

// Writes the key if anything changed (temporary file, fsync, rename, fsync
// of the folder) and closes it. A failed write is logged once and leaves the
// old file as it was.
void closeKey(RegistryKey& key);

// A slider value as it is stored: trunc(value x 1000) in double precision,
// kept within 0 .. 2^32 - 1 (NaN gives 0).
uint32_t storedThousandths(float value);
// A stored value read back: the DWORD times the f32 nearest to 0.001.
float fromThousandths(uint32_t dword);

// One stored setting of a mode: a plain 32-bit field, or a 0..1 slider value
// stored as thousandths.
struct SettingValue {
  const char* name;
  uint32_t* dword = nullptr;
  float* fraction = nullptr;
};

// Each mode's settings, in the order they are written and read.
std::vector<SettingValue> settingValues(ScreenSaver_Scene& mode);
std::vector<SettingValue> settingValues(ScreenSaver_Dynamics& mode);
std::vector<SettingValue> settingValues(ScreenSaver_Logo& mode);

// A first run stores the current fields (the package's defaults) under the
// saver's name; later runs read every value back, a missing one keeping its
// field as it is.
void loadSettingValues(const std::string& saverName, const std::vector<SettingValue>& values);
// Writes every value (the dialog's OK).
void saveSettingValues(const std::string& saverName, const std::vector<SettingValue>& values);
