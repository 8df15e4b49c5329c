/*
 * Carries each object of the dynamics mode through its life: a random start, collisions, its
 * animation clock, its drawn placement and its corrections. restart gives it a box-shaped body,
 * and nearCallback makes contact joints while a step collides the space. After the step come
 * modelTime, recordPose, keepBouncing and checkBounds, and the last may restart the object.
 * placeModel and drawPlaced work only from recorded poses, never from the live body. Lengths in
 * the physics world are world units times worldToPhysicsScale, so the scales set by update must be
 * in place first.
 */
#include "modes/dynamics_objects.h"

#include "modes/dynamics_mode.h"
#include "modes/scene_mode.h"
#include "modes/setting_range.h"
#include "platform/platform.h"
#include "render/frame.h"
#include "render/math.h"
#include "scene/scene.h"
#include "shell/log.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

const Model& modelOf(const PhysicsModel& object) { return *scene.models[object.node->model]; }

// A fraction in [0, 0.999] in steps of 0.001.
dReal randomFraction() { return (rand15() % 1000) * 0.001; }

// The pose is in physics units; placeModel converts the position back to world units. The object
// must have its geometry.
BodyPose currentPose(const PhysicsModel& object) {
  BodyPose pose;
  pose.node = object.node;
  const dReal* p = dGeomGetPosition(object.geometry);
  std::copy(p, p + 3, pose.position);
  dGeomGetQuaternion(object.geometry, pose.rotation);
  return pose;
}

}  // namespace

// A box with a non-finite or inverted axis becomes a point at the origin, so sizes and radii
// computed from it stay finite.
Bounds objectBounds(const Model& model) {
  Bounds box = model.bounds;
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(box.min[axis]) || !std::isfinite(box.max[axis]) || box.min[axis] > box.max[axis])
      return Bounds{{0, 0, 0}, {0, 0, 0}};
  return box;
}

// Errs towards visible: a box is rejected only when all eight corners lie outside the same plane,
// so one beyond an edge of the frustum may still be drawn. The bits of i choose the corner: 5
// takes max x, min y, max z.
bool isBoxVisible(const Matrix& x, const Bounds& box, const Plane planes[6]) {
  Vector3 corners[8];
  for (int i = 0; i < 8; ++i) {
    Vector3 corner = {(i & 1) ? box.max[0] : box.min[0], (i & 2) ? box.max[1] : box.min[1],
                      (i & 4) ? box.max[2] : box.min[2]};
    corners[i] = transformPoint(corner, x);
  }
  for (int p = 0; p < 6; ++p) {
    const Plane& plane = planes[p];
    bool allOutside = std::all_of(std::begin(corners), std::end(corners), [&](const Vector3& c) {
      return plane.a * c.x + plane.b * c.y + plane.c * c.z + plane.d < 0;
    });
    if (allOutside) return false;
  }
  return true;
}

void ScreenSaver_Dynamics::resetModel(PhysicsModel& object) {
  Log::message("ScreenSaver_Dynamics::resetModel()");
  Log::pushIndent();
  // update makes no objects without drawable nodes; this keeps a caller
  // that finds none from dividing by zero.
  if (!scene.drawableNodes.empty()) restart(object);
  Log::popIndent();
}

void ScreenSaver_Dynamics::restart(PhysicsModel& object) {
  // First of the four draws a restart takes; r1, r2 and r3 follow. Changing their number or order
  // changes every later start pose.
  object.node = scene.drawableNodes[rand15() % scene.drawableNodes.size()];
  const Model& model = modelOf(object);

  dMass mass;
  dMassSetZero(&mass);
  if (object.geometry) {
    Log::message("Destroying geometry");
    dGeomDestroy(object.geometry);
    object.geometry = nullptr;
  }
  if (object.body) {
    Log::message("Destroying body");
    dBodyDestroy(object.body);
    object.body = nullptr;
  }

  Bounds box = objectBounds(model);
  dReal sides[3];
  // The scales cancel so that the scene's largest extent comes to 0.5 physics units. The lower
  // limit gives a flat model some thickness, since a box and its mass need positive sides.
  for (int axis = 0; axis < 3; ++axis)
    sides[axis] = std::max<dReal>((box.max[axis] - box.min[axis]) * meshToPhysicsScale, 0.00001);
  Log::message("Model physics dimension are width: %f height: %f length: %f", sides[0], sides[1], sides[2]);
  dReal r = radius(box) * meshToPhysicsScale;

  dReal r1 = randomFraction();
  dReal r2 = randomFraction();
  dReal r3 = randomFraction();

  // The view's height at the depth near + r2 x far, and a position inside it
  // one radius away from every face, in camera 0's axes when it stands at the
  // origin looking along +y with +z up.
  dReal s = worldToPhysicsScale;
  dReal a = (viewHeightNear + (viewHeightFar - viewHeightNear) * r2) * s;
  dReal d = 2 * r;
  dReal w = a - d;
  // With a = 10 and r = 1, w is 8 and x runs from -4 to 3.992.
  dReal x = w * r1 - w / 2;
  dReal y = nearClip * s + r + r2 * ((farClip - nearClip) * s - d);
  dReal z;
  if (tumbling()) {
    Log::message("Resetting to tumbling position");
    // The centre starts a diameter above the view's top edge. That is why stepWorld removes the
    // top wall in this style and checkBounds skips plane 3.
    z = a / 2 + d;
  } else {
    Log::message("Resetting to bouncing position");
    z = w * r3 - w / 2;
  }

  Log::message("Creating body and geometry");
  object.body = dBodyCreate(world);
  object.geometry = dCreateBox(space, sides[0], sides[1], sides[2]);

  Log::message("Setting body and geometry properties");
  dGeomSetBody(object.geometry, object.body);
  dMassSetBox(&mass, 5, sides[0], sides[1], sides[2]);
  dBodySetMass(object.body, &mass);
  // ODE keeps this raw pointer, so physicsModels must not reallocate while its geometries live;
  // rebuild resizes it before resetting any object. Walls carry null here, which is how
  // nearCallback tells them apart.
  dGeomSetData(object.geometry, &object);
  dBodySetData(object.body, &object);

  dMatrix3 rotation;
  dRFromEulerAngles(rotation, r1 * 6.2831855, r2 * 6.2831855, r3 * 6.2831855);
  dBodySetPosition(object.body, x, y, z);
  dBodySetRotation(object.body, rotation);
  // Zero marks the animation clock as not started; modelTime starts it at the next step.
  object.startTick = 0;
  object.floorContacts = 0;
  // Both ends of the blend are the start pose, so a restarted object appears there instead of
  // sweeping across from where it left the view.
  object.to = currentPose(object);
  object.from = object.to;
}

void ScreenSaver_Dynamics::nearCallback(void* data, dGeomID o1, dGeomID o2) {
  auto& mode = *static_cast<ScreenSaver_Dynamics*>(data);
  auto* m1 = static_cast<PhysicsModel*>(dGeomGetData(o1));
  auto* m2 = static_cast<PhysicsModel*>(dGeomGetData(o2));
  // Tested before this pair's contacts are added, so a step can end up to maxContactsPerPair above
  // the limit. Pairs refused here pass through each other for the step.
  if (mode.contactsThisStep > contactJointLimit) return;
  dBodyID b1 = dGeomGetBody(o1);
  dBodyID b2 = dGeomGetBody(o2);

  dContact contacts[maxContactsPerPair] = {};
  for (dContact& contact : contacts) {
    contact.surface.mode = dContactBounce;
    // Infinite friction prevents sliding at a contact. Half the approach speed is returned, but
    // only above 0.1, so slow contacts settle.
    contact.surface.mu = dInfinity;
    contact.surface.mu2 = 0;
    contact.surface.bounce = 0.5;
    contact.surface.bounce_vel = 0.1;
  }
  int n = dCollide(o1, o2, maxContactsPerPair, &contacts[0].geom, sizeof(dContact));
  if (n == 0) return;

  // In Tumbling an object bounces on the floor during four colliding steps;
  // from the fifth it sinks through and falls out of the view.
  if (mode.tumbling()) {
    dGeomID floor = mode.planeGeoms[2];
    for (auto [wall, object] : {std::pair{o1, m2}, std::pair{o2, m1}}) {
      if (wall != floor || !object) continue;
      if (object->floorContacts > 3) return;
      ++object->floorContacts;
    }
  }

  mode.contactsThisStep += n;
  for (int i = 0; i < n; ++i) {
    // The joints last one step: stepWorld empties the group after dWorldStep. A wall has no body,
    // and a null body attaches the joint to the static world.
    dJointID joint = dJointCreateContact(mode.world, mode.contactGroup, &contacts[i]);
    dJointAttach(joint, b1, b2);
  }
}

uint32_t ScreenSaver_Dynamics::modelTime(PhysicsModel& object, uint32_t now) {
  if (object.startTick == 0) {
    // Always one draw, so that the generator's sequence (and with it every
    // later start pose) does not depend on the clock.
    uint32_t r = rand15();
    // Sets the start at a random moment in the past, so copies of one model animate out of phase.
    // With now = 1000 and r = 2500 the start is 500, and the animation is already 500 ms in.
    object.startTick = now ? r % now : 0;
  }
  return sceneTimeAt(*this, now - object.startTick).value_or(0);
}

BodyPose blendPoses(const BodyPose& from, const BodyPose& to, dReal blend) {
  BodyPose pose = to;
  for (int axis = 0; axis < 3; ++axis)
    pose.position[axis] = from.position[axis] + (to.position[axis] - from.position[axis]) * blend;
  // q and -q are the same rotation: blend towards the nearer one. Between
  // two steps the body turns little, so a normalised straight blend is as
  // good as the arc and cheaper.
  dReal dot = 0;
  for (int i = 0; i < 4; ++i) dot += from.rotation[i] * to.rotation[i];
  // For from = (1, 0, 0, 0) and to = (-1, 0, 0, 0) the dot product is -1. Without the flip, a
  // blend of 0.5 would cancel to zero length.
  dReal sign = dot < 0 ? -1 : 1;
  dReal length = 0;
  for (int i = 0; i < 4; ++i) {
    pose.rotation[i] = from.rotation[i] * sign + (to.rotation[i] - from.rotation[i] * sign) * blend;
    length += pose.rotation[i] * pose.rotation[i];
  }
  length = std::sqrt(length);
  if (length > 0 && std::isfinite(length))
    for (dReal& component : pose.rotation) component /= length;
  else
    std::copy(std::begin(to.rotation), std::end(to.rotation), pose.rotation);
  return pose;
}

void ScreenSaver_Dynamics::recordPose(PhysicsModel& object) {
  if (!object.geometry) return;
  // Drawing blends between the last two steps, so the picture trails the physics by up to one
  // step.
  object.from = object.to;
  object.to = currentPose(object);
}

ScreenSaver_Dynamics::Placed ScreenSaver_Dynamics::placeModel(const PhysicsModel& object, dReal blend,
                                                              uint32_t now) {
  // An object that checkBounds has just restarted has no clock yet and shows time 0.
  uint32_t t = object.startTick ? sceneTimeAt(*this, now - object.startTick).value_or(0) : 0;
  BodyPose pose = blendPoses(object.from, object.to, blend);
  const Model& model = *scene.models[pose.node->model];

  // The body transform, in world units, as a row-vector matrix (which is the
  // column-major array OpenGL takes).
  dMatrix3 r;
  dQtoR(pose.rotation, r);
  const dReal* p = pose.position;
  // dMatrix3 stores rows of four, so r[0], r[4], r[8] is a column of the rotation, written here as
  // a row.
  Matrix body = {{float(r[0]), float(r[4]), float(r[8]), 0,  //
                  float(r[1]), float(r[5]), float(r[9]), 0,  //
                  float(r[2]), float(r[6]), float(r[10]), 0,  //
                  float(p[0] / worldToPhysicsScale), float(p[1] / worldToPhysicsScale),
                  float(p[2] / worldToPhysicsScale), 1}};

  // Model units to world: scale, centre on the body, then the body's pose.
  Bounds box = objectBounds(model);
  float scale = float(meshToWorldScale);
  // The offset is scaled because it applies after the scaling: with scale 0.5 and a centre at x =
  // 4, c.x is 2 and the centre lands on 4 * 0.5 - 2 = 0, the body's origin.
  Vector3 c = centre(box) * scale;
  Matrix placement = identityMatrix;
  placement.m[0] = placement.m[5] = placement.m[10] = scale;
  placement.m[12] = -c.x;
  placement.m[13] = -c.y;
  placement.m[14] = -c.z;
  return Placed{pose.node, t, multiply(placement, body), box};
}

void ScreenSaver_Dynamics::drawPlaced(const Placed& object) {
  if (const ColourKey* ambient = scene.ambient.find(object.time))
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient->value);
  if (!isBoxVisible(object.placement, object.box, scene.cameras[0]->frustum)) return;
  glPushMatrix();
  glMultMatrixf(object.placement.m);
  drawNode(*object.node, object.time);
  glPopMatrix();
}

// Contacts take speed away, so after each step the velocity is reset to a fixed length, keeping
// its direction. A speed fraction of 0.5 gives 0.36.
void ScreenSaver_Dynamics::keepBouncing(PhysicsModel& object) {
  if (tumbling() || !object.body) return;
  const dReal* v = dBodyGetLinearVel(object.body);
  dReal velocity[3] = {v[0], v[1], v[2]};
  if (std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]) < 0.00001) {
    // An object at rest has no direction to keep, so three draws supply one, z first. Should all
    // three come out zero, scale is 0 and the next step tries again.
    for (int axis = 2; axis >= 0; --axis) velocity[axis] = randomFraction() - 0.5;
  }
  dReal length = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  dReal scale = length > 0 ? (usableFraction(speed) * 0.7 + 0.01) / length : 0;
  dBodySetLinearVel(object.body, velocity[0] * scale, velocity[1] * scale, velocity[2] * scale);
}

void ScreenSaver_Dynamics::checkBounds(PhysicsModel& object) {
  if (!object.geometry) return;
  const dReal* p = dGeomGetPosition(object.geometry);
  if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
    resetModel(object);
    return;
  }
  dReal r = radius(objectBounds(modelOf(object))) * meshToPhysicsScale;
  for (int i = 0; i < 6; ++i) {
    if (i == 3 && tumbling()) continue;
    const dReal* plane = planes[i];
    dReal q = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
    // q is the centre's signed distance from the plane, positive inside. With r = 0.4, a centre
    // 0.3 outside stays and one 0.4 outside restarts. The return matters, because p belonged to
    // the destroyed geometry.
    if (q <= -r) {
      resetModel(object);
      return;
    }
  }

  // Lose 0.5 per cent of the spin a frame, and scale a component beyond 8
  // back to about 8.
  const dReal* w = dBodyGetAngularVel(object.body);
  dReal f = 1;
  // One divisor serves all three components, which keeps the spin axis. A component of 20 gives f
  // = 2.5 and becomes 7.96.
  for (int axis = 0; axis < 3; ++axis)
    if (std::fabs(w[axis]) > 8) f = std::max<dReal>(f, std::fabs(std::trunc(w[axis])) * 0.125);
  dBodySetAngularVel(object.body, w[0] * 0.995 / f, w[1] * 0.995 / f, w[2] * 0.995 / f);
}
