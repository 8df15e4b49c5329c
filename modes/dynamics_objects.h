// The objects of the dynamics mode: box-shaped rigid bodies, each carrying one
// of the scene's drawable nodes. Their operations (start pose, contacts,
// per-frame corrections, drawing) are members of ScreenSaver_Dynamics and are
// defined in dynamics_objects.cpp; this header holds what needs no mode.
#pragma once

#include "scene/camera.h"
#include "scene/mesh.h"
#include "scene/node.h"

#include <ode/ode.h>

#include <cstdint>

// Where an object stood after one step of the world: its node and the body's
// pose, in physics units.
struct BodyPose {
  Node* node = nullptr;
  dReal position[3] = {0, 0, 0};
  dQuaternion rotation = {1, 0, 0, 0};
};

// One simulated object. A cleared entry is all zeros. The geometry's and the
// body's user data point back at the entry; walls carry null.
struct PhysicsModel {
  uint32_t startTick = 0;  // start of the object's own animation clock; 0 = not started
  Node* node = nullptr;
  dGeomID geometry = nullptr;
  dBodyID body = nullptr;
  uint32_t floorContacts = 0;  // colliding steps with the bottom wall so far (Tumbling)
  // The poses after the last two steps, between which frames are drawn; both
  // the start pose after a restart, so a restarted object never sweeps
  // across the view from where it left.
  BodyPose from;
  BodyPose to;
};

// The pose a fraction `blend` (0 to 1) of the way from `from` to `to`: the
// position along the line, the rotation along the shorter arc.
BodyPose blendPoses(const BodyPose& from, const BodyPose& to, dReal blend);

// Most contact points asked of ODE per colliding pair, and the count of
// contact joints in one step after which further pairs get none.
inline constexpr int maxContactsPerPair = 3;
inline constexpr uint32_t contactJointLimit = 50;

// True unless one of the six planes has all eight corners of box, each
// transformed by x as a point, on its outer side. A corner on a plane is in.
bool isBoxVisible(const Matrix& x, const Bounds& box, const Plane planes[6]);

// The object box of a model: its bounds, or a point at the origin when the
// bounds are empty or not finite (a model without meshes), so that ODE never
// sees an infinite or NaN box.
Bounds objectBounds(const Model& model);
