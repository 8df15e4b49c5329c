// The node tree and its animation, baked into one matrix key per tick. The
// player does not interpolate, so every tick carries the pose the source's
// keys give at that moment.
#include "render/math.h"
#include "tools/importer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Assimp leaves mTicksPerSecond 0 when the file does not say.
constexpr double defaultTicksPerSecond = 25.0;
// An hour at 30 ticks per second; every moving node holds one key per tick.
constexpr uint32_t maxFrames = 108000;

// Halves the range until two neighbouring keys enclose time. It needs keys in rising time order
// and at least two of them, with time strictly between the first and last. With keys at 0, 10, 20
// and 30 and time 12, middle 1 raises low to 1, middle 2 lowers high to 2, and 1 is returned.
template <class Key>
size_t keyBefore(const Key* keys, unsigned count, double time) {
  // The last key whose time is not after time; callers clamp the ends.
  size_t low = 0, high = count - 1;
  // At each pass keys[low] is at or before time and keys[high] is after it, so low + 1 is a valid
  // index on return.
  while (high - low > 1) {
    size_t middle = (low + high) / 2;
    if (keys[middle].mTime <= time) low = middle;
    else high = middle;
  }
  return low;
}

// Where time falls among a channel's keys: between key index and the next,
// at fraction; the ends hold their first and last values.
struct Bracket {
  size_t index;
  // Stays 0 at either end, which tells the samplers not to read the key at index + 1.
  float fraction;
};

template <class Key>
Bracket bracket(const Key* keys, unsigned count, double time) {
  // The two end tests give keyBefore the range it relies on; count must not be 0, which the
  // samplers check first.
  if (count == 1 || time <= keys[0].mTime) return {0, 0};
  if (time >= keys[count - 1].mTime) return {count - 1u, 0};
  size_t i = keyBefore(keys, count, time);
  double span = keys[i + 1].mTime - keys[i].mTime;
  // Keys at 10 and 20 with time 12 give 0.2. A zero span would divide by zero, so it holds the
  // earlier key instead.
  return {i, span > 0 ? float((time - keys[i].mTime) / span) : 0.0f};
}

aiVector3D sampleVector(const aiVectorKey* keys, unsigned count, double time, const aiVector3D& fallback) {
  if (count == 0) return fallback;
  Bracket at = bracket(keys, count, time);
  // Besides saving work, this return keeps the last key from being blended with one past the end
  // of the array.
  if (at.fraction == 0) return keys[at.index].mValue;
  return keys[at.index].mValue + (keys[at.index + 1].mValue - keys[at.index].mValue) * at.fraction;
}

aiQuaternion sampleRotation(const aiQuatKey* keys, unsigned count, double time, const aiQuaternion& fallback) {
  if (count == 0) return fallback;
  Bracket at = bracket(keys, count, time);
  if (at.fraction == 0) return keys[at.index].mValue;
  aiQuaternion result;
  // Spherical interpolation turns at an even rate between the keys, where a component-wise blend
  // would not.
  aiQuaternion::Interpolate(result, keys[at.index].mValue, keys[at.index + 1].mValue, at.fraction);
  return result.Normalize();
}

// The tolerance is 1e-6 for entries up to 1 and grows with larger ones, since float rounding does
// too: an entry of 250 may differ by 0.00025.
bool nearlyEqual(const Matrix& a, const Matrix& b) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > 1e-6f * std::max(1.0f, std::fabs(a.m[i]))) return false;
  return true;
}

// Picks the first animation that has node channels, or null when none has; one holding just morph
// or mesh channels is passed over with a warning.
const aiAnimation* chooseAnimation(Import& import) {
  const aiScene* source = import.source;
  const aiAnimation* chosen = nullptr;
  unsigned withChannels = 0;
  bool morphs = false;
  for (unsigned i = 0; i < source->mNumAnimations; ++i) {
    const aiAnimation* animation = source->mAnimations[i];
    if (animation->mNumMorphMeshChannels || animation->mNumMeshChannels) morphs = true;
    if (animation->mNumChannels == 0) continue;
    ++withChannels;
    if (!chosen) chosen = animation;
  }
  if (morphs) import.warn("morph-target and mesh animation are not supported; meshes keep their base shape");
  if (withChannels > 1)
    import.warn("the scene has " + std::to_string(withChannels) + " animations; only the first, \"" +
                std::string(chosen->mName.C_Str()) + "\", is packed");
  return chosen;
}

}  // namespace

// Vectors are rows, so the node's own matrix comes first and each parent's is multiplied on the
// right. The root's matrices already include the axis conversion, so the result is in the player's
// axes.
Matrix worldMatrixAt(const Import& import, uint32_t node, uint32_t tick) {
  Matrix world = identityMatrix;
  for (int32_t n = int32_t(node); n >= 0; n = import.scene.nodes[n]->parent) {
    const std::vector<Matrix>& local = import.localMatrices[n];
    // A node that holds still has one matrix, so the tick is clamped to the last one stored: tick
    // 40 reads index 0 there.
    world = multiply(world, local[std::min<size_t>(tick, local.size() - 1)]);
  }
  return world;
}

// Relies on importNodes having cut constant tracks to one matrix; a moving ancestor counts,
// because it carries the node along.
bool isAnimated(const Import& import, uint32_t node) {
  for (int32_t n = int32_t(node); n >= 0; n = import.scene.nodes[n]->parent)
    if (import.localMatrices[n].size() > 1) return true;
  return false;
}

// Sets the frame rate, frame count, node indices and local matrices that importCamerasLights reads
// through worldMatrixAt and isAnimated, so it has to run before it.
void importNodes(Import& import, const PackOptions& options) {
  const aiScene* source = import.source;
  import.fps = options.fps ? options.fps : 30;
  import.animation = chooseAnimation(import);

  double ticksPerSecond = defaultTicksPerSecond;
  std::unordered_map<std::string, const aiNodeAnim*> channels;
  if (import.animation) {
    if (import.animation->mTicksPerSecond > 0) ticksPerSecond = import.animation->mTicksPerSecond;
    for (unsigned i = 0; i < import.animation->mNumChannels; ++i)
      channels[import.animation->mChannels[i]->mNodeName.C_Str()] = import.animation->mChannels[i];
  }

  // The timeline: --frames when given, else the animation's length. A loop
  // leaves out the end pose, which is the start pose again; ping-pong shows both.
  if (options.frames) {
    import.frames = options.frames;
  } else if (import.animation) {
    double seconds = import.animation->mDuration / ticksPerSecond;
    // A duration of 50 at 25 source ticks a second is 2 seconds, or 60 ticks at 30 a second: 60
    // frames for a loop, 61 for ping-pong.
    double ticks = std::round(seconds * import.fps);
    // Converting a negative or non-finite double to uint32_t is undefined, so such a length
    // becomes 0 and ends as a single frame.
    if (!std::isfinite(ticks) || ticks < 0) ticks = 0;
    if (ticks > maxFrames) {
      import.warn("the animation lasts " + std::to_string(uint64_t(ticks)) + " ticks; only the first " +
                  std::to_string(maxFrames) + " are packed (--fps sets fewer ticks per second)");
      ticks = maxFrames - 1;
    }
    import.frames = options.playback == 1 ? std::max(1u, uint32_t(ticks)) : uint32_t(ticks) + 1;
  } else {
    import.frames = 1;
  }
  if (import.animation)
    import.progress("baking animation \"" + std::string(import.animation->mName.C_Str()) + "\": " +
                    std::to_string(import.frames) + " frames at " + std::to_string(import.fps) + " per second");

  // Depth-first, so every parent's index is below its children's.
  struct Pending {
    const aiNode* node;
    int32_t parent;
  };
  std::vector<Pending> stack = {{source->mRootNode, -1}};
  while (!stack.empty()) {
    Pending pending = stack.back();
    stack.pop_back();
    // Taken before the push, so the same index serves scene.nodes, sourceNodes and localMatrices,
    // which grow together.
    uint32_t index = uint32_t(import.scene.nodes.size());
    auto node = std::make_unique<Node>();
    node->parent = pending.parent;
    if (pending.parent >= 0) import.scene.nodes[pending.parent]->children.push_back(index);
    import.scene.nodes.push_back(std::move(node));
    import.sourceNodes.push_back(pending.node);
    import.nodeIndex[pending.node] = index;

    std::vector<Matrix> local;
    auto channel = channels.find(pending.node->mName.C_Str());
    if (channel == channels.end()) {
      local.push_back(toRowMatrix(pending.node->mTransformation));
    } else {
      const aiNodeAnim* anim = channel->second;
      aiVector3D scaling, position;
      aiQuaternion rotation;
      // The node's rest pose stands in for whichever of scaling, rotation or position the channel
      // has no keys for.
      pending.node->mTransformation.Decompose(scaling, rotation, position);
      local.reserve(import.frames);
      for (uint32_t tick = 0; tick < import.frames; ++tick) {
        // Converts an output tick to the source's time unit: tick 45 at 30 a second, with 25
        // source ticks a second, is 37.5.
        double time = double(tick) * ticksPerSecond / import.fps;
        aiVector3D s = sampleVector(anim->mScalingKeys, anim->mNumScalingKeys, time, scaling);
        aiQuaternion r = sampleRotation(anim->mRotationKeys, anim->mNumRotationKeys, time, rotation);
        aiVector3D p = sampleVector(anim->mPositionKeys, anim->mNumPositionKeys, time, position);
        local.push_back(toRowMatrix(aiMatrix4x4(s, r, p)));
      }
      // A value that never changes is stored as one key.
      if (std::all_of(local.begin(), local.end(), [&](const Matrix& m) { return nearlyEqual(m, local[0]); }))
        local.resize(1);
    }
    // Every world matrix passes through the root once, so converting the axes here alone covers
    // the whole tree.
    if (pending.parent < 0) {
      Matrix axes = toRowMatrix(import.axisConversion);
      for (Matrix& m : local) m = multiply(m, axes);
    }
    import.localMatrices.push_back(std::move(local));

    for (unsigned i = pending.node->mNumChildren; i-- > 0;)
      stack.push_back({pending.node->mChildren[i], int32_t(index)});
  }

  for (size_t i = 0; i < import.scene.nodes.size(); ++i) {
    Array<MatrixKey>& keys = import.scene.nodes[i]->transform.keys;
    const std::vector<Matrix>& local = import.localMatrices[i];
    keys.resize(local.size());
    for (size_t k = 0; k < local.size(); ++k) std::copy(local[k].m, local[k].m + 16, keys[k].matrix);
    setSpans(keys);
  }
}
