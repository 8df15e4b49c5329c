#include "modes/dynamics_mode.h"

#include "modes/scene_mode.h"
#include "modes/setting_range.h"
#include "platform/platform.h"
#include "render/animation.h"
#include "render/frame.h"
#include "scene/scene.h"
#include "shell/log.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Camera 0's key at time 0, or null when the scene has no camera or camera 0
// has no key: the mode then has no view volume, so no walls and no objects.
const CameraKey* viewKey() {
  if (scene.cameras.empty()) return nullptr;
  return scene.cameras[0]->keys.find(0);
}

dGeomID createWall(dSpaceID space, const dReal plane[4], dReal inset) {
  dGeomID wall = dCreatePlane(space, plane[0], plane[1], plane[2], -(plane[3] - inset));
  dGeomSetData(wall, nullptr);
  return wall;
}

// ODE's global tables must exist before the first world or collision.
void initialiseOde() {
  static const bool initialised = dInitODE2(0) != 0;
  (void)initialised;
}

}  // namespace

ScreenSaver_Dynamics::ScreenSaver_Dynamics() = default;

ScreenSaver_Dynamics::~ScreenSaver_Dynamics() {
  // A mode destroyed with its world still open (no window closed it) must
  // not leak ODE's objects; the space takes the geometries with it.
  if (contactGroup) dJointGroupDestroy(contactGroup);
  if (space) dSpaceDestroy(space);
  if (world) dWorldDestroy(world);
}

void ScreenSaver_Dynamics::load(PackageStream& stream) {
  ScreenSaver::load(stream);
  objects = readValue<float>(stream);
  speed = readValue<float>(stream);
  size = readValue<float>(stream);
  type = readValue<uint32_t>(stream);
}

void ScreenSaver_Dynamics::save(OutputStream& stream) {
  ScreenSaver::save(stream);
  stream.write(&objects, 4);
  stream.write(&speed, 4);
  stream.write(&size, 4);
  stream.write(&type, 4);
}

void ScreenSaver_Dynamics::initialise() {
  Log::message("ScreenSaver_Dynamics::initialise()");
  Log::pushIndent();
  initialiseOde();
  world = dWorldCreate();
  space = dHashSpaceCreate(nullptr);
  contactGroup = dJointGroupCreate(0);
  Log::message("Created, world, space and contacts");
  dWorldSetCFM(world, 0.00001);

  const CameraKey* key = viewKey();
  if (key) {
    scene.cameras[0]->apply(0);
    fov = key->fieldOfView;
    nearClip = key->nearClip;
    farClip = key->farClip;
  } else {
    fov = nearClip = farClip = 0;
  }
  Log::message("Camera field of view is %.2f", fov);
  Log::message("Camera near clip plane at %.2f", nearClip);
  Log::message("Camera far clip plane at %.2f", farClip);

  Log::message("Calculating scales");
  dReal h = fov * 0.5 * 0.017453292;
  viewHeightNear = 2 * std::tan(h) * nearClip;
  viewHeightFar = 2 * std::tan(h) * (nearClip + farClip);
  largestExtent = 0;
  for (const auto& model : scene.models) {
    const Bounds& b = model->bounds;
    for (int axis = 0; axis < 3; ++axis)
      largestExtent = std::max<dReal>(largestExtent, b.max[axis] - b.min[axis]);
  }
  // Walls of an earlier window went with its space in finalise.
  std::fill(std::begin(planeGeoms), std::end(planeGeoms), nullptr);

  update();

  glEnable(GL_LIGHT0);
  for (const auto& node : scene.nodes) node->updateMatrices(0);
  ScreenSaver::initialise();
  Log::popIndent();
}

void ScreenSaver_Dynamics::update() {
  Log::message("ScreenSaver_Dynamics::update()");
  Log::pushIndent();
  // Slider moves while no window is open take effect at the next initialise.
  if (world) rebuild();
  Log::popIndent();
}

void ScreenSaver_Dynamics::rebuild() {
  // The stored settings as the formulas expect them: at most 101 objects.
  float objects = usableFraction(this->objects);
  float size = usableFraction(this->size);
  dReal s = viewHeightNear * size * 0.33333334 + 0.1;
  worldToPhysicsScale = 0.5 / s;
  // Without a model of any size there is nothing to scale: no objects.
  bool scalable = largestExtent > 0 && std::isfinite(largestExtent);
  meshToWorldScale = scalable ? s / largestExtent : 0;
  meshToPhysicsScale = worldToPhysicsScale * meshToWorldScale;
  Log::message("Mesh to world scale is %f", meshToWorldScale);
  Log::message("World to physics scale is %f", worldToPhysicsScale);
  Log::message("Mesh to physics scale is %f", meshToPhysicsScale);

  const CameraKey* key = viewKey();
  for (int i = 0; i < 6; ++i) {
    if (planeGeoms[i]) dGeomDestroy(planeGeoms[i]);
    planeGeoms[i] = nullptr;
    if (!key) continue;
    const Plane& p = scene.cameras[0]->frustum[i];
    planes[i][0] = p.a;
    planes[i][1] = p.b;
    planes[i][2] = p.c;
    planes[i][3] = p.d * worldToPhysicsScale;
    // The top wall's presence follows the motion style, decided by run.
    if (i == 3) continue;
    planeGeoms[i] = createWall(space, planes[i], i == 5 ? 0.001 : 0.0);
  }
  Log::message("Created frustum collision planes");

  for (PhysicsModel& model : physicsModels) {
    if (model.geometry) {
      Log::message("Destroying geometry");
      dGeomDestroy(model.geometry);
    }
    if (model.body) {
      Log::message("Destroying body");
      dBodyDestroy(model.body);
    }
  }

  size_t n = 0;
  if (key && scalable && !scene.drawableNodes.empty()) {
    if (size > 0.5f)
      n = size_t(((1 - size) * 80 + 20) * objects + 1);
    else
      n = size_t(objects * 100 + 1);
  }
  physicsModels.resize(n);

  Log::message("Reseting models");
  for (PhysicsModel& model : physicsModels) model = PhysicsModel{};
  for (PhysicsModel& model : physicsModels) resetModel(model);
  stepsTaken = 0;
  stepClockSet = false;
  Log::message("Models reset");
}

void ScreenSaver_Dynamics::stepWorld() {
  const CameraKey* key = viewKey();
  if (tumbling()) {
    dReal g = usableFraction(speed) * 1.5 + 0.001;
    if (key) dWorldSetGravity(world, -key->up[0] * g, -key->up[1] * g, -key->up[2] * g);
    if (planeGeoms[3]) {
      dGeomDestroy(planeGeoms[3]);
      planeGeoms[3] = nullptr;
    }
  } else {
    dWorldSetGravity(world, 0, 0, 0);
    if (key && !planeGeoms[3]) planeGeoms[3] = createWall(space, planes[3], 0);
  }
  contactsThisStep = 0;
  dSpaceCollide(space, this, &ScreenSaver_Dynamics::nearCallback);
  dWorldStep(world, 0.05);
  dJointGroupEmpty(contactGroup);
  ++stepsTaken;
}

void ScreenSaver_Dynamics::takeStep() {
  // The step's own time, not the frame's: an object's animation starts the
  // same whatever the frame rate.
  uint32_t now = stepBase + motionStepStart(stepsTaken);
  stepWorld();
  for (PhysicsModel& model : physicsModels) {
    modelTime(model, now);
    recordPose(model);
    keepBouncing(model);
    checkBounds(model);
  }
}

void ScreenSaver_Dynamics::advance() {
  uint32_t now = GetTickCount();
  if (tickBase == 0) tickBase = now;
  if (!stepClockSet) {
    stepBase = now;
    stepClockSet = true;
  }
  uint32_t due = motionStepsAt(now - stepBase);
  if (due > stepsTaken + dynamicsCatchUpSteps) {
    // Resume from where the objects are, as if the stall had not happened.
    stepBase = now - motionStepStart(stepsTaken);
    due = stepsTaken + 1;
  }
  while (stepsTaken < due) takeStep();
  dReal blend = motionBlendAt(now - stepBase);

  if (std::optional<uint32_t> t = sceneTimeAt(*this, now - tickBase)) setSceneTime(*t);
  placed.clear();
  if (!viewKey()) return;
  for (const PhysicsModel& model : physicsModels) placed.push_back(placeModel(model, blend, now));
}

void ScreenSaver_Dynamics::draw() {
  drawBackground(0);
  if (!viewKey()) return;
  // The frustum follows each view's aspect, so culling is per view.
  scene.cameras[0]->apply(0);
  for (const Placed& object : placed) drawPlaced(object);
}

void ScreenSaver_Dynamics::finalise() {
  Log::message("ScreenSaver_Dynamics::finalise()");
  Log::pushIndent();
  ScreenSaver::finalise();
  Log::message("Destroying physics");
  if (contactGroup) dJointGroupDestroy(contactGroup);
  // The space destroys the walls' and objects' geometries; the world frees
  // the bodies.
  if (space) dSpaceDestroy(space);
  if (world) dWorldDestroy(world);
  contactGroup = nullptr;
  space = nullptr;
  world = nullptr;
  std::fill(std::begin(planeGeoms), std::end(planeGeoms), nullptr);
  physicsModels.clear();
  Log::popIndent();
}

void advanceDynamicsTo(ScreenSaver_Dynamics& mode, uint32_t steps) {
  // Going back starts again as the saver starts: the generator at its fixed
  // start, then a fresh set of objects.
  if (mode.stepsTaken > steps) {
    resetRand15();
    mode.update();
  }
  if (!mode.stepClockSet) {
    mode.stepBase = GetTickCount() - motionStepStart(mode.stepsTaken);
    mode.stepClockSet = true;
  }
  while (mode.stepsTaken < steps) mode.takeStep();
}

void drawDynamicsFrameAt(ScreenSaver_Dynamics& mode, uint32_t ms) {
  advanceDynamicsTo(mode, motionStepsAt(ms));
  uint32_t now = GetTickCount();
  mode.tickBase = now - ms;
  mode.stepBase = now - ms;
  mode.stepClockSet = true;
  mode.run();
}
