#include "modes/dynamics_mode.h"

#include "tests/support/mode_scenes.h"
#include "platform/headless_gl.h"
#include "platform/platform.h"
#include "render/math.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A 64 x 64 context, a scene of boxes seen by camera 0 at the origin looking
// along +y with +z up, and a mode that has been through initialise.
class DynamicsTest : public ::testing::Test {
protected:
  void SetUp() override {
    resetRand15();
    // The clock must not start at 0, because resetInLastFrame takes a startTick of 0 to mean that
    // the object's animation has not been started.
    setClock(1000);
    addLookingCamera(45, 1, 20);
    addBoxModel(2);
  }
  void TearDown() override {
    // Some tests finalise the mode themselves, hence the check. The mode goes before the scene
    // because its objects hold pointers to the scene's nodes.
    if (mode.world) mode.finalise();
    destroyScene();
    useRealClock();
  }

  // Sets the settings and builds the world as a window's begin would.
  void start(float objects, float size, uint32_t type = ScreenSaver_Dynamics::Bouncing) {
    // The settings and the node list have to be in place before initialise, which creates the
    // objects from them.
    mode.objects = objects;
    mode.size = size;
    mode.type = type;
    buildDrawableNodes();
    mode.initialise();
  }

  // One frame that takes exactly one step: the clock at that step's start.
  void runStep() {
    if (mode.stepClockSet) setClock(mode.stepBase + motionStepStart(mode.stepsTaken));
    mode.run();
  }
  void runSteps(int count) {
    for (int i = 0; i < count; ++i) runStep();
  }

  void placeAt(PhysicsModel& object, dReal x, dReal y, dReal z) {
    dBodySetPosition(object.body, x, y, z);
    dBodySetLinearVel(object.body, 0, 0, 0);
  }

  HeadlessGl gl{64, 64};
  ScreenSaver_Dynamics mode;
};

// Seven values per object, position then quaternion, in list order. The callers compare them for
// exact equality, so a single differing bit in one step fails the test.
std::vector<dReal> poses(const ScreenSaver_Dynamics& mode) {
  std::vector<dReal> values;
  for (const PhysicsModel& object : mode.physicsModels) {
    const dReal* p = dBodyGetPosition(object.body);
    const dReal* q = dBodyGetQuaternion(object.body);
    values.insert(values.end(), {p[0], p[1], p[2], q[0], q[1], q[2], q[3]});
  }
  return values;
}

// Up to size 0.5 these cases give 1 + 100 * objects, so 0.5 gives 51 and 1 gives 101. Just above
// 0.5 the count drops in one step from 101 to 60, and it reaches 21 at size 1.
TEST_F(DynamicsTest, ObjectCountFollowsObjectsAndSize) {
  struct Case {
    float objects, size;
    size_t count;
  };
  buildDrawableNodes();
  mode.initialise();
  // All cases share one world, and the counts go 1, 101, 101, 60, 21, 51: update has to add
  // objects, remove them, and add again after removing.
  for (Case c : {Case{0, 0, 1}, Case{1, 0, 101}, Case{1, 0.5f, 101}, Case{1, 0.501f, 60}, Case{1, 1, 21},
                 Case{0.5f, 0, 51}}) {
    mode.objects = c.objects;
    mode.size = c.size;
    mode.update();
    EXPECT_EQ(mode.physicsModels.size(), c.count) << "objects " << c.objects << " size " << c.size;
    for (const PhysicsModel& object : mode.physicsModels) {
      // Each entry points back at itself, also after the list has grown.
      ASSERT_EQ(dGeomGetData(object.geometry), &object);
      ASSERT_EQ(dBodyGetData(object.body), &object);
    }
  }
}

TEST_F(DynamicsTest, LargestModelBecomesHalfAPhysicsUnitAndATenthOfAWorldUnitAtSizeZero) {
  addBoxModel(1);  // half as large as the first
  start(1, 0);
  EXPECT_NEAR(mode.largestExtent, 2, 1e-6);
  EXPECT_NEAR(mode.largestExtent * mode.meshToWorldScale, 0.1, 1e-6);
  EXPECT_NEAR(mode.largestExtent * mode.meshToPhysicsScale, 0.5, 1e-6);

  bool sawLarge = false, sawSmall = false;
  for (const PhysicsModel& object : mode.physicsModels) {
    dVector3 sides;
    dGeomBoxGetLengths(object.geometry, sides);
    // One scale serves both models: 0.5 / 2 = 0.25 per mesh unit, so the box of 2 gets sides of
    // 0.5 and the box of 1 gets 0.25.
    double expected = object.node->model == 0 ? 0.5 : 0.25;
    (object.node->model == 0 ? sawLarge : sawSmall) = true;
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(sides[axis], expected, 1e-6);
  }
  // Without this the loop would also pass if the objects used only one of the two models.
  EXPECT_TRUE(sawLarge && sawSmall);

  // The world scale follows the view at larger sizes, the physics size not.
  mode.size = 1;
  mode.update();
  EXPECT_NEAR(mode.largestExtent * mode.meshToWorldScale, mode.viewHeightNear / 3 + 0.1, 1e-6);
  EXPECT_NEAR(mode.largestExtent * mode.meshToPhysicsScale, 0.5, 1e-6);
}

TEST_F(DynamicsTest, TumblingGravityIsTheCameraUpScaledBySpeed) {
  start(0, 0, ScreenSaver_Dynamics::Tumbling);
  mode.stepWorld();
  dVector3 g;
  dWorldGetGravity(mode.world, g);
  EXPECT_NEAR(g[0], 0, 1e-9);
  EXPECT_NEAR(g[1], 0, 1e-9);
  // The camera's up is +z and gravity pulls against it, so z alone is set, with a negative sign.
  EXPECT_NEAR(g[2], -0.751, 1e-6);

  // A reference into the live scene: the next stepWorld has to read the changed key, giving 2 *
  // -0.751 = -1.502.
  CameraKey& key = scene.cameras[0]->keys.keys[0];
  key.up[2] = 2;  // not normalised: a longer up doubles the pull
  mode.stepWorld();
  dWorldGetGravity(mode.world, g);
  EXPECT_NEAR(g[2], -1.502, 1e-6);

  // The world keeps its last gravity, so stepWorld has to write zero for Bouncing rather than just
  // leave out the Tumbling pull.
  mode.type = ScreenSaver_Dynamics::Bouncing;
  mode.stepWorld();
  dWorldGetGravity(mode.world, g);
  EXPECT_EQ(g[0] * g[0] + g[1] * g[1] + g[2] * g[2], 0);
}

TEST_F(DynamicsTest, WallsLieOnTheViewFacesAndTheNearWallJustInside) {
  start(0, 0);
  const Plane* frustum = scene.cameras[0]->frustum;
  for (int i = 0; i < 6; ++i) {
    // Face 3 is the top, whose wall comes and goes with the motion style; it has a test of its
    // own.
    if (i == 3) continue;
    ASSERT_NE(mode.planeGeoms[i], nullptr) << i;
    // An object's geometry points to its PhysicsModel and a wall's data is null, which tells the
    // two apart in a collision.
    EXPECT_EQ(dGeomGetData(mode.planeGeoms[i]), nullptr);
    dVector4 params;
    dGeomPlaneGetParams(mode.planeGeoms[i], params);
    EXPECT_NEAR(params[0], frustum[i].a, 1e-6);
    EXPECT_NEAR(params[1], frustum[i].b, 1e-6);
    EXPECT_NEAR(params[2], frustum[i].c, 1e-6);
    // A point on face i, in physics units, lies this deep inside wall i.
    dReal s = mode.worldToPhysicsScale;
    // With a unit normal n, the face n.p + d = 0 contains p = -d * n. ODE's depth is positive
    // inside the wall's solid side, so the near wall, face 5, shows 0.001 for being moved that far
    // into the view.
    dReal onFace[3] = {-frustum[i].a * frustum[i].d * s, -frustum[i].b * frustum[i].d * s,
                       -frustum[i].c * frustum[i].d * s};
    EXPECT_NEAR(dGeomPlanePointDepth(mode.planeGeoms[i], onFace[0], onFace[1], onFace[2]), i == 5 ? 0.001 : 0,
                1e-5)
        << i;
  }
}

TEST_F(DynamicsTest, TopWallFollowsTheMotionStyleInTheNextFrame) {
  start(0, 0, ScreenSaver_Dynamics::Tumbling);
  EXPECT_EQ(mode.planeGeoms[3], nullptr);
  runStep();
  EXPECT_EQ(mode.planeGeoms[3], nullptr);

  mode.type = ScreenSaver_Dynamics::Bouncing;
  EXPECT_EQ(mode.planeGeoms[3], nullptr);
  runStep();
  ASSERT_NE(mode.planeGeoms[3], nullptr);
  dVector4 params;
  dGeomPlaneGetParams(mode.planeGeoms[3], params);
  EXPECT_NEAR(params[2], mode.planes[3][2], 1e-6);
  EXPECT_NEAR(params[3], -mode.planes[3][3], 1e-6);

  mode.type = 7;  // not written by the dialog: Bouncing
  runStep();
  EXPECT_NE(mode.planeGeoms[3], nullptr);

  mode.type = ScreenSaver_Dynamics::Tumbling;
  runStep();
  EXPECT_EQ(mode.planeGeoms[3], nullptr);
}

TEST_F(DynamicsTest, SpinIsDampedAndFastComponentsScaledBack) {
  start(0, 0);
  PhysicsModel& object = mode.physicsModels[0];
  struct Case {
    dReal in[3];
    dReal divisor;
  };
  // The divisors match the whole part of the fastest component over 8: 20.7 gives 20 / 8 = 2.5,
  // 16.5 gives 2, and 8.9 gives 1, which changes nothing. All three components share the divisor,
  // so the spin axis is kept; the damping of 0.995 applies in each case.
  for (Case c : {Case{{3, -20.7, 9}, 2.5}, Case{{1, 2, -3}, 1}, Case{{8, -8, 8.9}, 1}, Case{{-16.5, 0, 0}, 2}}) {
    dBodySetAngularVel(object.body, c.in[0], c.in[1], c.in[2]);
    mode.checkBounds(object);
    const dReal* w = dBodyGetAngularVel(object.body);
    for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(w[axis], c.in[axis] * 0.995 / c.divisor, 1e-9);
  }
}

TEST_F(DynamicsTest, AnObjectWhollyOutsideAFaceIsResetAndOneTouchingFromInsideIsNot) {
  start(0, 0);
  PhysicsModel& object = mode.physicsModels[0];
  dReal r = radius(scene.models[0]->bounds) * mode.meshToPhysicsScale;
  // One face x >= 0; the others hold every point.
  mode.planes[0][0] = 1;
  mode.planes[0][1] = mode.planes[0][2] = mode.planes[0][3] = 0;
  for (int i = 1; i < 6; ++i) {
    mode.planes[i][0] = mode.planes[i][1] = mode.planes[i][2] = 0;
    mode.planes[i][3] = 1;
  }
  placeAt(object, -r + 1e-6, 0, 0);
  mode.checkBounds(object);
  // y tells a reset from a kept object: placeAt puts it at 0, and a restarted one lies ahead of
  // the camera, at y above 0.
  EXPECT_EQ(dBodyGetPosition(object.body)[1], 0) << "sphere still overlaps the face: kept";

  // The limit itself counts as outside: a centre exactly r behind the face is reset, one a
  // millionth nearer is not.
  placeAt(object, -r, 0, 0);
  mode.checkBounds(object);
  EXPECT_GT(dBodyGetPosition(object.body)[1], 0) << "sphere touches the face from outside: reset";

  // Comparisons with NaN are false, so a plain "is it outside" test would keep such an object for
  // good; checkBounds has to catch it.
  placeAt(object, NAN, 0, 0);
  mode.checkBounds(object);
  EXPECT_TRUE(std::isfinite(dBodyGetPosition(object.body)[0]));
}

TEST_F(DynamicsTest, TumblingTopFaceNeverResets) {
  start(0, 0, ScreenSaver_Dynamics::Tumbling);
  PhysicsModel& object = mode.physicsModels[0];
  // Fresh objects start a diameter above the top face: outside it, kept.
  const dReal* p = dBodyGetPosition(object.body);
  dReal q = mode.planes[3][0] * p[0] + mode.planes[3][1] * p[1] + mode.planes[3][2] * p[2] + mode.planes[3][3];
  // ODE returns a pointer into the body, so the values are copied before checkBounds could
  // overwrite them.
  dReal before[3] = {p[0], p[1], p[2]};
  // A box with sides of 0.5 has a bounding sphere of sqrt(3) * 0.25, about 0.433. Lying further
  // out than that would mean a reset at another face.
  ASSERT_LT(q, -std::sqrt(3.0) * 0.25);
  mode.checkBounds(object);
  p = dBodyGetPosition(object.body);
  EXPECT_EQ(p[0], before[0]);
  EXPECT_EQ(p[2], before[2]);
}

// A box sunk into the bottom wall collides with it on every call.
struct FloorContact {
  static void sink(ScreenSaver_Dynamics& mode, PhysicsModel& object) {
    const dReal* n = mode.planes[2];
    // The point of the bottom face straight below the view's centre line.
    dReal depth = 10 * mode.worldToPhysicsScale;
    // Solves n.p + d = 0 for z with x = 0, which puts the box's centre on the wall and half of the
    // box below it. The bottom face of a camera with +z up never has n[2] = 0.
    dReal x = 0, y = depth, z = -(n[1] * y + n[3]) / n[2];
    dBodySetPosition(object.body, x, y, z);
    dBodySetRotation(object.body, identityRotation());
  }
  static const dReal* identityRotation() {
    // Static because the pointer is returned: a local matrix would be gone before dBodySetRotation
    // reads it.
    static dMatrix3 r;
    dRSetIdentity(r);
    return r;
  }
};

TEST_F(DynamicsTest, APairGetsAtMostThreeContactsAndNoneOnceMoreThanFiftyExist) {
  start(0, 0);
  PhysicsModel& object = mode.physicsModels[0];
  FloorContact::sink(mode, object);
  dContactGeom probe[8];
  // The pair must offer more than three contacts, or the limit of three would not be put to the
  // test.
  ASSERT_GT(dCollide(object.geometry, mode.planeGeoms[2], 8, probe, sizeof(dContactGeom)), 3)
      << "a box flat on a plane touches it at four points";

  struct Case {
    uint32_t before, after;
  };
  // The total is checked before a pair is added, not after: at 50 the pair still gets its three,
  // which makes 53, and at 51 it gets none.
  for (Case c : {Case{0, 3}, Case{50, 53}, Case{51, 51}}) {
    mode.contactsThisStep = c.before;
    ScreenSaver_Dynamics::nearCallback(&mode, object.geometry, mode.planeGeoms[2]);
    EXPECT_EQ(mode.contactsThisStep, c.after) << "from " << c.before;
    EXPECT_EQ(dBodyGetNumJoints(object.body), int(c.after - c.before));
    // Destroys the contact joints, so that the joint count of the next case starts from zero.
    dJointGroupEmpty(mode.contactGroup);
  }
}

TEST_F(DynamicsTest, TumblingObjectsBounceOnTheFloorForFourStepsThenSinkThrough) {
  start(0, 0, ScreenSaver_Dynamics::Tumbling);
  PhysicsModel& object = mode.physicsModels[0];
  FloorContact::sink(mode, object);
  for (int step = 1; step <= 6; ++step) {
    // Cleared for each step, or the contacts left from step 4 would make step 5 look like a
    // bounce.
    mode.contactsThisStep = 0;
    // Either argument order: the wall may come first or second.
    if (step % 2)
      ScreenSaver_Dynamics::nearCallback(&mode, mode.planeGeoms[2], object.geometry);
    else
      ScreenSaver_Dynamics::nearCallback(&mode, object.geometry, mode.planeGeoms[2]);
    EXPECT_EQ(mode.contactsThisStep > 0, step <= 4) << "step " << step;
    dJointGroupEmpty(mode.contactGroup);
  }
  // Steps 5 and 6 leave the counter at 4. Bouncing below gets its three contacts although the
  // counter is used up.
  EXPECT_EQ(object.floorContacts, 4u);

  // In Bouncing the floor is a wall like the others.
  mode.type = ScreenSaver_Dynamics::Bouncing;
  mode.contactsThisStep = 0;
  ScreenSaver_Dynamics::nearCallback(&mode, object.geometry, mode.planeGeoms[2]);
  EXPECT_EQ(mode.contactsThisStep, 3u);
}

TEST_F(DynamicsTest, BouncingKeepsTheStandardSpeedAndRestartsAStoppedObject) {
  start(0, 0);
  mode.speed = 0.5;
  dReal standard = 0.5 * 0.7 + 0.01;
  PhysicsModel& object = mode.physicsModels[0];
  // Standard speed is 0.5 * 0.7 + 0.01 = 0.36. A body at 0 has no direction to scale and has to be
  // given one; 3.0 is slowed to 0.36 along its own direction.
  for (dReal v : {0.0, 1e-6, 3.0}) {
    dBodySetLinearVel(object.body, v, v / 2, 0);
    mode.keepBouncing(object);
    const dReal* out = dBodyGetLinearVel(object.body);
    EXPECT_NEAR(std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]), standard, 1e-9) << v;
    if (v == 3.0) {
      EXPECT_NEAR(out[0], 2 * out[1], 1e-9) << "direction kept";
    }
  }

  mode.type = ScreenSaver_Dynamics::Tumbling;
  dBodySetLinearVel(object.body, 0, 0, 0);
  mode.keepBouncing(object);
  EXPECT_EQ(dBodyGetLinearVel(object.body)[0], 0);
}

TEST_F(DynamicsTest, EveryRunStartsWithTheSameObjectsAndPoses) {
  start(1, 0.2f);
  std::vector<dReal> first = poses(mode);
  std::vector<Node*> nodes;
  for (const PhysicsModel& object : mode.physicsModels) nodes.push_back(object.node);
  mode.finalise();

  // The first run has moved the generator on; without this the second would draw other nodes and
  // poses.
  resetRand15();
  mode.initialise();
  EXPECT_EQ(poses(mode), first);
  for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(mode.physicsModels[i].node, nodes[i]);
}

TEST_F(DynamicsTest, AdvancingMatchesTheFramesTheSaverDraws) {
  start(1, 0.2f);
  for (int frame = 0; frame < 40; ++frame) {
    mode.run();
    advanceClock(17);
  }
  // The last frame ran 39 x 17 ms after the first.
  uint32_t steps = motionStepsAt(39 * 17);
  EXPECT_EQ(mode.stepsTaken, steps);
  std::vector<dReal> drawn = poses(mode);
  mode.finalise();

  resetRand15();
  mode.initialise();
  advanceDynamicsTo(mode, steps);
  EXPECT_EQ(mode.stepsTaken, steps);
  EXPECT_EQ(poses(mode), drawn);

  // The frame at 1,000 ms: after 65 steps, the scene at 1,000 ms.
  mode.framesPerSecond = 20;
  mode.frameCount = 100;
  mode.playbackStyle = 1;
  setClock(5000);
  drawDynamicsFrameAt(mode, 1000);
  EXPECT_EQ(mode.stepsTaken, 65u);
  EXPECT_EQ(scene.sceneTime, 20u);

  // Going back restarts from the fixed start of the generator.
  advanceDynamicsTo(mode, 30);
  std::vector<dReal> back = poses(mode);
  mode.finalise();
  resetRand15();
  mode.initialise();
  advanceDynamicsTo(mode, 30);
  EXPECT_EQ(poses(mode), back);
}

// The placements a run at `frameMs` per frame has drawn at each multiple of
// `sampleMs` up to `untilMs`, from a fresh start.
std::vector<std::vector<float>> placementsAt(ScreenSaver_Dynamics& mode, uint32_t frameMs, uint32_t sampleMs,
                                             uint32_t untilMs) {
  resetRand15();
  setClock(1000);
  mode.initialise();
  std::vector<std::vector<float>> samples;
  for (uint32_t t = 0; t <= untilMs; t += frameMs) {
    mode.run();
    if (t % sampleMs == 0) {
      std::vector<float> values;
      for (const auto& object : mode.placed) values.insert(values.end(), object.placement.m, object.placement.m + 16);
      samples.push_back(values);
    }
    advanceClock(frameMs);
  }
  mode.finalise();
  return samples;
}

TEST_F(DynamicsTest, ThirtyAndHundredTwentyFramesASecondShowTheSameMotion) {
  for (uint32_t type : {ScreenSaver_Dynamics::Bouncing, ScreenSaver_Dynamics::Tumbling}) {
    mode.objects = 0.3f;
    mode.size = 0.2f;
    mode.type = type;
    buildDrawableNodes();
    // 33 and 8 ms frames meet every 264 ms; 264 ms is not a whole number of
    // steps, so the frames there are drawn between two steps.
    auto slow = placementsAt(mode, 33, 264, 3 * 1056);
    auto fast = placementsAt(mode, 8, 264, 3 * 1056);
    ASSERT_EQ(slow.size(), 13u);
    ASSERT_EQ(fast.size(), slow.size());
    for (size_t i = 0; i < slow.size(); ++i) EXPECT_EQ(slow[i], fast[i]) << "type " << type << " at " << i * 264 << " ms";
    EXPECT_NE(slow[1], slow[2]) << "the objects move";
  }
}

TEST_F(DynamicsTest, FramesBetweenStepsAreBlendedAndARestartIsNot) {
  start(0, 0);
  PhysicsModel& object = mode.physicsModels[0];
  runSteps(3);
  BodyPose from = object.from, to = object.to;
  ASSERT_NE(from.position[2], to.position[2]);
  // Half a step later no step is due: the frame shows the body between the
  // two poses, as far along as the time is.
  setClock(mode.stepBase + motionStepStart(mode.stepsTaken - 1) + 8);
  uint32_t steps = mode.stepsTaken;
  mode.run();
  ASSERT_EQ(mode.stepsTaken, steps);
  double blend = motionBlendAt(GetTickCount() - mode.stepBase);
  ASSERT_GT(blend, 0.3);
  ASSERT_LT(blend, 0.7);
  // A box model is centred on its body: the placement's translation is the
  // body's position in world units.
  dReal drawnZ = mode.placed[0].placement.m[14] * mode.worldToPhysicsScale;
  EXPECT_NEAR(drawnZ, from.position[2] + (to.position[2] - from.position[2]) * blend, 1e-4);

  // q and -q are one rotation: the blend stays on it instead of passing
  // through zero.
  BodyPose flipped = to;
  for (dReal& component : flipped.rotation) component = -component;
  BodyPose half = blendPoses(to, flipped, 0.5);
  dReal dot = 0;
  for (int i = 0; i < 4; ++i) dot += half.rotation[i] * to.rotation[i];
  EXPECT_NEAR(std::fabs(dot), 1, 1e-9);
  EXPECT_EQ(blendPoses(from, to, 0).position[0], from.position[0]);
  EXPECT_EQ(blendPoses(from, to, 1).position[0], to.position[0]);

  // A restarted object starts from its new pose at both ends.
  mode.resetModel(object);
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(object.from.position[axis], object.to.position[axis]);
  EXPECT_EQ(object.from.node, object.node);
}

TEST_F(DynamicsTest, AStallPausesTheMotionInsteadOfRushingIt) {
  start(0.2f, 0.2f);
  runSteps(5);
  uint32_t steps = mode.stepsTaken;
  advanceClock(60 * 1000);  // a minute without frames
  mode.run();
  EXPECT_EQ(mode.stepsTaken, steps + 1);
  // and the motion goes on at its pace from there
  for (int frame = 0; frame < 50; ++frame) {
    advanceClock(20);
    mode.run();
  }
  EXPECT_EQ(mode.stepsTaken, steps + 1 + motionStepsPerSecond);
}

// Objects reset in the frame just run: their animation clock has not been
// started again yet.
std::vector<bool> resetInLastFrame(const ScreenSaver_Dynamics& mode) {
  std::vector<bool> reset;
  for (const PhysicsModel& object : mode.physicsModels) reset.push_back(object.startTick == 0);
  return reset;
}

TEST_F(DynamicsTest, BouncingObjectsStayInsideTheWalls) {
  start(1, 0.2f);
  runStep();  // objects starting wholly outside a side face are reset here
  int resets = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    runStep();
    for (bool reset : resetInLastFrame(mode)) resets += reset;
  }
  std::printf("Bouncing: %d resets among %zu objects in 1000 steps\n", resets, mode.physicsModels.size());
  EXPECT_LT(resets, int(mode.physicsModels.size()));
}

TEST_F(DynamicsTest, TumblingObjectsFallThroughTheFloorAndAreReset) {
  start(0.2f, 0.2f, ScreenSaver_Dynamics::Tumbling);
  mode.speed = 1;
  runStep();
  PhysicsModel& first = mode.physicsModels[0];
  dReal startZ = dBodyGetPosition(first.body)[2];
  runSteps(10);
  EXPECT_LT(dBodyGetPosition(first.body)[2], startZ) << "falling";

  std::vector<bool> everReset(mode.physicsModels.size());
  for (int frame = 0; frame < 600; ++frame) {
    runStep();
    std::vector<bool> reset = resetInLastFrame(mode);
    for (size_t i = 0; i < reset.size(); ++i) everReset[i] = everReset[i] || reset[i];
  }
  EXPECT_EQ(std::count(everReset.begin(), everReset.end(), true), long(everReset.size()))
      << "every object fell out and was restarted";
}

size_t litPixels(const std::vector<uint8_t>& rgba) {
  size_t lit = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) lit += rgba[i] > 40;  // red: only the lit boxes
  return lit;
}

TEST_F(DynamicsTest, ObjectsAreDrawnAndMoveFromFrameToFrame) {
  setBackground(0, 0, 0.3f);
  for (uint32_t type : {ScreenSaver_Dynamics::Bouncing, ScreenSaver_Dynamics::Tumbling}) {
    resetRand15();
    start(0.5f, 1, type);
    mode.speed = 1;
    // Tumbling objects start above the view and need a second to fall in.
    runSteps(40);
    std::vector<uint8_t> first = gl.readPixels();
    runSteps(5);
    std::vector<uint8_t> later = gl.readPixels();
    EXPECT_GT(litPixels(first), 20u) << type;
    EXPECT_GT(litPixels(later), 20u) << type;
    EXPECT_NE(first, later) << type;
    mode.finalise();
  }
}

TEST_F(DynamicsTest, ScenesItCannotFillShowTheBackgroundOnly) {
  struct Case {
    const char* what;
    void (*change)();
  };
  for (Case c : {Case{"no camera", [] { scene.cameras.clear(); }},
                 Case{"camera without keys", [] { scene.cameras[0]->keys.keys.clear(); }},
                 Case{"no drawable nodes", [] { scene.nodes.clear(); }},
                 Case{"no models", [] {
                    // Nodes name their model by index, so they go together with the models.
                    scene.nodes.clear();
                    scene.models.clear();
                  }},
                 Case{"models of no size", [] {
                    // Equal corners make the largest extent 0, and the physics scale of 0.5 /
                    // extent would have no finite value.
                    for (auto& model : scene.models) model->bounds = Bounds{{1, 1, 1}, {1, 1, 1}};
                  }}}) {
    destroyScene();
    addLookingCamera(45, 1, 20);
    addBoxModel(2);
    // The change comes before start, so that building the nodes and initialising both see the
    // broken scene.
    c.change();
    start(1, 0);
    EXPECT_TRUE(mode.physicsModels.empty()) << c.what;
    for (int frame = 0; frame < 3; ++frame) mode.run();
    mode.finalise();
  }
}

TEST_F(DynamicsTest, AModelWithEmptyBoundsGetsAFiniteBox) {
  addBoxModel(1);
  scene.models[1]->bounds = Bounds{};  // a model without meshes
  start(1, 0);
  int seen = 0;
  for (const PhysicsModel& object : mode.physicsModels) {
    if (object.node->model != 1) continue;
    ++seen;
    dVector3 sides;
    dGeomBoxGetLengths(object.geometry, sides);
    EXPECT_NEAR(sides[0], 0.00001, 1e-12);
    const dReal* p = dBodyGetPosition(object.body);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]));
  }
  // Makes sure that the loop met at least one object of the empty model; otherwise its checks
  // would prove nothing.
  EXPECT_GT(seen, 0);
  for (int frame = 0; frame < 5; ++frame) mode.run();
}

TEST_F(DynamicsTest, LoadReadsTheSettingsAfterTheCommonRecord) {
  // The record's order is objects, speed, size, type; four different values would show two fields
  // swapped.
  std::vector<uint8_t> bytes = modeRecordBytes(DynamicsModeData{0.25f, 0.75f, 0.125f, 0});
  MemoryStream stream(bytes.data(), bytes.size());
  mode.load(stream);
  EXPECT_EQ(mode.objects, 0.25f);
  EXPECT_EQ(mode.speed, 0.75f);
  EXPECT_EQ(mode.size, 0.125f);
  EXPECT_EQ(mode.type, 0u);
  EXPECT_EQ(readValue<uint32_t>(stream), recordEndMarker) << "read exactly its sixteen bytes";

  ByteOutputStream saved;
  mode.save(saved);
  // The last four bytes are the end marker that load left unread, and save does not write it.
  EXPECT_EQ(saved.bytes, std::vector<uint8_t>(bytes.begin(), bytes.end() - 4));
}

}  // namespace
