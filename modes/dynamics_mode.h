// The dynamics mode: copies of the scene's drawable models thrown about as
// rigid bodies inside the view volume of camera 0, either tumbling in from
// above under gravity or bouncing weightless off all six faces.
#pragma once

#include "modes/dynamics_objects.h"
#include "modes/fixed_steps.h"
#include "shell/screensaver.h"

#include <ode/ode.h>

#include <cstdint>
#include <vector>

class ScreenSaver_Dynamics : public ScreenSaver {
public:
  enum : uint32_t { Bouncing = 0, Tumbling = 1 };

  ScreenSaver_Dynamics();
  ~ScreenSaver_Dynamics() override;

  void initialise() override;
  void finalise() override;
  void update() override;
  void advance() override;
  void draw() override;
  void load(PackageStream& stream) override;
  void save(OutputStream& stream) override;
  // The stored settings (settings_store.cpp).
  void loadSettings() override;
  void saveSettings() override;

  // The objects (dynamics_objects.cpp).
  void resetModel(PhysicsModel& model);
  static void nearCallback(void* mode, dGeomID o1, dGeomID o2);
  // An object as the tick shows it, fixed before the tick's corrections move
  // it, so every view draws the same picture.
  struct Placed {
    Node* node = nullptr;
    uint32_t time = 0;  // the object's own animation time
    Matrix placement;  // model units to world
    Bounds box;
  };
  // The object as a frame at clock time `now` shows it, `blend` of the way
  // from its pose after the step before last to that after the last step;
  // draws nothing from the generator.
  Placed placeModel(const PhysicsModel& model, dReal blend, uint32_t now);
  void drawPlaced(const Placed& object);
  void keepBouncing(PhysicsModel& model);
  void checkBounds(PhysicsModel& model);

  // Only 1 means Tumbling: every other value, which the dialog never writes,
  // is Bouncing for gravity, walls, start positions, contacts and bounds.
  bool tumbling() const { return type == Tumbling; }

  // The physics of one step: gravity and the top wall by motion style,
  // collisions, the fixed step of 0.05 s. takeStep follows it with the
  // per-object work.
  void stepWorld();
  // One whole step: stepWorld, then for each object in turn its animation
  // clock, the pose it is drawn from and the corrections.
  void takeStep();
  // The scene time of an object's own animation at clock time `now`,
  // starting its clock (one draw of the generator) on its first step after a
  // reset.
  uint32_t modelTime(PhysicsModel& model, uint32_t now);
  // Records the body's pose after a step as the object's newest.
  void recordPose(PhysicsModel& model);

  // Settings.
  float objects = 0.5f;
  float speed = 0.5f;
  float size = 0.0f;
  uint32_t type = Tumbling;

  dJointGroupID contactGroup = nullptr;
  dWorldID world = nullptr;
  dSpaceID space = nullptr;
  std::vector<PhysicsModel> physicsModels;
  dReal planes[6][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0},
                        {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  dGeomID planeGeoms[6] = {};
  dReal worldToPhysicsScale = 0;
  dReal meshToPhysicsScale = 0;
  dReal meshToWorldScale = 0;
  dReal largestExtent = 0;
  dReal viewHeightNear = 0;
  dReal viewHeightFar = 0;
  float fov = 0;
  float nearClip = 0;
  float farClip = 0;
  uint32_t contactsThisStep = 0;
  std::vector<Placed> placed;  // this tick's objects, in drawing order

  // Steps taken since the objects were last (re)started by update.
  uint32_t stepsTaken = 0;
  // The GetTickCount at which step 0 began; set by the first advance after
  // update (stepClockSet).
  uint32_t stepBase = 0;
  bool stepClockSet = false;

private:
  void rebuild();  // update's work, once a world exists
  void restart(PhysicsModel& object);  // resetModel's work, once there is a node to show
};

// The world moves in fixed steps of 0.05 s of simulated time, taken at
// motionStepsPerSecond of real time whatever the display's refresh.
// The most steps one frame takes to catch up; a longer stall (a display
// asleep, a slow first frame) pauses the motion instead of rushing it.
inline constexpr uint32_t dynamicsCatchUpSteps = 16;

// The frame of the dynamics mode at T milliseconds: the state after
// motionStepsAt(T) steps, drawn blended as above, with the scene's
// animation at T since the first frame.
//
// advanceDynamicsTo takes steps without drawing (collisions, step, each
// object's clock start, pose and corrections, as a frame takes them) until
// stepsTaken is steps. A mode already past that starts again as the saver
// starts: the generator at its fixed start, then update. Positions never
// depend on the clock. The mode must be initialised (with a GL context).
void advanceDynamicsTo(ScreenSaver_Dynamics& mode, uint32_t steps);
// Brings the mode to the frame at ms and draws it with run. The clock
// (GetTickCount) must read more than ms.
void drawDynamicsFrameAt(ScreenSaver_Dynamics& mode, uint32_t ms);
