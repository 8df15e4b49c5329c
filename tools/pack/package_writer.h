// The package writer: the exact inverse of every loader, plus the records
// after the scene sections. Tests build their fixtures with it and the
// authoring tool writes savers with it.
#pragma once

#include "scene/scene.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

struct ByteWriter {
  std::vector<uint8_t> bytes;
  // When set, the bytes are handed to it each time they pass sinkBlock, and
  // bytes starts again empty: a large payload is then never whole in memory.
  std::function<void(const std::vector<uint8_t>&)> sink;
  static constexpr size_t sinkBlock = 1 << 20;

  void raw(const void* data, size_t size);
  template <class T>
  void value(const T& v) {
    raw(&v, sizeof v);
  }
  void string(const std::string& s);  // the bytes, then a 0 byte

  template <class Key>
  void track(const Track<Key>& track) {
    value(uint32_t(track.keys.size()));
    raw(track.keys.data(), track.keys.size() * sizeof(Key));
  }
};

// One record per loader, byte for byte what it reads.
void writeModel(ByteWriter& out, const Model& model);
void writeMesh(ByteWriter& out, const Mesh& mesh);
// png: the complete PNG file to store; empty means encode the texture's pixels.
void writeTexture(ByteWriter& out, const Texture& texture, const std::vector<uint8_t>& png = {});
void writeCamera(ByteWriter& out, const Camera& camera);
void writeMaterial(ByteWriter& out, const Material& material);
void writeLight(ByteWriter& out, const Light& light);
void writeNode(ByteWriter& out, const Node& node);

// Payload items 1 to 12. pngs[i], where present and not empty, is stored for
// texture i in place of an encoding of its pixels.
void writeScene(ByteWriter& out, const Scene& scene, const std::vector<std::vector<uint8_t>>& pngs = {});

// The common record that follows the PresentationMode.
struct SaverRecord {
  uint8_t reserved[2] = {0, 0};
  uint32_t framesPerSecond = 30;
  uint32_t frameCount = 1;
  uint32_t playbackStyle = 0;  // 0 ping-pong, 1 loop, 2 first frame
  uint8_t loggingEnabled = 0;
  std::string saverName = "MyScreenSaver";
};
void writeSaverRecord(ByteWriter& out, const SaverRecord& record);

// The presentation modes' own data, in the order their load reads it.
struct SceneModeData {
  uint32_t camera = 0;
};
struct DynamicsModeData {
  float objects = 0.5f;
  float speed = 0.5f;
  float size = 0.0f;
  uint32_t type = 1;  // 0 Bouncing, 1 Tumbling
};
struct LogoModeData {
  float rotation = 0.5f;
  float speed = 0.5f;
  float size = 0.5f;
};
using ModeData = std::variant<DynamicsModeData, SceneModeData, LogoModeData>;  // index = PresentationMode

struct PackageContents {
  const Scene* scene = nullptr;
  std::vector<std::vector<uint8_t>> pngs;
  SaverRecord saver;
  ModeData mode = SceneModeData{};
};

// A model of one mesh key, from tick 0 to endTime (by default the end of
// time), that takes the mesh's bounds: the packer, the demo, synth and the
// tests' small scenes build their models so.
std::unique_ptr<Model> modelOfMesh(std::unique_ptr<Mesh> mesh, uint32_t endTime = 0xFFFFFFFF);

// The inflated payload: scene, PresentationMode, common record, mode data.
std::vector<uint8_t> writePayload(const PackageContents& contents);
// A ContentPackage: the zlib stream of payload and its 4-byte trailer.
std::vector<uint8_t> compressPackage(const std::vector<uint8_t>& payload, int level = 9);
// The size of writePayload(contents), counted without keeping the bytes.
uint64_t writtenSize(const PackageContents& contents);
// The same package as compressPackage(writePayload(contents), level), the
// payload compressed as it is written and handed to sink in pieces (the
// zlib stream, then its trailer), so that neither is ever whole in memory.
// progress, when set, is told the payload bytes done so far. Returns the
// package's size.
using ByteSink = std::function<void(const uint8_t* data, size_t size)>;
uint64_t streamPackage(const PackageContents& contents, int level, const ByteSink& sink,
                       const std::function<void(uint64_t)>& progress = {});
std::vector<uint8_t> writeCompressedPackage(const PackageContents& contents, int level = 9,
                                            const std::function<void(uint64_t)>& progress = {});
// Writes player's bytes followed by package to output and makes it
// executable. Throws std::runtime_error naming the file on failure.
void writeSaver(const std::string& playerPath, const std::vector<uint8_t>& package, const std::string& outputPath);
void writeSaver(const std::vector<uint8_t>& player, const std::vector<uint8_t>& package, const std::string& outputPath);

// The player a saver is built on, read and checked: a file that is not our
// player (it lacks the mark the player's entry carries) is refused, and a
// saver given as the player loses the package(s) appended to it, so that the
// new saver carries only its own. Throws std::runtime_error naming the file.
std::vector<uint8_t> readPlayer(const std::string& path);
// bytes without the ContentPackage appended to them, if one is.
bool stripAppendedPackage(std::vector<uint8_t>& bytes);
// Takes the certificate table off a signed Windows executable, and with it
// the package before it (and the zeros signing padded it with), and clears
// the PE header's pointer to the table; false, unchanged, for a file that is
// not signed.
bool stripCertificateTable(std::vector<uint8_t>& bytes);

// 8-bit PNG of the given pixels (pixelFormat 0 grey, 1 RGBA, 2 RGB).
std::vector<uint8_t> encodePng(uint32_t width, uint32_t height, uint32_t pixelFormat, const uint8_t* pixels);
