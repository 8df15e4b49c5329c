// Which of a file's animations play together and which in turn. Files hold
// two kinds: parts of one scene's motion, one per moving thing (each object
// its own, a camera's and a light's), which move different nodes and belong
// together; and clips of one skeleton (walk, run, survey), which move the
// same nodes and can only be shown one after another. Between clips the
// pose is blended over a few ticks, so a change does not snap.
#include "tools/pack/importer.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

// An hour at 30 ticks per second, as the timeline's own limit.
constexpr uint32_t maxFrames = 108000;
constexpr double defaultTicksPerSecond = 25.0;
// The blend between clips, in seconds.
constexpr double blendSeconds = 0.2;

double secondsOf(const aiAnimation* animation) {
  double rate = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : defaultTicksPerSecond;
  double seconds = animation->mDuration / rate;
  return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

bool sharesNodes(const std::vector<const aiAnimation*>& group, const aiAnimation* animation) {
  std::unordered_set<std::string> moved;
  for (const aiAnimation* other : group)
    for (unsigned i = 0; i < other->mNumChannels; ++i) moved.insert(other->mChannels[i]->mNodeName.C_Str());
  for (unsigned j = 0; j < animation->mNumChannels; ++j)
    if (moved.count(animation->mChannels[j]->mNodeName.C_Str())) return true;
  return false;
}

// Keys at one even, short spacing (seconds): a tick of the file's each.
template <class Key>
bool evenlySpaced(const Key* keys, unsigned count, double rate, unsigned& most, double& spacing) {
  most = std::max(most, count);
  if (count < 2) return true;
  double step = (keys[1].mTime - keys[0].mTime) / rate;
  if (spacing == 0) spacing = step;
  if (!(step > 0) || std::fabs(step - spacing) > 1e-3 * spacing) return false;
  for (unsigned k = 1; k < count; ++k)
    if (std::fabs((keys[k].mTime - keys[0].mTime) / rate - k * step) > 1e-3 * step) return false;
  return true;
}

// How far consecutive keys jump against the channel's whole range: near 1
// for poses that have nothing to do with each other, small for a motion.
template <class Key, class Distance>
double largestJump(const Key* keys, unsigned count, Distance distance) {
  double range = 0, jump = 0;
  for (unsigned a = 0; a < count; ++a) {
    for (unsigned b = a + 1; b < count; ++b) range = std::max(range, distance(keys[a].mValue, keys[b].mValue));
    if (a + 1 < count) jump = std::max(jump, distance(keys[a].mValue, keys[a + 1].mValue));
  }
  return range > 1e-6 ? jump / range : 0;
}

}  // namespace

TimelineRule timelineRule(const std::string& wanted) {
  if (wanted == "together") return TimelineRule::Together;
  if (wanted == "sequence") return TimelineRule::Sequence;
  return TimelineRule::Automatic;
}

std::vector<TimelineSegment> planTimeline(const std::vector<const aiAnimation*>& animations, uint32_t fps,
                                          TimelineRule rule, const std::vector<const aiAnimation*>& firstPoseOnly) {
  std::vector<TimelineSegment> timeline;
  for (const aiAnimation* animation : animations) {
    bool joins = !timeline.empty() &&
                 (rule == TimelineRule::Together ||
                  (rule == TimelineRule::Automatic && !sharesNodes(timeline.back().animations, animation)));
    if (!joins) {
      TimelineSegment segment;
      if (!timeline.empty()) segment.firstTick = timeline.back().firstTick + timeline.back().ticks;
      if (segment.firstTick >= maxFrames) break;  // beyond what is packed
      timeline.push_back(segment);
    }
    TimelineSegment& segment = timeline.back();
    segment.animations.push_back(animation);
    bool held = std::find(firstPoseOnly.begin(), firstPoseOnly.end(), animation) != firstPoseOnly.end();
    double ticks = held ? 1 : std::round(secondsOf(animation) * fps);
    segment.ticks = std::max(segment.ticks, uint32_t(std::clamp(ticks, 1.0, double(maxFrames))));
  }
  return timeline;
}

std::string describeTimelineRule(const aiScene* source) {
  std::vector<const aiAnimation*> moving;
  for (unsigned i = 0; i < source->mNumAnimations; ++i)
    if (source->mAnimations[i]->mNumChannels) moving.push_back(source->mAnimations[i]);
  if (moving.size() < 2) return "";
  std::vector<TimelineSegment> plan = planTimeline(moving, 30, TimelineRule::Automatic, {});
  if (plan.size() == 1)
    return "rule: together, over the longest one's length: they move different nodes "
           "(--animation sequence plays them one after another)\n";
  if (plan.size() == moving.size())
    return "rule: one after another, blended at each change: they move the same nodes "
           "(--animation together plays them at once)\n";
  return "rule: in " + std::to_string(plan.size()) +
         " stretches one after another, blended at each change; in each, the neighbours that move "
         "different nodes play together (--animation together or sequence overrides)\n";
}

bool isPoseSet(const aiAnimation* animation) {
  // A handful of keys a tick apart: the form a set of poses takes (an
  // exporter's "frames" of stand, sit, crouch).
  double rate = animation->mTicksPerSecond > 0 ? animation->mTicksPerSecond : defaultTicksPerSecond;
  unsigned most = 0;
  double spacing = 0;
  for (unsigned c = 0; c < animation->mNumChannels; ++c) {
    const aiNodeAnim* channel = animation->mChannels[c];
    if (!evenlySpaced(channel->mPositionKeys, channel->mNumPositionKeys, rate, most, spacing) ||
        !evenlySpaced(channel->mRotationKeys, channel->mNumRotationKeys, rate, most, spacing) ||
        !evenlySpaced(channel->mScalingKeys, channel->mNumScalingKeys, rate, most, spacing))
      return false;
  }
  if (most < 2 || most > 16 || spacing > 0.1 || secondsOf(animation) >= 1) return false;
  // ...and that do not follow on from one another: some part jumps across
  // its whole range from one key to the next.
  double jump = 0;
  for (unsigned c = 0; c < animation->mNumChannels; ++c) {
    const aiNodeAnim* channel = animation->mChannels[c];
    jump = std::max(jump, largestJump(channel->mPositionKeys, channel->mNumPositionKeys,
                                      [](const aiVector3D& a, const aiVector3D& b) { return double((a - b).Length()); }));
    jump = std::max(jump, largestJump(channel->mRotationKeys, channel->mNumRotationKeys, [](const aiQuaternion& a, const aiQuaternion& b) {
      double d = std::fabs(double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w);
      return 2 * std::acos(std::min(1.0, d));
    }));
  }
  return jump > 0.6;
}

void blendClipChanges(const Import& import, std::vector<Matrix>& local, bool loops) {
  if (import.timeline.size() < 2 || local.size() < 2) return;
  auto decompose = [](const Matrix& m, aiVector3D& s, aiQuaternion& r, aiVector3D& p) {
    aiMatrix4x4 column(m.m[0], m.m[4], m.m[8], m.m[12], m.m[1], m.m[5], m.m[9], m.m[13], m.m[2], m.m[6], m.m[10],
                       m.m[14], m.m[3], m.m[7], m.m[11], m.m[15]);
    column.Decompose(s, r, p);
  };
  std::vector<Matrix> baked = local;
  for (size_t s = 0; s < import.timeline.size(); ++s) {
    if (s == 0 && !loops) continue;
    const TimelineSegment& segment = import.timeline[s];
    uint32_t from = s == 0 ? uint32_t(baked.size() - 1) : segment.firstTick - 1;
    uint32_t blend = std::clamp(uint32_t(std::lround(blendSeconds * import.fps)), 1u, std::max(1u, segment.ticks / 2));
    aiVector3D s0, p0;
    aiQuaternion r0;
    decompose(baked[std::min<size_t>(from, baked.size() - 1)], s0, r0, p0);
    for (uint32_t k = 0; k < blend && segment.firstTick + k < baked.size(); ++k) {
      uint32_t tick = segment.firstTick + k;
      aiVector3D s1, p1;
      aiQuaternion r1, r;
      decompose(baked[tick], s1, r1, p1);
      float w = float(k + 1) / float(blend + 1);
      aiQuaternion::Interpolate(r, r0, r1, w);
      local[tick] = toRowMatrix(aiMatrix4x4(s0 + (s1 - s0) * w, r.Normalize(), p0 + (p1 - p0) * w));
    }
  }
}
