// Each mode's table of stored values, their encodings, and the create-or-read
// rule, over the platform's settings key.
#include "modes/settings_store.h"

#include "modes/dynamics_mode.h"
#include "modes/logo_mode.h"
#include "modes/scene_mode.h"
#include "shell/log.h"

#include <cmath>

namespace {

// The store has no log of its own; what it has to say goes here.
void logReport(const RegistryKey& key) {
  // The report is passed as an argument, not as the format, so a percent sign in it is printed as
  // it stands.
  if (!key.report.empty()) Log::message("%s", key.report.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Encodings

uint32_t storedThousandths(float value) {
  // Truncation can lose a thousandth: 0.29f is slightly below 0.29, so its product is 289.99999
  // and 289 is stored. 0.5f gives exactly 500.
  double thousandths = std::trunc(double(value) * 1000.0);
  if (!(thousandths > 0)) return 0;  // negative or NaN
  // Tested before the cast, because converting a double beyond the range of uint32_t is undefined
  // behaviour.
  if (thousandths >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(thousandths);
}

// There is no clamp here: a stored 5000 comes back as about 5, and the logo mode limits it with
// usableFraction when it uses the value.
float fromThousandths(uint32_t dword) { return float(dword) * 0.001f; }

// ---------------------------------------------------------------------------
// The modes' values

namespace {

// The entries point straight into the mode's fields, so reading a setting changes the mode at once
// and the table must not outlive the mode.
void addDisplayValues(std::vector<SettingValue>& values, ScreenSaver& mode) {
  values.push_back({"refreshRate", &mode.refreshRate});
  values.push_back({"bitDepth", &mode.bitDepth});
  values.push_back({"height", &mode.height});
  values.push_back({"width", &mode.width});
}

// After each mode's own values, so that files written before keep their
// order.
void addCommonValues(std::vector<SettingValue>& values, ScreenSaver& mode) {
  values.push_back({"monitorLayout", &mode.monitorLayout});
  values.push_back({"smoothEdges", &mode.smoothEdges});
}

// Each entry must have dword or fraction set. A null dword means fraction is dereferenced without
// a further test.
void writeValues(RegistryKey& key, const std::vector<SettingValue>& values) {
  for (const SettingValue& value : values)
    setDword(key, value.name, value.dword ? *value.dword : storedThousandths(*value.fraction));
}

}  // namespace

std::vector<SettingValue> settingValues(ScreenSaver_Scene& mode) {
  std::vector<SettingValue> values;
  addDisplayValues(values, mode);
  values.push_back({"camera", &mode.camera});
  addCommonValues(values, mode);
  return values;
}

std::vector<SettingValue> settingValues(ScreenSaver_Dynamics& mode) {
  std::vector<SettingValue> values;
  addDisplayValues(values, mode);
  // The nullptr fills the dword slot, so the address lands in fraction and the value is stored as
  // thousandths. Leaving it out would not compile, as a float pointer does not fit dword.
  values.push_back({"objects", nullptr, &mode.objects});
  values.push_back({"speed", nullptr, &mode.speed});
  values.push_back({"size", nullptr, &mode.size});
  values.push_back({"type", &mode.type});
  addCommonValues(values, mode);
  return values;
}

std::vector<SettingValue> settingValues(ScreenSaver_Logo& mode) {
  std::vector<SettingValue> values;
  addDisplayValues(values, mode);
  values.push_back({"rotation", nullptr, &mode.rotation});
  values.push_back({"speed", nullptr, &mode.speed});
  values.push_back({"size", nullptr, &mode.size});
  addCommonValues(values, mode);
  return values;
}

void loadSettingValues(const std::string& saverName, const std::vector<SettingValue>& values) {
  RegistryKey key;
  createKey(key, saverName);
  logReport(key);
  if (key.created) {
    writeValues(key, values);
  } else {
    for (const SettingValue& value : values) {
      // Both are set afresh for each value, since queryDword receives their addresses and may
      // change them.
      uint32_t stored = 0;
      uint32_t size = sizeof stored;
      // A value that cannot be read is skipped, so its field keeps what it held before the call.
      if (!queryDword(key, value.name, &stored, &size)) continue;
      if (value.dword)
        *value.dword = stored;
      else
        *value.fraction = fromThousandths(stored);
    }
  }
  closeKey(key);
  logReport(key);
}

// Unlike loadSettingValues, this writes whether or not createKey found the key new, so existing
// values are replaced by the current fields.
void saveSettingValues(const std::string& saverName, const std::vector<SettingValue>& values) {
  RegistryKey key;
  createKey(key, saverName);
  logReport(key);
  writeValues(key, values);
  closeKey(key);
  logReport(key);
}

// Each class needs its own pair of these: the overload of settingValues is picked from the static
// type of *this, which a shared base method would not have.
void ScreenSaver_Scene::loadSettings() { loadSettingValues(saverName, settingValues(*this)); }
void ScreenSaver_Scene::saveSettings() { saveSettingValues(saverName, settingValues(*this)); }
void ScreenSaver_Dynamics::loadSettings() { loadSettingValues(saverName, settingValues(*this)); }
void ScreenSaver_Dynamics::saveSettings() { saveSettingValues(saverName, settingValues(*this)); }
void ScreenSaver_Logo::loadSettings() { loadSettingValues(saverName, settingValues(*this)); }
void ScreenSaver_Logo::saveSettings() { saveSettingValues(saverName, settingValues(*this)); }
