// Track: the shape of every animated value. A list of keys, each holding one
// value over an inclusive span of scene ticks, and a cursor on the key found
// last. There is no interpolation.
#pragma once

#include "scene/array.h"
#include "scene/package_stream.h"

#include <cstdint>
#include <memory>

struct ScalarKey {
  uint32_t startTime, endTime;
  float value;
};
struct VectorKey {
  uint32_t startTime, endTime;
  float value[3];
};
// Red, green, blue, alpha; for a light position x, y, z, w.
struct ColourKey {
  uint32_t startTime, endTime;
  float value[4];
};
// Row-vector convention: translation in elements 12, 13, 14.
struct MatrixKey {
  uint32_t startTime, endTime;
  float matrix[16];
};
struct CameraKey {
  uint32_t startTime, endTime;
  float direction[3];  // the look-at point is position + direction
  float position[3];
  float up[3];
  float fieldOfView;  // vertical, degrees
  uint32_t perspective;  // drawing tests the low byte only
  float nearClip;
  float farClip;
  float zoom;
};
static_assert(sizeof(ScalarKey) == 12 && sizeof(VectorKey) == 20 && sizeof(ColourKey) == 24 &&
              sizeof(MatrixKey) == 72 && sizeof(CameraKey) == 64);

struct Mesh;
struct MeshKey {
  uint32_t startTime, endTime;
  std::unique_ptr<Mesh> mesh;
};

template <class Key>
struct Track {
  const Key* cursor = nullptr;
  Array<Key> keys;
  // Whether every span holds a time and each ends before the next begins, so
  // that at most one key holds any time; worked out by find whenever the
  // cursor is empty (after loading, or after changing the keys).
  bool ordered = false;

  // The key whose span holds time, else the last key; null for no keys.
  // Tries the cursor's key first, so a time it still holds costs one test.
  const Key* find(uint32_t time);

  // Stored form: uint32 count, then count keys read with one read.
  void load(PackageStream& stream, const char* what);
};

// Throws PackageError unless count elements of elementSize bytes could still
// come from the stream; what names the record for the message.
// Counts them against the package's memory.
void checkCount(PackageStream& stream, uint64_t count, uint64_t elementSize, const char* what);

// Counts bytes against the memory the package may take, or throws
// PackageError naming what for them.
void takePackageMemory(PackageStream& stream, uint64_t bytes, const std::string& what);

template <class Key>
void Track<Key>::load(PackageStream& stream, const char* what) {
  uint32_t count = readValue<uint32_t>(stream);
  checkCount(stream, count, sizeof(Key), what);
  keys.resize(count);
  if (count) stream.read(keys.data(), uint32_t(count * sizeof(Key)));
  cursor = nullptr;
}

template <class Key>
const Key* Track<Key>::find(uint32_t time) {
  auto holds = [time](const Key& key) { return key.startTime <= time && time <= key.endTime; };
  if (cursor && holds(*cursor)) return cursor;
  if (keys.empty()) return nullptr;
  if (!cursor) {
    ordered = true;
    for (size_t i = 0; i < keys.size() && ordered; ++i)
      ordered = keys[i].startTime <= keys[i].endTime && (i == 0 || keys[i - 1].endTime < keys[i].startTime);
  }
  if (ordered) {
    // The only key that can hold time is the first one ending at or after
    // it: the next key when time moves on by a tick, else a binary search.
    // Either way this is the key the scan below would find.
    const Key* next = cursor ? cursor + 1 : keys.data();
    if (next < keys.data() + keys.size() && holds(*next)) return cursor = next;
    size_t low = 0, high = keys.size();
    while (low < high) {
      size_t middle = (low + high) / 2;
      if (keys[middle].endTime < time)
        low = middle + 1;
      else
        high = middle;
    }
    return cursor = low < keys.size() && holds(keys[low]) ? &keys[low] : &keys.back();
  }
  // Spans are not assumed sorted or disjoint: the first key that holds time
  // wins, and a time no key holds (a gap, before or after) takes the last key.
  for (const Key& key : keys)
    if (holds(key)) return cursor = &key;
  return cursor = &keys.back();
}
