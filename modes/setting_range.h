// The slider settings are 0..1 by design, but the settings file is the
// user's to edit and a package may carry anything: a mode uses a value only
// through this clamp, so no stored number can stop a period, make a count
// negative or ask for more objects than the mode can draw.
#pragma once

// value within 0..1; NaN gives 0.
inline float usableFraction(float value) {
  if (!(value > 0)) return 0;
  return value < 1 ? value : 1;
}
