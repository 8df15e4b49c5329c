/*
 * Checks a camera that circles the scene while the picture drifts between walls, first through the
 * free functions on hand-worked numbers, then through the whole mode. The mode tests draw headless
 * on a clock moved by hand: initialise comes first, then each run places the camera and draws, and
 * advanceClock sets the time of the next frame. Results are read back from the first key of the
 * first camera, which run overwrites, and from the pixels. Scene and clock are shared global
 * state, so the fixture builds and restores them around each test.
 */
#include "modes/fixed_steps.h"
#include "modes/logo_mode.h"

#include "platform/headless_gl.h"
#include "platform/platform.h"
#include "scene/scene.h"
#include "tests/support/mode_scenes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// The period falls in a straight line, 10,500 - 10,000 x the setting. Unclamped, 1.05 would give
// exactly 0.
TEST(LogoTurn, PeriodRunsFromTenAndAHalfSecondsToHalfASecond) {
  EXPECT_EQ(turnPeriod(1), 500u);
  EXPECT_EQ(turnPeriod(0.5f), 5500u);
  EXPECT_EQ(turnPeriod(0), 10500u);
  // A stored value beyond the slider's range turns no faster, or slower,
  // than the slider's ends: never a period of 0.
  EXPECT_EQ(turnPeriod(1.05f), 500u);
  EXPECT_EQ(turnPeriod(4294967.5f), 500u);
  EXPECT_EQ(turnPeriod(-3), 10500u);
}

// Nine steps of 0.894427 reach x = 8.0498. A full tenth would end at 8.9443, past the wall at 8.9,
// so only the fraction (8.9 - 8.0498) / 0.894427 = 0.9506 of it is taken. Both axes are cut by
// that fraction, which keeps the path straight, and only x turns back.
TEST(LogoDrift, TenFramesAtFullSpeedStopShortOfTheRightWallAndReflect) {
  Vector3 drift = {0, 0, 0};
  Vector3 direction = normalise({1, 0.5f, 0});
  for (int frame = 0; frame < 9; ++frame) stepDrift(drift, direction, 1);
  EXPECT_NEAR(drift.x, 8.0498, 1e-4);
  EXPECT_NEAR(direction.x, 0.894427, 1e-6);

  Vector3 before = drift;
  stepDrift(drift, direction, 1);
  float f = (drift.x - before.x) / 0.894427f;
  EXPECT_NEAR(f, 0.9506, 1e-4);
  EXPECT_NEAR(drift.x, 8.9, 1e-5);
  EXPECT_NEAR(drift.y, before.y + f * 0.447214f, 1e-5);
  EXPECT_NEAR(direction.x, -0.894427, 1e-6);
  EXPECT_NEAR(direction.y, 0.447214, 1e-6);
  EXPECT_EQ(direction.z, 0);
}

TEST(LogoDrift, WallsReflectAtOnceWhenAlreadyAtTheirDistance) {
  struct Case {
    Vector3 drift, direction, reflected;
  };
  // The walls are not symmetric: left, right and top stand at 8.9, the bottom at 9.5. Only the
  // component facing the wall changes sign.
  for (Case c : {Case{{8.9f, 0, 0}, {1, 0, 0}, {-1, 0, 0}}, Case{{-8.9f, 3, 0}, {-0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}},
                 Case{{2, 8.9f, 0}, {0.6f, 0.8f, 0}, {0.6f, -0.8f, 0}},
                 Case{{0, -9.5f, 0}, {0, -1, 0}, {0, 1, 0}}}) {
    Vector3 drift = c.drift, direction = c.direction;
    stepDrift(drift, direction, 0.7f);
    EXPECT_NEAR(drift.x, c.drift.x, 1e-5) << "f = 0 leaves the drift";
    EXPECT_NEAR(drift.y, c.drift.y, 1e-5);
    EXPECT_NEAR(direction.x, c.reflected.x, 1e-6);
    EXPECT_NEAR(direction.y, c.reflected.y, 1e-6);
  }

  // Moving away from a near wall, or far beyond one, passes freely.
  Vector3 drift = {8.9f, 0, 0}, direction = {-1, 0, 0};
  stepDrift(drift, direction, 0.5f);
  EXPECT_NEAR(drift.x, 8.4f, 1e-6);
  EXPECT_EQ(direction.x, -1);
  drift = {12, 0, 0}, direction = {1, 0, 0};
  // A drift already outside has its wall behind it, so it is neither pulled back nor turned round:
  // 12 + 0.5 = 12.5.
  stepDrift(drift, direction, 0.5f);
  EXPECT_NEAR(drift.x, 12.5f, 1e-6);
}

CameraKey keyWith(float fieldOfView) {
  CameraKey k{};
  k.fieldOfView = fieldOfView;
  k.up[2] = 1;
  k.zoom = 1;
  k.perspective = 1;
  return k;
}

// The view cone touches the sphere when the eye is R / sin(half the field of view) from the
// centre: 1 / sin 22.5° = 2.6131. The near plane lies one radius closer, at 1.6131, and the far
// plane 2 R behind it, so the clip range just encloses the sphere.
TEST(LogoCamera, FullSizeSphereFitsTheView) {
  CameraKey k = keyWith(45);
  placeLogoCamera(k, {0, 0, 0}, 1, 1, {0, 0, 0}, 0);
  EXPECT_NEAR(k.nearClip, 1.6131, 1e-4);
  EXPECT_NEAR(k.farClip, 3.6131, 1e-4);
  EXPECT_EQ(k.fieldOfView, 45);
  EXPECT_NEAR(k.position[0], 2.6131, 1e-4);
  EXPECT_NEAR(k.position[1], 0, 1e-6);
  EXPECT_NEAR(k.direction[0], -1, 1e-6);
  EXPECT_EQ(k.up[2], 1) << "up is kept";
}

TEST(LogoCamera, CirclesTheCentreAndShiftsWithTheDrift) {
  Vector3 centre = {1, 2, 3};
  CameraKey k = keyWith(45);
  float a = 1.2f;
  placeLogoCamera(k, centre, 2, 0, {0, 0, 0}, a);
  // The eye stands one true radius behind the near distance, even at size 0, where the near
  // distance itself is worked out from 9.1 R.
  float distance = 2 + k.nearClip;
  EXPECT_NEAR(k.nearClip, 9.1 * 2 / std::sin(22.5 * std::numbers::pi / 180) - 9.1 * 2, 1e-3) << "size 0: 9.1 R";
  EXPECT_NEAR(k.position[0], 1 + distance * std::cos(a), 1e-4);
  EXPECT_NEAR(k.position[1], 2 - distance * std::sin(a), 1e-4);
  EXPECT_NEAR(k.position[2], 3, 1e-6);
  EXPECT_NEAR(k.direction[0], -std::cos(a), 1e-6);
  EXPECT_NEAR(k.direction[1], std::sin(a), 1e-6);

  // The drift moves the eye along right (up x direction) and up, not the
  // viewing direction.
  CameraKey shifted = keyWith(45);
  placeLogoCamera(shifted, centre, 2, 0, {10, -10, 0}, a);
  // The first term is half the view's height at the centre's distance; the second is what a sphere
  // of radius 2 needs to stay inside the slanted edge. Their difference, about 10.8 here, is the
  // shift for a drift of 10, at which the sphere just touches the edge of the view.
  float w = std::tan(22.5f * std::numbers::pi_v<float> / 180) * (shifted.nearClip + 2) - 2 / std::cos(22.5f * std::numbers::pi_v<float> / 180);
  Vector3 right = normalise({-std::sin(a), -std::cos(a), 0});
  EXPECT_NEAR(shifted.position[0] - k.position[0], right.x * w, 1e-3);
  EXPECT_NEAR(shifted.position[1] - k.position[1], right.y * w, 1e-3);
  EXPECT_NEAR(shifted.position[2] - k.position[2], -w, 1e-3);
  EXPECT_EQ(shifted.direction[0], k.direction[0]);

  // Only the first frame sees the authored field of view.
  CameraKey wide = keyWith(90);
  // Half of 90° gives 1 / sin 45° - 1 = 0.4142. The call then leaves 45 in the key, so the same
  // call repeated gives 1.6131. A key used for a fresh start must have its field of view set
  // again.
  placeLogoCamera(wide, centre, 1, 1, {0, 0, 0}, 0);
  EXPECT_NEAR(wide.nearClip, 1 / std::sin(std::numbers::pi / 4) - 1, 1e-5);
  placeLogoCamera(wide, centre, 1, 1, {0, 0, 0}, 0);
  EXPECT_NEAR(wide.nearClip, 1.6131, 1e-4);
}

// Holds two boxes, the second a child of the first, on a dark blue background without red or
// green, so that a pixel with either colour belongs to a box. The members are constructed before
// SetUp and outlive TearDown, so gl is there while the scene is built and destroyed.
class LogoTest : public ::testing::Test {
protected:
  void SetUp() override {
    setClock(5000);
    setBackground(0, 0, 0.5f);
    addBoxModel(2, 3, 4, 5);
    Node& child = addBoxModel(1, 1, 0, 0);  // under the first: at (4, 4, 5)
    child.parent = 0;
    buildDrawableNodes();
    logo.framesPerSecond = 20;
    logo.frameCount = 10;
    logo.playbackStyle = 1;
  }
  void TearDown() override {
    destroyScene();
    useRealClock();
  }

  HeadlessGl gl{96, 64};
  ScreenSaver_Logo logo;
};

// Together the boxes span 2..4.5, 3..5 and 4..6. The centre is the middle of that span and the
// radius half its diagonal, from half sides of 1.25, 1 and 1.
TEST_F(LogoTest, SceneBoundsCoverEveryModelNodeWhereItStandsAtTimeZero) {
  logo.computeSceneBounds();
  // Boxes (2..4, 3..5, 4..6) and (3.5..4.5, 3.5..4.5, 4.5..5.5).
  EXPECT_NEAR(logo.sceneCentre.x, 3.25, 1e-6);
  EXPECT_NEAR(logo.sceneCentre.y, 4, 1e-6);
  EXPECT_NEAR(logo.sceneCentre.z, 5, 1e-6);
  EXPECT_NEAR(logo.sceneRadius, std::sqrt(1.25 * 1.25 + 1 + 1), 1e-5);
}

// A radius of 0 would put the near and far planes both at 0, hence the unit sphere.
TEST_F(LogoTest, ASceneWithoutModelsCirclesAUnitSphereAtTheOrigin) {
  for (auto& node : scene.nodes) node->model = -1;
  logo.computeSceneBounds();
  EXPECT_EQ(logo.sceneCentre.x, 0);
  EXPECT_EQ(logo.sceneCentre.y, 0);
  EXPECT_EQ(logo.sceneRadius, 1);
}

TEST_F(LogoTest, RunTurnsAndDriftsWithTheClock) {
  addLookingCamera(30, 1, 10);
  logo.rotation = 0.5f;  // 5,500 ms a turn
  logo.speed = 0.5f;
  logo.size = 1;
  logo.initialise();
  EXPECT_NEAR(logo.driftDirection.x, 0.894427, 1e-6);

  std::vector<std::vector<uint8_t>> frames;
  for (int frame = 0; frame < 3; ++frame) {
    logo.run();
    frames.push_back(gl.readPixels());
    advanceClock(1375);  // a quarter turn
  }
  const CameraKey& k = scene.cameras[0]->keys.keys[0];
  EXPECT_EQ(k.fieldOfView, 45);
  // The third frame, 2,750 ms after the first, lies on a step: it shows the
  // drift after the steps before the last.
  ASSERT_EQ(motionBlendAt(2750), 0);
  // Replays the steps independently of the mode. This works only because the blend is 0 at this
  // time; between two steps the drift shown would be a mix of both.
  Vector3 drift = {0, 0, 0}, direction = normalise({1, 0.5f, 0});
  for (uint32_t step = 1; step < motionStepsAt(2750); ++step) stepDrift(drift, direction, 0.5f);
  EXPECT_NEAR(logo.drift.x, drift.x, 1e-4);
  EXPECT_NEAR(logo.drift.y, drift.y, 1e-4);
  // Third frame: half a turn, the eye on the -x side of the centre.
  EXPECT_LT(k.position[0], logo.sceneCentre.x);

  size_t lit = 0;
  for (size_t i = 0; i < frames[0].size(); i += 4) lit += frames[0][i] > 30 || frames[0][i + 1] > 30;
  EXPECT_GT(lit, 100u) << "the boxes are drawn";
  EXPECT_NE(frames[0], frames[1]);
  EXPECT_NE(frames[1], frames[2]);
}

// The camera the frames at each multiple of sampleMs place, at frameMs a
// frame, from a fresh start.
std::vector<std::vector<float>> logoCameraAt(ScreenSaver_Logo& logo, uint32_t frameMs, uint32_t sampleMs,
                                             uint32_t untilMs) {
  // The same logo is used for several passes, so the clock and the mode's own clock state go back
  // to the start before initialise.
  setClock(5000);
  logo.clockStart = 0;
  logo.clockPending = 1;
  // The first frame reads the package's field of view before it writes 45.
  scene.cameras[0]->keys.keys[0].fieldOfView = 30;
  logo.initialise();
  std::vector<std::vector<float>> samples;
  for (uint32_t t = 0; t <= untilMs; t += frameMs) {
    logo.run();
    const CameraKey& k = scene.cameras[0]->keys.keys[0];
    // A sample is taken only where a frame falls exactly on a multiple of sampleMs, so sampleMs
    // must be a multiple of frameMs to get all of them: 264 is 8 x 33.
    if (t % sampleMs == 0) samples.push_back({k.position[0], k.position[1], k.position[2], k.direction[0], k.direction[1]});
    advanceClock(frameMs);
  }
  return samples;
}

TEST_F(LogoTest, ThirtyAndHundredTwentyFramesASecondShowTheSameMotion) {
  addLookingCamera(30, 1, 10);
  logo.speed = 1;
  // 33 and 8 ms frames meet every 264 ms, between two steps; 20 s bounces
  // off several walls.
  auto slow = logoCameraAt(logo, 33, 264, 76 * 264);
  auto fast = logoCameraAt(logo, 8, 264, 76 * 264);
  ASSERT_EQ(slow.size(), 77u);
  ASSERT_EQ(fast.size(), slow.size());
  for (size_t i = 0; i < slow.size(); ++i)
    for (size_t j = 0; j < slow[i].size(); ++j) ASSERT_NEAR(slow[i][j], fast[i][j], 1e-4) << i * 264 << " ms";
  // Guards against a camera that stands still, which would pass the comparison above at both
  // rates.
  EXPECT_NE(slow[1], slow[2]);
}

TEST_F(LogoTest, ZeroSpeedKeepsTheLogoCentred) {
  addLookingCamera(45, 1, 10);
  logo.speed = 0;
  // Starts off centre, so that the zeros below show the old drift being cleared and not merely
  // left alone.
  logo.drift = {4, -2, 0};
  logo.initialise();
  logo.run();
  EXPECT_EQ(logo.drift.x, 0);
  EXPECT_EQ(logo.drift.y, 0);
}

TEST_F(LogoTest, WithoutACameraKeyTheFrameIsTheBackgroundAlone) {
  logo.initialise();
  // The order matters: the camera added in the second pass stays in the scene, so the pass without
  // one has to come first.
  for (bool keyless : {false, true}) {
    if (keyless) addLookingCamera(45, 1, 10).keys.keys.clear();
    logo.run();
    std::vector<uint8_t> pixels = gl.readPixels();
    size_t other = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) other += pixels[i] != 0 || pixels[i + 1] != 0;
    EXPECT_EQ(other, 0u) << (keyless ? "camera without keys" : "no camera");
    // Blue 0.5 is 127.5 of 255, which may round either way.
    EXPECT_NEAR(pixels[2], 128, 1);
  }
}

TEST_F(LogoTest, LoadReadsTheSettingsAfterTheCommonRecord) {
  std::vector<uint8_t> bytes = modeRecordBytes(LogoModeData{0.25f, 0.75f, 0.125f});
  MemoryStream stream(bytes.data(), bytes.size());
  logo.load(stream);
  EXPECT_EQ(logo.rotation, 0.25f);
  EXPECT_EQ(logo.speed, 0.75f);
  EXPECT_EQ(logo.size, 0.125f);
  // Load stops just before the end marker and leaves it for the caller to read. Save likewise
  // writes no marker, hence the 4 bytes taken off the expected output below.
  EXPECT_EQ(readValue<uint32_t>(stream), recordEndMarker);

  ByteOutputStream saved;
  logo.save(saved);
  EXPECT_EQ(saved.bytes, std::vector<uint8_t>(bytes.begin(), bytes.end() - 4));
}

}  // namespace
