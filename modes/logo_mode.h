// The logo mode: the whole scene turning about its z axis through its centre
// and drifting over the screen, bouncing off the edges. The scene stays put;
// camera 0's first key is rewritten every frame instead.
#pragma once

#include "render/math.h"
#include "scene/track.h"
#include "shell/screensaver.h"

#include <cstdint>
#include <optional>

class ScreenSaver_Logo : public ScreenSaver {
public:
  void initialise() override;
  void advance() override;
  void draw() override;
  void load(PackageStream& stream) override;
  void save(OutputStream& stream) override;
  // The stored settings (settings_store.cpp).
  void loadSettings() override;
  void saveSettings() override;

  // The scene's bounds at time 0: sceneCentre and sceneRadius.
  void computeSceneBounds();
  bool hasLogoCamera() const;  // camera 0 with a key to rewrite

  Vector3 driftDirection = {0, 0, 0};  // unit, z always 0
  // The drift that frames show, in the bounce square (x and y in -10..10):
  // between its places after the last two steps (fixed_steps.h).
  Vector3 drift = {0, 0, 0};
  Vector3 driftFrom = {0, 0, 0};
  Vector3 driftTo = {0, 0, 0};
  uint32_t driftSteps = 0;  // steps taken since initialise
  uint32_t driftSkipped = 0;  // steps a long stall left out
  Vector3 sceneCentre = {0, 0, 0};
  float sceneRadius = 0;
  std::optional<uint32_t> frameTime;  // the scene time advance chose; none draws nothing
  // Settings.
  float rotation = 0.5f;
  float speed = 0.5f;
  float size = 0.5f;
};

// Milliseconds per turn: 10,500 at rotation 0 down to 500 at rotation 1.
uint32_t turnPeriod(float rotation);

// One step of drift: moves drift by speed x direction within the 20 x 20
// square, stopping 1.1 units short of a wall it reaches and reflecting the
// direction off it.
void stepDrift(Vector3& drift, Vector3& direction, float speed);

// Writes the logo camera into key: circling centre in the x-y plane at angle
// (radians), far enough for a sphere of the given radius to fill the share of
// the view that size asks, shifted sideways and vertically by drift.
void placeLogoCamera(CameraKey& key, const Vector3& centre, float radius, float size, const Vector3& drift,
                     float angle);
