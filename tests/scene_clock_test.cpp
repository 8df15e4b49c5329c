// The scene clock: milliseconds to scene ticks by playback style, and the
// scene mode's record.
#include "modes/scene_mode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> ticks(uint32_t style, uint32_t frameCount, uint32_t count) {
  std::vector<uint32_t> times;
  // 1000 frames per second: e runs 0, 1, 2, ... with the milliseconds.
  for (uint32_t ms = 0; ms < count; ++ms) times.push_back(sceneTimeAt(ms, 1000, frameCount, style).value_or(~0u));
  return times;
}

TEST(SceneClock, PlaybackStyles) {
  EXPECT_EQ(ticks(0, 3, 13), (std::vector<uint32_t>{0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0}));
  EXPECT_EQ(ticks(1, 3, 7), (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(ticks(2, 3, 4), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(sceneTimeAt(4000000000u, 20, 1333, 2), 0u);
  EXPECT_FALSE(sceneTimeAt(100, 20, 1333, 3).has_value());
}

TEST(SceneClock, TwentyFramesPerSecond) {
  EXPECT_EQ(sceneTimeAt(49, 20, 1333, 1), 0u);
  EXPECT_EQ(sceneTimeAt(50, 20, 1333, 1), 1u);
  EXPECT_EQ(sceneTimeAt(66650, 20, 1333, 1), 0u);  // frame 1333 wraps to 0
  EXPECT_EQ(sceneTimeAt(66650, 20, 1333, 0), 1332u);  // the end frame shows twice
}

TEST(SceneClock, ProductWrapsAt32Bits) {
  // 2^32 / 20 ms is about 59.6 hours: past it the product wraps and the time
  // jumps back.
  uint32_t justBefore = 214748364;  // x 20 = 4294967280
  EXPECT_EQ(sceneTimeAt(justBefore, 20, 0xFFFFFFFFu, 1), 4294967u);
  EXPECT_EQ(sceneTimeAt(justBefore + 1, 20, 0xFFFFFFFFu, 1), 0u);
}

TEST(SceneClock, NoFramesGiveTimeZero) {
  for (uint32_t style : {0u, 1u, 2u}) EXPECT_EQ(sceneTimeAt(123456, 20, 0, style), 0u) << style;
}

TEST(SceneMode, RecordRoundTripsAfterTheCommonOne) {
  // 2 reserved, fps, frames, style, logging at offset 14, name, camera.
  const uint8_t record[] = {7, 9, 20, 0, 0, 0, 0x35, 5, 0, 0, 1, 0, 0, 0, 1, 'N', 'i', 'g', 'h', 't', 0, 5, 0, 0, 0};
  MemoryStream stream(record, sizeof record);
  ScreenSaver_Scene mode;
  mode.load(stream);
  EXPECT_EQ(stream.position, sizeof record);
  EXPECT_EQ(mode.reserved[0], 7);
  EXPECT_EQ(mode.reserved[1], 9);
  EXPECT_EQ(mode.framesPerSecond, 20u);
  EXPECT_EQ(mode.frameCount, 1333u);
  EXPECT_EQ(mode.playbackStyle, 1u);
  EXPECT_EQ(mode.loggingEnabled, 1);
  EXPECT_EQ(mode.saverName, "Night");
  EXPECT_EQ(mode.camera, 5u);

  ByteOutputStream out;
  mode.save(out);
  EXPECT_EQ(out.bytes, std::vector<uint8_t>(record, record + sizeof record));
}

TEST(SceneMode, EmptyNameAndDefaults) {
  ScreenSaver_Scene mode;
  EXPECT_EQ(mode.saverName, "MyScreenSaver");
  EXPECT_EQ(mode.camera, 0u);
  EXPECT_EQ(mode.clockPending, 1);
  const uint8_t record[] = {0, 0, 20, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  MemoryStream stream(record, sizeof record);
  mode.load(stream);
  EXPECT_EQ(mode.saverName, "");
  EXPECT_EQ(stream.position, sizeof record);
}

}  // namespace
