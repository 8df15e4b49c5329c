// The per-user settings of each saver: which values each mode stores, in
// which order and encoding, and the rule that a first run stores the
// package's defaults while later runs read every value back. The key itself
// is the platform's (platform/settings_key.h): the registry on Windows, a
// small file per saver elsewhere.
#pragma once

#include "platform/settings_key.h"

#include <cstdint>
#include <string>
#include <vector>

class ScreenSaver;
class ScreenSaver_Scene;
class ScreenSaver_Dynamics;
class ScreenSaver_Logo;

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
