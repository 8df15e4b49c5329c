// The node tree and its animation, baked into one matrix key per tick. The
// player does not interpolate, so every tick carries the pose the source's
// keys give at that moment.
#include "render/math.h"
#include "tools/pack/importer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace {

// Assimp leaves mTicksPerSecond 0 when the file does not say.
constexpr double defaultTicksPerSecond = 25.0;
// An hour at 30 ticks per second; every moving node holds one key per tick.
constexpr uint32_t maxFrames = 108000;

template <class Key>
size_t keyBefore(const Key* keys, unsigned count, double time) {
  // The last key whose time is not after time; callers clamp the ends.
  size_t low = 0, high = count - 1;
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
  float fraction;
};

template <class Key>
Bracket bracket(const Key* keys, unsigned count, double time) {
  if (count == 1 || time <= keys[0].mTime) return {0, 0};
  if (time >= keys[count - 1].mTime) return {count - 1u, 0};
  size_t i = keyBefore(keys, count, time);
  double span = keys[i + 1].mTime - keys[i].mTime;
  return {i, span > 0 ? float((time - keys[i].mTime) / span) : 0.0f};
}

// A stepped channel holds each key's value until the next key: the bracket's
// fraction is dropped.
aiVector3D sampleVector(const aiVectorKey* keys, unsigned count, double time, const aiVector3D& fallback, bool step) {
  if (count == 0) return fallback;
  Bracket at = bracket(keys, count, time);
  if (at.fraction == 0 || step) return keys[at.index].mValue;
  return keys[at.index].mValue + (keys[at.index + 1].mValue - keys[at.index].mValue) * at.fraction;
}

aiQuaternion sampleRotation(const aiQuatKey* keys, unsigned count, double time, const aiQuaternion& fallback, bool step) {
  if (count == 0) return fallback;
  Bracket at = bracket(keys, count, time);
  if (at.fraction == 0 || step) return keys[at.index].mValue;
  aiQuaternion result;
  aiQuaternion::Interpolate(result, keys[at.index].mValue, keys[at.index + 1].mValue, at.fraction);
  return result.Normalize();
}

bool nearlyEqual(const Matrix& a, const Matrix& b) {
  for (int i = 0; i < 16; ++i)
    if (std::fabs(a.m[i] - b.m[i]) > 1e-6f * std::max(1.0f, std::fabs(a.m[i]))) return false;
  return true;
}

double ticksPerSecondOf(const aiAnimation* animation) {
  return animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : defaultTicksPerSecond;
}

double secondsOf(const aiAnimation* animation) {
  double seconds = animation->mDuration / ticksPerSecondOf(animation);
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

bool named(const aiAnimation* animation) { return animation->mName.length > 0; }

// The animations --animation asks for, in the file's order: every one that
// moves nodes for "all", else the one of that name, else of that index.
std::vector<const aiAnimation*> chosenAnimations(Import& import, const std::string& wanted) {
  const aiScene* source = import.source;
  std::vector<const aiAnimation*> chosen;
  bool morphs = false;
  for (unsigned i = 0; i < source->mNumAnimations; ++i) {
    const aiAnimation* animation = source->mAnimations[i];
    if (animation->mNumMorphMeshChannels || animation->mNumMeshChannels) morphs = true;
    if (wanted.empty() || wanted == "all" || wanted == "together" || wanted == "sequence") {
      if (animation->mNumChannels) chosen.push_back(animation);
    } else if (wanted == animation->mName.C_Str()) {
      chosen = {animation};
      break;
    }
  }
  if (morphs) import.warn("morph-target and mesh animation are not supported; meshes keep their base shape");
  if (!wanted.empty() && wanted != "all" && wanted != "together" && wanted != "sequence" && chosen.empty()) {
    bool number = wanted.find_first_not_of("0123456789") == std::string::npos && wanted.size() < 10;
    if (number && std::stoul(wanted) < source->mNumAnimations) chosen = {source->mAnimations[std::stoul(wanted)]};
    if (chosen.empty())
      throw ImportError(import.path + ": --animation " + wanted + ": no animation of that name or number; " +
                        (source->mNumAnimations ? "the scene has:\n" + describeAnimations(source) : "the scene has none"));
  }
  if (chosen.size() == 1 && chosen[0]->mNumChannels == 0)
    throw ImportError(import.path + ": --animation " + wanted + " moves no nodes (only morph targets or meshes), " +
                      "which the player cannot show");
  return chosen;
}

}  // namespace

std::string describeAnimations(const aiScene* source) {
  std::string text;
  for (unsigned i = 0; i < source->mNumAnimations; ++i) {
    const aiAnimation* animation = source->mAnimations[i];
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f s", secondsOf(animation));
    text += "  " + std::to_string(i) + "  " + (named(animation) ? "\"" + std::string(animation->mName.C_Str()) + "\"" : "(no name)") +
            ", " + seconds + ", moves " + std::to_string(animation->mNumChannels) + " nodes";
    if (animation->mNumMorphMeshChannels || animation->mNumMeshChannels) text += " (and morphs meshes, which pack leaves out)";
    text += "\n";
  }
  return text;
}

Matrix worldMatrixAt(const Import& import, uint32_t node, uint32_t tick) {
  Matrix world = identityMatrix;
  for (int32_t n = int32_t(node); n >= 0; n = import.scene.nodes[n]->parent) {
    const std::vector<Matrix>& local = import.localMatrices[n];
    world = multiply(world, local[std::min<size_t>(tick, local.size() - 1)]);
  }
  return world;
}

bool isAnimated(const Import& import, uint32_t node) {
  for (int32_t n = int32_t(node); n >= 0; n = import.scene.nodes[n]->parent)
    if (import.localMatrices[n].size() > 1) return true;
  return false;
}

void importNodes(Import& import, const PackOptions& options) {
  const aiScene* source = import.source;
  import.fps = options.fps ? options.fps : 30;
  std::vector<const aiAnimation*> animations = chosenAnimations(import, options.animation);
  // A set of poses held a tick each would flicker through them; unless
  // --animation names it, the saver holds its first.
  TimelineRule rule = timelineRule(options.animation);
  bool picked = !(options.animation.empty() || options.animation == "all" || rule != TimelineRule::Automatic);
  if (!picked)
    for (const aiAnimation* animation : animations)
      if (isPoseSet(animation)) {
        import.firstPoseOnly.push_back(animation);
        std::string name = animation->mName.length ? "\"" + std::string(animation->mName.C_Str()) + "\"" : "without a name";
        import.warn("animation " + name + " is a set of poses held a tick each, not a motion; the saver shows its first pose "
                    "(--animation " + (animation->mName.length ? std::string(animation->mName.C_Str()) : "N") +
                    " plays them in turn)");
      }
  import.timeline = planTimeline(animations, import.fps, rule, import.firstPoseOnly);
  import.animation = animations.empty() ? nullptr : animations[0];
  std::unordered_map<const aiNodeAnim*, uint8_t> stepped = steppedChannels(import);

  // What moves each node in each stretch of the timeline; a node that no
  // animation of a stretch moves stands in its rest pose there.
  struct Drive {
    const aiNodeAnim* channel = nullptr;
    double ticksPerSecond = defaultTicksPerSecond;
    uint8_t steps = 0;
    bool held = false;  // shows its first pose throughout
  };
  std::unordered_map<std::string, std::vector<Drive>> drives;
  for (size_t segment = 0; segment < import.timeline.size(); ++segment)
    for (const aiAnimation* animation : import.timeline[segment].animations)
      for (unsigned i = 0; i < animation->mNumChannels; ++i) {
        const aiNodeAnim* channel = animation->mChannels[i];
        std::vector<Drive>& list = drives[channel->mNodeName.C_Str()];
        list.resize(import.timeline.size());
        if (list[segment].channel) continue;  // the first animation that moves the node wins
        auto steps = stepped.find(channel);
        bool held = std::find(import.firstPoseOnly.begin(), import.firstPoseOnly.end(), animation) != import.firstPoseOnly.end();
        list[segment] = {channel, ticksPerSecondOf(animation), uint8_t(steps == stepped.end() ? 0 : steps->second), held};
      }

  // The timeline: --frames when given, else the stretches end to end. Each
  // stretch leaves out its end pose, which for a cycle is its start pose
  // again; ping-pong and a single frame add the last stretch's end pose.
  if (options.frames) {
    import.frames = options.frames;
  } else if (import.timeline.empty()) {
    import.frames = 1;
  } else {
    uint64_t ticks = uint64_t(import.timeline.back().firstTick) + import.timeline.back().ticks + (options.playback == 1 ? 0 : 1);
    if (ticks > maxFrames) {
      import.warn("the animations last " + std::to_string(ticks) + " ticks; only the first " + std::to_string(maxFrames) +
                  " are packed (--fps sets fewer ticks per second, --animation picks one animation)");
      ticks = maxFrames;
    }
    import.frames = uint32_t(ticks);
  }
  if (animations.size() == 1)
    import.progress("baking animation \"" + std::string(animations[0]->mName.C_Str()) + "\": " +
                    std::to_string(import.frames) + " frames at " + std::to_string(import.fps) + " per second");
  else if (animations.size() > 1)
    import.progress("baking " + std::to_string(animations.size()) + " animations " +
                    (import.timeline.size() == 1 ? std::string("together")
                                                 : "in " + std::to_string(import.timeline.size()) +
                                                       " stretches one after another, blended at each change") +
                    ": " + std::to_string(import.frames) + " frames at " + std::to_string(import.fps) + " per second");

  // Depth-first, so every parent's index is below its children's.
  struct Pending {
    const aiNode* node;
    int32_t parent;
  };
  std::vector<Pending> stack = {{source->mRootNode, -1}};
  StageProgress progress = startStage(import, ImportStage::Baking);
  size_t baked = 0;
  while (!stack.empty()) {
    Pending pending = stack.back();
    stack.pop_back();
    uint32_t index = uint32_t(import.scene.nodes.size());
    auto node = std::make_unique<Node>();
    node->parent = pending.parent;
    if (pending.parent >= 0) import.scene.nodes[pending.parent]->children.push_back(index);
    import.scene.nodes.push_back(std::move(node));
    import.sourceNodes.push_back(pending.node);
    import.nodeIndex[pending.node] = index;

    std::vector<Matrix> local;
    const Matrix rest = toRowMatrix(pending.node->mTransformation);
    auto driven = drives.find(pending.node->mName.C_Str());
    if (driven == drives.end()) {
      local.push_back(rest);
    } else {
      showProgress(progress, std::min(baked++, drives.size()), drives.size(), "animated nodes");
      aiVector3D scaling, position;
      aiQuaternion rotation;
      pending.node->mTransformation.Decompose(scaling, rotation, position);
      local.reserve(import.frames);
      size_t segment = 0;
      for (uint32_t tick = 0; tick < import.frames; ++tick) {
        while (segment + 1 < import.timeline.size() && tick >= import.timeline[segment + 1].firstTick) ++segment;
        const Drive& drive = driven->second[segment];
        const aiNodeAnim* anim = drive.channel;
        if (!anim) {
          local.push_back(rest);
          continue;
        }
        double time = drive.held ? 0 : double(tick - import.timeline[segment].firstTick) * drive.ticksPerSecond / import.fps;
        aiVector3D s = sampleVector(anim->mScalingKeys, anim->mNumScalingKeys, time, scaling, drive.steps & stepScaling);
        aiQuaternion r = sampleRotation(anim->mRotationKeys, anim->mNumRotationKeys, time, rotation, drive.steps & stepRotation);
        aiVector3D p = sampleVector(anim->mPositionKeys, anim->mNumPositionKeys, time, position, drive.steps & stepPosition);
        local.push_back(toRowMatrix(aiMatrix4x4(s, r, p)));
      }
      blendClipChanges(import, local, options.playback == 1);
      // A value that never changes is stored as one key.
      if (std::all_of(local.begin(), local.end(), [&](const Matrix& m) { return nearlyEqual(m, local[0]); }))
        local.resize(1);
    }
    if (pending.parent < 0) {
      Matrix axes = toRowMatrix(import.axisConversion);
      for (Matrix& m : local) m = multiply(m, axes);
    }
    import.localMatrices.push_back(std::move(local));

    for (unsigned i = pending.node->mNumChildren; i-- > 0;)
      stack.push_back({pending.node->mChildren[i], int32_t(index)});
  }
  endStage(progress);

  for (size_t i = 0; i < import.scene.nodes.size(); ++i) {
    Array<MatrixKey>& keys = import.scene.nodes[i]->transform.keys;
    const std::vector<Matrix>& local = import.localMatrices[i];
    keys.resize(local.size());
    for (size_t k = 0; k < local.size(); ++k) std::copy(local[k].m, local[k].m + 16, keys[k].matrix);
    setSpans(keys);
  }
}
