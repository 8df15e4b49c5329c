// What a saver or a bare package holds: the counts, the bytes each section
// takes in the payload, the key counts, the textures, the presentation mode
// with its data and the common saver record.
#pragma once

#include "scene/package_stream.h"
#include "tools/pack/package_writer.h"

#include <cstdint>
#include <string>
#include <vector>

struct TextureSummary {
  uint32_t width = 0, height = 0;  // 0 when the picture did not decode
  uint32_t pixelFormat = 2;
  uint8_t opaque = 1;
  uint64_t storedBytes = 0;  // the opaque byte and the PNG
};

// A camera at tick 0: where it stands, the point it looks at (its
// position plus its direction) and its vertical field of view in degrees.
struct CameraSummary {
  std::string name;
  uint64_t keys = 0;
  float eye[3] = {}, target[3] = {};
  float fieldOfView = 0;
  bool perspective = true;
};

struct PackageSummary {
  // The file around the package.
  uint64_t fileBytes = 0;
  uint64_t compressedBytes = 0;
  uint64_t playerBytes = 0;  // 0 for a bare package
  uint64_t signatureBytes = 0;  // a signed saver's certificate table and its padding

  // Payload layout: counts and sizes in section order (models, textures,
  // cameras, materials, lights, nodes).
  uint32_t counts[6] = {};
  uint64_t sectionBytes[6] = {};
  uint64_t sceneRecordBytes = 0;  // the counts, background image, both tracks, aspect ratio, statistics flag
  uint64_t presentationModeOffset = 0;
  uint64_t saverRecordBytes = 0;
  uint64_t modeDataBytes = 0;
  uint64_t payloadBytes = 0;
  bool trailingBytes = false;  // the payload goes on after the mode's data

  // Keys, summed per kind.
  uint64_t nodeTransformKeys = 0;
  uint64_t longestNodeTrack = 0;
  uint64_t cameraKeys = 0;
  uint64_t lightKeys = 0;
  uint64_t materialKeys = 0;
  uint64_t meshKeys = 0;
  uint64_t backgroundKeys = 0;
  uint64_t ambientKeys = 0;

  // Geometry.
  uint64_t subMeshes = 0;
  uint64_t vertices = 0;
  uint64_t indices = 0;
  uint64_t skinnedMeshes = 0;
  uint64_t drawableNodes = 0;

  std::vector<TextureSummary> textures;
  std::vector<CameraSummary> cameras;
  // Every drawn vertex at tick 0 in world space; empty (min above max)
  // when nothing is drawn.
  float boundsMin[3] = {1, 1, 1}, boundsMax[3] = {-1, -1, -1};

  uint32_t presentationMode = 1;
  ModeData mode;
  SaverRecord saver;
};

// Reads what follows the scene: the PresentationMode, the common saver record
// and the mode's own data, as the modes' load reads them. Throws PackageError
// for a mode other than 0, 1 or 2, or a saverName without its 0 byte.
void readPresentation(PackageStream& stream, uint32_t& presentationMode, SaverRecord& saver, ModeData& mode);

// Reads the whole package of a saver or bare file and checks it as the
// player would. Throws PackageError naming the record at fault.
PackageSummary summarisePackage(const std::string& path);

// The same from an inflated payload already open as a stream.
PackageSummary summarisePayload(PackageStream& stream);

std::string summaryTable(const std::string& path, const PackageSummary& summary);
std::string summaryJson(const std::string& path, const PackageSummary& summary);
