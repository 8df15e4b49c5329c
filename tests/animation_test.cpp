#include "render/animation.h"
#include "render/math.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

Track<ScalarKey> scalarTrack(std::initializer_list<std::pair<uint32_t, uint32_t>> spans) {
  Track<ScalarKey> track;
  float value = 0;
  for (auto [start, end] : spans) track.keys.push_back({start, end, value++});
  return track;
}

// The index of the key found, or -1 for none.
int lookUp(Track<ScalarKey>& track, uint32_t time) {
  const ScalarKey* key = track.find(time);
  return key ? int(key->value) : -1;
}

MatrixKey matrixKey(uint32_t start, uint32_t end, const Matrix& m) {
  MatrixKey key{start, end, {}};
  std::memcpy(key.matrix, m.m, sizeof key.matrix);
  return key;
}

Node& addNode(int32_t parent, std::initializer_list<MatrixKey> keys) {
  auto node = std::make_unique<Node>();
  node->parent = parent;
  for (const MatrixKey& key : keys) node->transform.keys.push_back(key);
  scene.nodes.push_back(std::move(node));
  return *scene.nodes.back();
}

struct SceneTime : testing::Test {
  void SetUp() override {
    destroyScene();
    resetSceneClock();
  }
  void TearDown() override { destroyScene(); }
};

}  // namespace

TEST(TrackFind, FollowsTheSpanRules) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<uint32_t, uint32_t>> spans;
    std::initializer_list<std::pair<uint32_t, int>> lookups;  // time, expected key, in order
  };
  const Case cases[] = {
      {"one key [0,0] for every time", {{0, 0}}, {{0, 0}, {5, 0}, {0xFFFFFFFF, 0}}},
      {"contiguous spans", {{0, 9}, {10, 19}, {20, 29}}, {{15, 1}, {40, 2}, {25, 2}, {15, 1}, {0, 0}, {29, 2}}},
      {"a gap takes the last key, not the nearest", {{0, 9}, {20, 29}}, {{15, 1}, {5, 0}, {15, 1}}},
      {"before the first span", {{10, 19}, {20, 29}, {30, 39}}, {{3, 2}, {12, 0}}},
      {"a span that holds no time is still the last key",
       {{4286019448u, 8947848}},
       {{0, 0}, {8947848, 0}, {4286019448u, 0}}},
      {"the empty last span after real ones", {{0, 9}, {4286019448u, 8947848}}, {{5, 0}, {10, 1}, {9, 0}}},
      {"walking backwards", {{0, 0}, {1, 1}, {2, 2}, {3, 1000}}, {{500, 3}, {2, 2}, {1, 1}, {0, 0}, {3, 3}}},
  };
  for (const Case& c : cases) {
    Track<ScalarKey> track = scalarTrack(c.spans);
    for (auto [time, expected] : c.lookups) EXPECT_EQ(lookUp(track, time), expected) << c.what << ", time " << time;
  }
}

TEST(TrackFind, TheCursorWinsOverlapsWhileItHoldsTheTime) {
  Track<ScalarKey> track = scalarTrack({{0, 20}, {10, 30}});
  EXPECT_EQ(lookUp(track, 15), 0);  // empty cursor: the first key that holds it
  EXPECT_EQ(lookUp(track, 25), 1);
  EXPECT_EQ(lookUp(track, 15), 1);  // the cursor still holds 15
  EXPECT_EQ(lookUp(track, 5), 0);
  EXPECT_EQ(lookUp(track, 15), 0);

  // Out of order: the first key in stored order that holds the time.
  Track<ScalarKey> unordered = scalarTrack({{20, 29}, {0, 9}, {5, 25}});
  EXPECT_EQ(lookUp(unordered, 7), 1);
  EXPECT_EQ(lookUp(unordered, 22), 0);
  EXPECT_EQ(lookUp(unordered, 12), 2);
}

// The lookup written out plainly: the cursor's key if it holds the time, else
// the first key that does, else the last. find must agree with it whatever
// shortcut it takes for sorted tracks.
struct ReferenceLookup {
  int cursor = -1;
  int find(const Track<ScalarKey>& track, uint32_t t) {
    auto holds = [&](int i) { return track.keys[i].startTime <= t && t <= track.keys[i].endTime; };
    if (cursor >= 0 && holds(cursor)) return cursor;
    for (int i = 0; i < int(track.keys.size()); ++i)
      if (holds(i)) return cursor = i;
    return cursor = int(track.keys.size()) - 1;
  }
};

TEST(TrackFind, AgreesWithThePlainScanOnSortedAndUnsortedTracks) {
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    Track<ScalarKey> track;
    int kind = round % 3;
    uint32_t time = random() % 5;
    int count = 1 + random() % 40;
    for (int i = 0; i < count; ++i) {
      uint32_t length = kind == 0 ? 0 : random() % 4;  // kind 0: a key per tick
      uint32_t gap = kind == 1 ? random() % 3 : 0;  // kind 1: sorted with gaps
      uint32_t start = time + gap;
      if (kind == 2) start = random() % 60;  // kind 2: anywhere, overlapping
      track.keys.push_back({start, start + length, float(i)});
      time = start + length + 1;
    }
    if (round % 7 == 0) track.keys.back().endTime = 8947848;  // the long last key
    if (round % 11 == 0) track.keys.push_back({4286019448u, 8947848, float(count)});  // holds nothing

    ReferenceLookup reference;
    uint32_t t = random() % 10;
    for (int step = 0; step < 120; ++step) {
      int move = random() % 10;
      t = move < 6 ? t + 1 : move < 8 ? t - std::min<uint32_t>(t, 1) : random() % 200;
      ASSERT_EQ(lookUp(track, t), reference.find(track, t)) << "round " << round << ", step " << step << ", time " << t;
    }
  }
}

TEST(TrackFind, EmptyTrackFindsNothing) {
  Track<ScalarKey> track;
  EXPECT_EQ(track.find(0), nullptr);
  EXPECT_EQ(track.cursor, nullptr);
}

TEST_F(SceneTime, ChildrenFollowParentsAndPivotsWhateverTheOrder) {
  // Child listed before its parent; the child's pivot offsets only its own
  // geometry, not what hangs below it.
  Node& child = addNode(1, {matrixKey(0, 9, translation(0, 1, 0)), matrixKey(10, 19, translation(0, 2, 0))});
  Node& parent = addNode(-1, {matrixKey(0, 9, translation(10, 0, 0)), matrixKey(10, 19, translation(20, 0, 0))});
  Node& grandchild = addNode(0, {matrixKey(0, 100, translation(0, 0, 1))});
  child.pivot = translation(0.5f, 0, 0);

  setSceneTime(12);
  EXPECT_EQ(scene.sceneTime, 12u);
  EXPECT_EQ(parent.worldMatrix.m[12], 20);
  EXPECT_EQ(child.hierarchyMatrix.m[12], 20);
  EXPECT_EQ(child.hierarchyMatrix.m[13], 2);
  EXPECT_EQ(child.worldMatrix.m[12], 20.5f);
  EXPECT_EQ(grandchild.worldMatrix.m[12], 20);
  EXPECT_EQ(grandchild.worldMatrix.m[13], 2);
  EXPECT_EQ(grandchild.worldMatrix.m[14], 1);

  // Rotation in the parent turns the child's offset: K x parent.
  Matrix quarterTurn = identityMatrix;  // x -> y, y -> -x about z
  quarterTurn.m[0] = 0, quarterTurn.m[1] = 1, quarterTurn.m[4] = -1, quarterTurn.m[5] = 0;
  parent.transform.keys[0] = matrixKey(0, 9, quarterTurn);
  parent.transform.cursor = nullptr;
  setSceneTime(3);
  Vector3 origin = transformPoint({0, 0, 0}, child.hierarchyMatrix);
  EXPECT_FLOAT_EQ(origin.x, -1);
  EXPECT_FLOAT_EQ(origin.y, 0);
}

TEST_F(SceneTime, TheSameTimeUpdatesNothing) {
  Node& node = addNode(-1, {matrixKey(0, 9, translation(1, 0, 0)), matrixKey(10, 19, translation(2, 0, 0))});
  // Right after the clock's reset the scene stands at 0: nodes keep their
  // identity matrices until the time first changes.
  setSceneTime(0);
  EXPECT_EQ(node.worldMatrix.m[12], 0);
  setSceneTime(5);
  EXPECT_EQ(node.worldMatrix.m[12], 1);
  node.worldMatrix = identityMatrix;
  setSceneTime(5);
  EXPECT_EQ(node.worldMatrix.m[12], 0);
  node.updateMatrices(5);  // the node's own cache as well
  EXPECT_EQ(node.worldMatrix.m[12], 0);
  setSceneTime(15);
  EXPECT_EQ(node.worldMatrix.m[12], 2);
}

TEST_F(SceneTime, NodesWithoutKeysOrWithALoopingParentStillEnd) {
  Node& bare = addNode(-1, {});
  bare.pivot = translation(0, 0, 4);
  Node& a = addNode(2, {matrixKey(0, 0, translation(1, 0, 0))});
  Node& b = addNode(1, {matrixKey(0, 0, translation(1, 0, 0))});
  setSceneTime(1);
  EXPECT_EQ(bare.worldMatrix.m[14], 4);
  EXPECT_EQ(a.updatedAt, 1u);
  EXPECT_EQ(b.updatedAt, 1u);
}
