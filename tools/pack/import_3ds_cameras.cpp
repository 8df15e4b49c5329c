// Where the cameras of a 3DS file look. Debian's Assimp 5.2 keeps a 3DS
// camera's node (its eye) but resets the look direction to +z and drops the
// target's track and the camera's roll, so a packed 3DS camera looked
// straight up. They are read here from the file's own chunks: the editor's
// camera record (eye, target, bank angle) and the keyframer's camera and
// target nodes with their position and roll tracks.
#include "platform/console.h"
#include "tools/pack/importer.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

enum : uint16_t {
  mainChunk = 0x4D4D,
  editorChunk = 0x3D3D,
  namedObjectChunk = 0x4000,
  cameraChunk = 0x4700,
  keyframerChunk = 0xB000,
  cameraNodeChunk = 0xB003,
  targetNodeChunk = 0xB004,
  nodeHeaderChunk = 0xB010,
  positionTrackChunk = 0xB020,
  rollTrackChunk = 0xB024,
};

// A bounded little-endian reader over one chunk's body; reads past the end
// fail instead of reading on.
struct ChunkReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool has(size_t n) const { return n <= size - at; }
  template <class T>
  bool read(T& value) {
    if (!has(sizeof value)) return false;
    std::memcpy(&value, data + at, sizeof value);
    at += sizeof value;
    return true;
  }
  bool readString(std::string& text) {
    const void* end = std::memchr(data + at, 0, size - at);
    if (!end) return false;
    text.assign(reinterpret_cast<const char*>(data + at), static_cast<const uint8_t*>(end) - (data + at));
    at += text.size() + 1;
    return true;
  }
};

// Calls visit(id, body) for each chunk in [data, data + size).
template <class Visit>
void forEachChunk(const uint8_t* data, size_t size, Visit visit) {
  size_t at = 0;
  while (size - at >= 6) {
    uint16_t id;
    uint32_t length;
    std::memcpy(&id, data + at, 2);
    std::memcpy(&length, data + at + 2, 4);
    if (length < 6 || length > size - at) return;  // damaged: stop, keep what was read
    visit(id, ChunkReader{data + at + 6, length - 6});
    at += length;
  }
}

// A keyframer track: flags, eight unused bytes, the key count, then per key
// its frame, spline flags with one float per set flag, and the value.
template <class Value>
std::vector<ThreeDsKey<Value>> readTrack(ChunkReader track) {
  std::vector<ThreeDsKey<Value>> keys;
  uint16_t flags;
  uint32_t count;
  if (!track.read(flags) || !track.has(8)) return keys;
  track.at += 8;
  if (!track.read(count)) return keys;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t frame;
    uint16_t spline;
    if (!track.read(frame) || !track.read(spline)) break;
    for (int bit = 0; bit < 16; ++bit)
      if (spline & (1 << bit)) track.at += track.has(4) ? 4 : 0;
    ThreeDsKey<Value> key{double(frame), {}};
    if (!track.read(key.value)) break;
    keys.push_back(key);
  }
  return keys;
}

void readEditorCamera(ChunkReader object, std::map<std::string, ThreeDsCamera>& cameras) {
  std::string name;
  if (!object.readString(name)) return;
  forEachChunk(object.data + object.at, object.size - object.at, [&](uint16_t id, ChunkReader body) {
    float values[8];
    if (id != cameraChunk || !body.read(values)) return;
    ThreeDsCamera& camera = cameras[name];
    camera.target = {values[3], values[4], values[5]};
    camera.bank = values[6];
  });
}

void readKeyframerNode(uint16_t kind, ChunkReader node, std::map<std::string, ThreeDsCamera>& cameras) {
  std::string name;
  std::vector<ThreeDsKey<std::array<float, 3>>> positions;
  std::vector<ThreeDsKey<float>> rolls;
  forEachChunk(node.data, node.size, [&](uint16_t id, ChunkReader body) {
    if (id == nodeHeaderChunk) body.readString(name);
    else if (id == positionTrackChunk) positions = readTrack<std::array<float, 3>>(body);
    else if (id == rollTrackChunk) rolls = readTrack<float>(body);
  });
  auto camera = cameras.find(name);
  if (camera == cameras.end()) return;
  if (kind == targetNodeChunk) camera->second.targetKeys = positions;
  else camera->second.rollKeys = rolls;
}

// The keys' value at frame: held before the first and after the last key,
// linear in between (the file's splines are not followed).
template <class Value, class Mix>
Value valueAt(const std::vector<ThreeDsKey<Value>>& keys, double frame, Mix mix) {
  if (frame <= keys.front().frame) return keys.front().value;
  for (size_t k = 1; k < keys.size(); ++k)
    if (frame <= keys[k].frame) {
      double span = keys[k].frame - keys[k - 1].frame;
      float t = span > 0 ? float((frame - keys[k - 1].frame) / span) : 1.0f;
      return mix(keys[k - 1].value, keys[k].value, t);
    }
  return keys.back().value;
}

}  // namespace

std::map<std::string, ThreeDsCamera> readThreeDsCameras(const std::string& path) {
  std::map<std::string, ThreeDsCamera> cameras;
  std::ifstream file(pathOf(path), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  forEachChunk(bytes.data(), bytes.size(), [&](uint16_t id, ChunkReader main) {
    if (id != mainChunk) return;
    // The editor's records name the cameras; the keyframer follows them.
    forEachChunk(main.data, main.size, [&](uint16_t section, ChunkReader body) {
      if (section != editorChunk) return;
      forEachChunk(body.data, body.size, [&](uint16_t object, ChunkReader record) {
        if (object == namedObjectChunk) readEditorCamera(record, cameras);
      });
    });
    forEachChunk(main.data, main.size, [&](uint16_t section, ChunkReader body) {
      if (section != keyframerChunk) return;
      forEachChunk(body.data, body.size, [&](uint16_t node, ChunkReader record) {
        if (node == cameraNodeChunk || node == targetNodeChunk) readKeyframerNode(node, record, cameras);
      });
    });
  });
  return cameras;
}

Vector3 ThreeDsCamera::targetAt(double frame) const {
  if (targetKeys.empty()) return target;
  auto mix = [](const std::array<float, 3>& a, const std::array<float, 3>& b, float t) {
    return std::array<float, 3>{a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
  };
  std::array<float, 3> p = valueAt(targetKeys, frame, mix);
  return {p[0], p[1], p[2]};
}

float ThreeDsCamera::rollAt(double frame) const {
  if (rollKeys.empty()) return bank;
  return valueAt(rollKeys, frame, [](float a, float b, float t) { return a + (b - a) * t; });
}
