// inspect reads a package the way the player does, through the player's own
// loader, but through a stream that counts bytes, so that it can tell how
// much of the payload each section and object takes.
#include "tools/inspect.h"

#include "render/math.h"
#include "scene/scene.h"
#include "tools/command_line.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace {

// Forwards to another stream and counts what passes through.
class CountingStream : public PackageStream {
public:
  // The body reads remainingBound from the parameter, which shadows the member, but both name the
  // same stream. The field is copied because callers read it from the object they were given, here
  // this wrapper.
  explicit CountingStream(PackageStream& inner) : inner(inner) { remainingBound = inner.remainingBound; }

  // The bound is copied again after each read, or the loader would see the value from construction
  // time. If the inner read throws, position keeps its old value.
  uint32_t read(void* buffer, uint32_t length) override {
    uint32_t delivered = inner.read(buffer, length);
    position += length;
    remainingBound = inner.remainingBound;
    return delivered;
  }

  // Not owned: the wrapped stream must outlive this object.
  PackageStream& inner;
  // Counted from the construction of this wrapper, so the wrapper has to be put on a stream at the
  // start of the payload for offsets to be payload offsets.
  uint64_t position = 0;
};

// The order is that of counts and sectionBytes, and the section number 1 tested in
// loadSceneCounted means "textures" here. The names are also the JSON member names, so a change
// here changes that output.
constexpr const char* sectionNames[6] = {"models", "textures", "cameras", "materials", "lights", "nodes"};
// Does not include the terminating 0 byte.
constexpr size_t maximumSaverNameLength = 4096;

// The player's own loading path (PNGs walked chunk by chunk and decoded on
// its helper thread, the same count and cross-reference checks), so that
// inspect accepts, refuses and reads exactly what the player does. The
// counting stream's position after each object tells what it takes.
void loadSceneCounted(CountingStream& stream, PackageSummary& summary) {
  // The section counts come before the first object, so the first object is measured from behind
  // them and not from 0.
  constexpr uint64_t countsBytes = sizeof summary.counts;
  uint64_t objectStart = countsBytes;
  // Runs after each object. If one object ended at position 1,000 and the next ends at 1,450, the
  // second one's section is charged 450 bytes.
  loadScene(stream, [&](int section, size_t index) {
    uint64_t bytes = stream.position - objectStart;
    summary.sectionBytes[section] += bytes;
    if (section == 1) {
      // Grows the list by one texture at a time. This relies on indices arriving in ascending
      // order: a lower index coming later would cut off entries already filled.
      summary.textures.resize(index + 1);
      summary.textures[index].storedBytes = bytes;
    }
    objectStart = stream.position;
  });
  summary.counts[0] = uint32_t(scene.models.size());
  summary.counts[1] = uint32_t(scene.textures.size());
  summary.counts[2] = uint32_t(scene.cameras.size());
  summary.counts[3] = uint32_t(scene.materials.size());
  summary.counts[4] = uint32_t(scene.lights.size());
  summary.counts[5] = uint32_t(scene.nodes.size());
  // What was read after the last object, plus the counts at the front. With this, the section
  // bytes and the scene records together equal the stream position at the end of the scene, even
  // when the scene has no objects.
  summary.sceneRecordBytes = countsBytes + (stream.position - objectStart);
  for (size_t index = 0; index < scene.textures.size(); ++index) {
    const Texture& texture = *scene.textures[index];
    TextureSummary& t = summary.textures[index];
    t.opaque = texture.opaque;
    // An undecoded texture keeps the summary's initial width, height and format; both writers take
    // a width of 0 as the sign of it. Its opaque flag and stored size are still reported.
    if (texture.decodeFailed) continue;
    t.width = texture.width, t.height = texture.height, t.pixelFormat = texture.pixelFormat;
  }
}

// Adds to the totals in the summary, so it is meant to run once on a fresh summary, after the
// scene is loaded.
void countKeys(const Scene& loaded, PackageSummary& summary) {
  for (const auto& node : loaded.nodes) {
    summary.nodeTransformKeys += node->transform.keys.size();
    summary.longestNodeTrack = std::max<uint64_t>(summary.longestNodeTrack, node->transform.keys.size());
    // A model index of -1 means that the node draws nothing.
    if (node->model != -1) ++summary.drawableNodes;
  }
  for (const auto& camera : loaded.cameras) {
    summary.cameraKeys += camera->keys.keys.size();
    CameraSummary c{camera->name, camera->keys.keys.size()};
    // A camera without keys is still listed, with the initial values of CameraSummary for its
    // view.
    if (!camera->keys.keys.empty()) {
      const CameraKey& key = camera->keys.keys[0];
      // The key's direction is an offset from the eye, not a point: position (0, 2, 10) with
      // direction (0, 0, -1) gives the target (0, 2, 9).
      for (int i = 0; i < 3; ++i) c.eye[i] = key.position[i], c.target[i] = key.position[i] + key.direction[i];
      c.fieldOfView = key.fieldOfView;
      // The low byte alone decides: 0x100 counts as not perspective, 0x101 as perspective.
      c.perspective = (key.perspective & 0xff) != 0;
    }
    summary.cameras.push_back(c);
  }
  // A light has nine separate tracks, so one with a single key in each adds 9. A new track in the
  // light type has to be added to this sum by hand.
  for (const auto& light : loaded.lights)
    summary.lightKeys += light->quadraticAttenuation.keys.size() + light->constantAttenuation.keys.size() +
                         light->linearAttenuation.keys.size() + light->spotDirection.keys.size() +
                         light->spotExponent.keys.size() + light->spotCutoff.keys.size() +
                         light->position.keys.size() + light->specular.keys.size() + light->diffuse.keys.size();
  for (const auto& material : loaded.materials) {
    for (const auto& track : material->mapMatrices) summary.materialKeys += track.keys.size();
    summary.materialKeys += material->emission.keys.size() + material->specular.keys.size() +
                            material->diffuse.keys.size() + material->ambient.keys.size() +
                            material->shininess.keys.size() + material->reservedScalar.keys.size();
  }
  // Geometry is counted per mesh key, not per model: a model with three mesh keys adds the
  // sub-meshes, vertices and indices of all three. Nodes play no part, so a model drawn by two
  // nodes is counted once.
  for (const auto& model : loaded.models)
    for (const MeshKey& key : model->meshes.keys) {
      ++summary.meshKeys;
      summary.skinnedMeshes += key.mesh->skinned ? 1 : 0;
      for (const SubMesh& sub : key.mesh->subMeshes) {
        ++summary.subMeshes;
        summary.vertices += sub.vertices.size();
        summary.indices += sub.indices.size();
      }
    }
  summary.backgroundKeys = loaded.background.keys.size();
  summary.ambientKeys = loaded.ambient.keys.size();
}

// The bounds of what is drawn at tick 0: every node's first transform key
// (which starts at tick 0) up to the root, applied to its first mesh key.
void boundsAtTickZero(const Scene& loaded, PackageSummary& summary) {
  // Both vectors get their full size here and are not resized later, because worldOf hands out
  // references into world while it recurses.
  std::vector<Matrix> world(loaded.nodes.size());
  std::vector<uint8_t> done(loaded.nodes.size(), 0);
  // Returns the node's matrix up to the root and stores it, so that nodes sharing a parent compute
  // that parent once. The lambda takes itself as its first argument because a lambda cannot call
  // itself by name.
  auto worldOf = [&](auto& self, size_t n, int depth) -> const Matrix& {
    if (done[n]) return world[n];
    const Node& node = *loaded.nodes[n];
    Matrix local = identityMatrix;
    // A node without transform keys keeps the identity and so takes its parent's place unchanged.
    if (!node.transform.keys.empty()) std::copy_n(node.transform.keys[0].matrix, 16, local.m);
    // A parent index outside the node list ends the chain as a root does. The depth limit is what
    // ends a cycle of parents: done is set after the parent has been resolved, so the stored
    // results cannot stop such a recursion.
    bool hasParent = node.parent >= 0 && size_t(node.parent) < loaded.nodes.size() && depth < 10000;
    // The node's own matrix goes first and the parent's second; matrix multiplication does not
    // commute, so the order has to stay.
    world[n] = hasParent ? multiply(local, self(self, size_t(node.parent), depth + 1)) : local;
    done[n] = 1;
    return world[n];
  };
  Bounds bounds;
  for (size_t n = 0; n < loaded.nodes.size(); ++n) {
    const Node& node = *loaded.nodes[n];
    // The index checks must come before the lookup in models, which they guard. Nodes without a
    // model, or whose model has no mesh keys, add nothing to the bounds.
    if (node.model < 0 || size_t(node.model) >= loaded.models.size() || loaded.models[node.model]->meshes.keys.empty())
      continue;
    const Matrix& m = worldOf(worldOf, n, 0);
    for (const SubMesh& sub : loaded.models[node.model]->meshes.keys[0].mesh->subMeshes)
      for (const Vertex& vertex : sub.vertices) grow(bounds, transformPoint(toVector(vertex.position), m));
  }
  // A minimum above the maximum means that no vertex was added. The summary then keeps its initial
  // bounds, and both writers make this same comparison to see whether there are any.
  if (bounds.min[0] <= bounds.max[0])
    for (int i = 0; i < 3; ++i) summary.boundsMin[i] = bounds.min[i], summary.boundsMax[i] = bounds.max[i];
}

// Must follow loadSceneCounted on the same stream, since the position at entry is recorded as the
// offset of the presentation mode.
void loadModeData(CountingStream& stream, PackageSummary& summary) {
  summary.presentationModeOffset = stream.position;
  readPresentation(stream, summary.presentationMode, summary.saver, summary.mode);
  // Four, one and three 4-byte values, as readPresentation reads them for each mode. The two must
  // change together, or the saver record's size below comes out wrong.
  summary.modeDataBytes = summary.presentationMode == 0 ? 16 : summary.presentationMode == 1 ? 4 : 12;
  summary.payloadBytes = stream.position;
  // The saver record varies with its name, so its size is what remains after the 4-byte mode and
  // the mode data. A four-letter name gives 2 + 4 + 4 + 4 + 1 + 5 = 20 bytes, counting the
  // terminating 0.
  summary.saverRecordBytes = summary.payloadBytes - summary.presentationModeOffset - 4 - summary.modeDataBytes;
}

// ---------------------------------------------------------------- output

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends the whole formatted text, however long: names from the file are
// written whole, or a JSON string would lose its closing quote.
void appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The first vsnprintf call, which measures the length, uses up args; the second call needs a
  // list of its own.
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length is a formatting error. In that case, as for empty text, out stays as it was.
  if (length > 0) {
    size_t at = out.size();
    // The extra byte is room for the 0 that vsnprintf writes at the end, and the last resize drops
    // it. Appending "42" to "abc" grows the string to 6 bytes and then trims it to 5.
    out.resize(at + size_t(length) + 1);
    std::vsnprintf(out.data() + at, size_t(length) + 1, format, again);
    out.resize(at + size_t(length));
  }
  va_end(again);
}

// Names come from the file: control bytes are shown escaped so that a name
// cannot move the cursor or recolour the terminal.
std::string printable(const std::string& text) {
  std::string out;
  // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control bytes in the
  // comparison below.
  for (unsigned char c : text) {
    // The backslash is escaped too, so that a backslash in the name can be told from one added
    // here.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7f) {
      appendf(out, "\\x%02x", c);
    } else {
      out += char(c);
    }
  }
  return out;
}

// JSON strings are UTF-8: names are 8-bit text, read here as Latin-1.
std::string jsonString(const std::string& text) {
  // The result carries its own quotes, so callers format it with a bare %s.
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7f) {
      appendf(out, "\\u%04x", c);
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string jsonNumber(float value) {
  // JSON has no notation for infinities or NaN.
  if (!std::isfinite(value)) return "null";
  std::string out;
  // Nine significant digits are enough to get the same float back when the text is parsed.
  appendf(out, "%.9g", double(value));
  return out;
}

// 19070502 -> "19,070,502"
std::string grouped(uint64_t value) {
  std::string digits = std::to_string(value), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits is left: 1234567 gets one before the 2 (six
    // left) and one before the 5 (three left). The test of i keeps 123456 from starting with a
    // comma.
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

const char* pixelFormatName(uint32_t format) {
  switch (format) {
    case PixelGrey: return "grey";
    case PixelRgba: return "RGBA";
    case PixelRgb: return "RGB";
    default: return "unknown";
  }
}

const char* modeName(uint32_t mode) {
  static const char* const names[3] = {"dynamics", "scene", "logo"};
  return mode < 3 ? names[mode] : "unknown";
}

// readPresentation does not limit the playback style, so values of 3 and above do reach this
// function.
const char* playbackName(uint32_t style) {
  static const char* const names[3] = {"forward then backward", "loop", "first frame only"};
  return style < 3 ? names[style] : "no scene time";
}

}  // namespace

// The reads follow the byte order of the payload and must not be rearranged. On a PackageError the
// output arguments may be partly filled.
void readPresentation(PackageStream& stream, uint32_t& presentationMode, SaverRecord& saver, ModeData& mode) {
  presentationMode = readValue<uint32_t>(stream);
  // Refused before the rest is read, because the mode decides how the data after the saver record
  // is laid out.
  if (presentationMode > 2)
    throw PackageError("PresentationMode: " + std::to_string(presentationMode) +
                       ", but only 0 (dynamics), 1 (scene) and 2 (logo) exist");

  stream.read(saver.reserved, 2);
  saver.framesPerSecond = readValue<uint32_t>(stream);
  saver.frameCount = readValue<uint32_t>(stream);
  saver.playbackStyle = readValue<uint32_t>(stream);
  saver.loggingEnabled = readValue<uint8_t>(stream);
  // The loop below appends, so a record that is used again must start with an empty name.
  saver.saverName.clear();
  for (char c; (c = readValue<char>(stream)) != 0;) {
    // Tested after reading a byte that is not 0 and before storing it: a name of exactly 4096
    // bytes passes, and one more byte throws. Without the limit, a payload lacking the 0 would be
    // read into memory to its end.
    if (saver.saverName.size() == maximumSaverNameLength)
      throw PackageError("saverName: longer than " + std::to_string(maximumSaverNameLength) +
                         " bytes (no terminating 0 byte)");
    saver.saverName.push_back(c);
  }

  // Each branch stores the struct that belongs to its mode, so the alternative held by the variant
  // agrees with presentationMode. The writers rely on that when they choose by alternative.
  if (presentationMode == 0) {
    DynamicsModeData data;
    data.objects = readValue<float>(stream);
    data.speed = readValue<float>(stream);
    data.size = readValue<float>(stream);
    data.type = readValue<uint32_t>(stream);
    mode = data;
  } else if (presentationMode == 1) {
    mode = SceneModeData{readValue<uint32_t>(stream)};
  } else {
    LogoModeData data;
    data.rotation = readValue<float>(stream);
    data.speed = readValue<float>(stream);
    data.size = readValue<float>(stream);
    mode = data;
  }
}

// Loads into the global scene, measures it, then reads the mode data from where the scene ended.
// The file-level fields are left for summarisePackage to fill.
PackageSummary summarisePayload(PackageStream& stream) {
  CountingStream counted(stream);
  PackageSummary summary;
  // Declared before the load so that the scene is torn down on every way out, including an
  // exception halfway through loading. The summary must therefore not keep pointers into the
  // scene.
  struct SceneDestroyer {
    ~SceneDestroyer() { destroyScene(); }
  } destroyer;
  loadSceneCounted(counted, summary);
  countKeys(scene, summary);
  boundsAtTickZero(scene, summary);
  loadModeData(counted, summary);
  // The player stops after the mode's data; anything after it is unread.
  try {
    // Reads one byte past the mode data. The end of the payload shows itself as a PackageError,
    // which is the expected case and leaves trailingBytes at its initial value.
    uint8_t probe;
    stream.read(&probe, 1);
    summary.trailingBytes = true;
  } catch (const PackageError&) {
  }
  return summary;
}

PackageSummary summarisePackage(const std::string& path) {
  OpenedPackage opened = openPackage(path);
  // Takes over the open file, so that it is closed when a damaged package throws as well. It is
  // declared before the stream, which is then destroyed first.
  std::unique_ptr<FILE, int (*)(FILE*)> file(opened.file, std::fclose);
  struct stat status {};
  // A failed fstat is not treated as an error; the size is reported as 0.
  uint64_t fileBytes = fstat(fileno(file.get()), &status) == 0 ? uint64_t(status.st_size) : 0;
  PackageFileStream stream(file.get(), opened.compressedLength);
  PackageSummary summary = summarisePayload(stream);
  summary.fileBytes = fileBytes;
  summary.compressedBytes = opened.compressedLength;
  summary.signatureBytes = opened.signatureBytes;
  // What lies before the compressed data and its 4-byte trailer. With the trailer ending at 1,000
  // and 900 compressed bytes, the player takes 96; with the trailer ending at 904 it takes 0,
  // which both writers report as a bare package.
  summary.playerBytes = opened.trailerEnd - 4 - opened.compressedLength;
  return summary;
}

// The temporary strings behind the c_str() calls live until the end of each appendf statement, so
// their pointers must not be stored for later use.
std::string summaryTable(const std::string& path, const PackageSummary& s) {
  std::string out;
  if (s.playerBytes)
    appendf(out, "%s: saver (player %s bytes + package %s bytes compressed + 4-byte trailer%s)\n",
            printable(path).c_str(), grouped(s.playerBytes).c_str(), grouped(s.compressedBytes).c_str(),
            s.signatureBytes ? (" + signature " + grouped(s.signatureBytes) + " bytes").c_str() : "");
  else
    appendf(out, "%s: bare package (%s bytes compressed + 4-byte trailer)\n", printable(path).c_str(),
            grouped(s.compressedBytes).c_str());
  appendf(out, "payload: %s bytes inflated, PresentationMode at offset %s\n\n", grouped(s.payloadBytes).c_str(),
          grouped(s.presentationModeOffset).c_str());

  appendf(out, "%-22s %8s %14s\n", "section", "count", "bytes");
  // The six rows here and the four after them add up to the inflated payload size printed above.
  for (int i = 0; i < 6; ++i)
    appendf(out, "%-22s %8u %14s\n", sectionNames[i], s.counts[i], grouped(s.sectionBytes[i]).c_str());
  appendf(out, "%-22s %8s %14s\n", "scene records", "", grouped(s.sceneRecordBytes).c_str());
  appendf(out, "%-22s %8s %14s\n", "PresentationMode", "", "4");
  appendf(out, "%-22s %8s %14s\n", "saver record", "", grouped(s.saverRecordBytes).c_str());
  appendf(out, "%-22s %8s %14s\n", "mode data", "", grouped(s.modeDataBytes).c_str());
  if (s.trailingBytes) appendf(out, "warning: the payload goes on after the mode data; the player ignores the rest\n");

  appendf(out, "\nkeys\n");
  appendf(out, "  node transforms  %s (longest track %s)\n", grouped(s.nodeTransformKeys).c_str(),
          grouped(s.longestNodeTrack).c_str());
  appendf(out, "  camera           %s\n", grouped(s.cameraKeys).c_str());
  appendf(out, "  light            %s\n", grouped(s.lightKeys).c_str());
  appendf(out, "  material         %s\n", grouped(s.materialKeys).c_str());
  appendf(out, "  mesh             %s\n", grouped(s.meshKeys).c_str());
  appendf(out, "  background       %s\n", grouped(s.backgroundKeys).c_str());
  appendf(out, "  ambient          %s\n", grouped(s.ambientKeys).c_str());

  appendf(out, "\ngeometry\n");
  appendf(out, "  sub-meshes %s, vertices %s, indices %s, skinned meshes %s, drawable nodes %s\n",
          grouped(s.subMeshes).c_str(), grouped(s.vertices).c_str(), grouped(s.indices).c_str(),
          grouped(s.skinnedMeshes).c_str(), grouped(s.drawableNodes).c_str());

  appendf(out, "\ntextures\n  %-5s %-11s %-7s %-7s %12s\n", "#", "size", "format", "opaque", "bytes");
  for (size_t i = 0; i < s.textures.size(); ++i) {
    const TextureSummary& t = s.textures[i];
    std::string size = t.width ? std::to_string(t.width) + "x" + std::to_string(t.height) : "undecoded";
    appendf(out, "  %-5zu %-11s %-7s %-7s %12s\n", i, size.c_str(), t.width ? pixelFormatName(t.pixelFormat) : "-",
            t.opaque ? "yes" : "no", grouped(t.storedBytes).c_str());
  }

  appendf(out, "\ncameras\n");
  for (size_t i = 0; i < s.cameras.size(); ++i)
    appendf(out, "  %zu \"%s\", %s keys; at tick 0 from (%g, %g, %g) at (%g, %g, %g), %g degrees\n", i,
            printable(s.cameras[i].name).c_str(), grouped(s.cameras[i].keys).c_str(), double(s.cameras[i].eye[0]),
            double(s.cameras[i].eye[1]), double(s.cameras[i].eye[2]), double(s.cameras[i].target[0]),
            double(s.cameras[i].target[1]), double(s.cameras[i].target[2]), double(s.cameras[i].fieldOfView));
  // The block is left out when nothing is drawn at tick 0, where the JSON has null.
  if (s.boundsMin[0] <= s.boundsMax[0])
    appendf(out, "\nbounds at tick 0\n  (%g, %g, %g) to (%g, %g, %g), up %s\n", double(s.boundsMin[0]),
            double(s.boundsMin[1]), double(s.boundsMin[2]), double(s.boundsMax[0]), double(s.boundsMax[1]),
            double(s.boundsMax[2]), s.presentationMode == 2 ? "+z" : "+y");

  appendf(out, "\npresentation mode %u (%s)\n", s.presentationMode, modeName(s.presentationMode));
  // get_if gives null unless the variant holds that type, so one of these three blocks prints.
  if (auto* data = std::get_if<SceneModeData>(&s.mode)) appendf(out, "  camera    %u\n", data->camera);
  if (auto* data = std::get_if<DynamicsModeData>(&s.mode))
    appendf(out, "  objects   %g\n  speed     %g\n  size      %g\n  type      %u (%s)\n", double(data->objects),
            double(data->speed), double(data->size), data->type,
            data->type == 0 ? "Bouncing" : data->type == 1 ? "Tumbling" : "unknown");
  if (auto* data = std::get_if<LogoModeData>(&s.mode))
    appendf(out, "  rotation  %g\n  speed     %g\n  size      %g\n", double(data->rotation), double(data->speed),
            double(data->size));

  appendf(out, "\nsaver\n");
  appendf(out, "  saverName        \"%s\"\n", printable(s.saver.saverName).c_str());
  appendf(out, "  loggingEnabled   %u\n", s.saver.loggingEnabled);
  appendf(out, "  framesPerSecond  %u\n", s.saver.framesPerSecond);
  appendf(out, "  frameCount       %u\n", s.saver.frameCount);
  appendf(out, "  playbackStyle    %u (%s)\n", s.saver.playbackStyle, playbackName(s.saver.playbackStyle));
  return out;
}

// The commas and braces are written by hand, so a new member has to bring its own separator.
// Counts and sizes are plain numbers here, without the grouping used in the table.
std::string summaryJson(const std::string& path, const PackageSummary& s) {
  std::string out = "{\n";
  appendf(out, "  \"file\": %s,\n", jsonString(path).c_str());
  appendf(out, "  \"kind\": \"%s\",\n", s.playerBytes ? "saver" : "bare");
  appendf(out, "  \"fileBytes\": %" PRIu64 ",\n  \"playerBytes\": %" PRIu64 ",\n  \"compressedBytes\": %" PRIu64
          ",\n  \"signatureBytes\": %" PRIu64 ",\n  \"payloadBytes\": %" PRIu64 ",\n",
          s.fileBytes, s.playerBytes, s.compressedBytes, s.signatureBytes, s.payloadBytes);
  out += "  \"counts\": {";
  for (int i = 0; i < 6; ++i) appendf(out, "%s\"%s\": %u", i ? ", " : "", sectionNames[i], s.counts[i]);
  out += "},\n  \"sectionBytes\": {";
  for (int i = 0; i < 6; ++i) appendf(out, "%s\"%s\": %" PRIu64, i ? ", " : "", sectionNames[i], s.sectionBytes[i]);
  // Continues the sectionBytes object, whose members then add up to payloadBytes.
  appendf(out, ", \"sceneRecords\": %" PRIu64 ", \"presentationMode\": 4, \"saverRecord\": %" PRIu64
          ", \"modeData\": %" PRIu64 "},\n",
          s.sceneRecordBytes, s.saverRecordBytes, s.modeDataBytes);
  appendf(out, "  \"presentationModeOffset\": %" PRIu64 ",\n  \"trailingBytes\": %s,\n", s.presentationModeOffset,
          s.trailingBytes ? "true" : "false");
  appendf(out,
          "  \"keys\": {\"nodeTransforms\": %" PRIu64 ", \"longestNodeTrack\": %" PRIu64 ", \"camera\": %" PRIu64
          ", \"light\": %" PRIu64 ", \"material\": %" PRIu64 ", \"mesh\": %" PRIu64 ", \"background\": %" PRIu64
          ", \"ambient\": %" PRIu64 "},\n",
          s.nodeTransformKeys, s.longestNodeTrack, s.cameraKeys, s.lightKeys, s.materialKeys, s.meshKeys,
          s.backgroundKeys, s.ambientKeys);
  appendf(out,
          "  \"geometry\": {\"subMeshes\": %" PRIu64 ", \"vertices\": %" PRIu64 ", \"indices\": %" PRIu64
          ", \"skinnedMeshes\": %" PRIu64 ", \"drawableNodes\": %" PRIu64 "},\n",
          s.subMeshes, s.vertices, s.indices, s.skinnedMeshes, s.drawableNodes);
  out += "  \"textures\": [";
  for (size_t i = 0; i < s.textures.size(); ++i) {
    const TextureSummary& t = s.textures[i];
    appendf(out,
            "%s\n    {\"width\": %u, \"height\": %u, \"pixelFormat\": %u, \"pixelFormatName\": \"%s\", \"opaque\": %s, "
            "\"storedBytes\": %" PRIu64 "}",
            i ? "," : "", t.width, t.height, t.pixelFormat, t.width ? pixelFormatName(t.pixelFormat) : "undecoded",
            t.opaque ? "true" : "false", t.storedBytes);
  }
  // An empty list closes on the line it was opened on, giving []; otherwise the bracket gets its
  // own line.
  out += s.textures.empty() ? "],\n" : "\n  ],\n";
  // Takes three floats; one that is not finite becomes null while the others keep their values.
  auto vector = [](const float v[3]) {
    return "[" + jsonNumber(v[0]) + ", " + jsonNumber(v[1]) + ", " + jsonNumber(v[2]) + "]";
  };
  out += "  \"cameras\": [";
  for (size_t i = 0; i < s.cameras.size(); ++i) {
    const CameraSummary& c = s.cameras[i];
    appendf(out, "%s\n    {\"name\": %s, \"keys\": %" PRIu64 ", \"eye\": %s, \"target\": %s, \"fieldOfView\": %s, "
            "\"perspective\": %s}",
            i ? "," : "", jsonString(c.name).c_str(), c.keys, vector(c.eye).c_str(), vector(c.target).c_str(),
            jsonNumber(c.fieldOfView).c_str(), c.perspective ? "true" : "false");
  }
  out += s.cameras.empty() ? "],\n" : "\n  ],\n";
  // The package's up axis: the packer stands scenes on +y, and the logo
  // mode's on +z, the axis it turns them about.
  const char* up = s.presentationMode == 2 ? "+z" : "+y";
  if (s.boundsMin[0] <= s.boundsMax[0])
    appendf(out, "  \"bounds\": {\"min\": %s, \"max\": %s, \"up\": \"%s\"},\n", vector(s.boundsMin).c_str(),
            vector(s.boundsMax).c_str(), up);
  else
    appendf(out, "  \"bounds\": null,\n");
  appendf(out, "  \"presentationMode\": %u,\n  \"presentationModeName\": \"%s\",\n", s.presentationMode,
          modeName(s.presentationMode));
  out += "  \"mode\": {";
  if (auto* data = std::get_if<SceneModeData>(&s.mode)) appendf(out, "\"camera\": %u", data->camera);
  if (auto* data = std::get_if<DynamicsModeData>(&s.mode))
    appendf(out, "\"objects\": %s, \"speed\": %s, \"size\": %s, \"type\": %u", jsonNumber(data->objects).c_str(),
            jsonNumber(data->speed).c_str(), jsonNumber(data->size).c_str(), data->type);
  if (auto* data = std::get_if<LogoModeData>(&s.mode))
    appendf(out, "\"rotation\": %s, \"speed\": %s, \"size\": %s", jsonNumber(data->rotation).c_str(),
            jsonNumber(data->speed).c_str(), jsonNumber(data->size).c_str());
  out += "},\n";
  appendf(out, "  \"saverName\": %s,\n", jsonString(s.saver.saverName).c_str());
  // Holds the last members, so there is no comma before the closing brace.
  appendf(out,
          "  \"loggingEnabled\": %u,\n  \"framesPerSecond\": %u,\n  \"frameCount\": %u,\n  \"playbackStyle\": %u\n}\n",
          s.saver.loggingEnabled, s.saver.framesPerSecond, s.saver.frameCount, s.saver.playbackStyle);
  return out;
}

namespace {

const char inspectUsage[] =
    "Usage: tessaloom-pack inspect FILE [--json]\n"
    "\n"
    "Prints what a saver (player with a package appended) or a bare package\n"
    "holds: section counts and sizes, key counts, textures, each camera at tick 0\n"
    "(eye, target, vertical field of view), the drawn scene's bounds at tick 0 with\n"
    "its up axis, the presentation mode and its data, and the saver record. The\n"
    "package is checked as the player checks it; a damaged one is reported in one\n"
    "line, with exit code 1.\n"
    "\n"
    "  --json   print JSON instead of a table\n";

}  // namespace

int inspectCommand(const Arguments& args) {
  // Comes before the options are read, so that asking for help works without a file name.
  if (wantsHelp(args)) {
    std::fputs(inspectUsage, stdout);
    return exitSuccess;
  }
  std::string path;
  bool json = false;
  for (OptionReader options(args); options.next();) {
    if (options.is("--json")) json = true;
    else if (!options.isOption() && path.empty()) path = options.current();
    else options.unknown();
  }
  if (path.empty()) throw UsageError("no file given");
  PackageSummary summary;
  try {
    summary = summarisePackage(path);
  } catch (const PackageError& error) {
    std::string reason = error.what();
    // Tests whether the message already starts with the path, in which case it is passed on as it
    // is; otherwise the path would appear twice in the line.
    if (reason.rfind(path, 0) == 0) throw;
    throw PackageError(path + ": " + reason);
  }
  // The summary is complete before anything is printed, so a damaged package leaves no partial
  // output on stdout.
  std::string text = json ? summaryJson(path, summary) : summaryTable(path, summary);
  std::fputs(text.c_str(), stdout);
  return exitSuccess;
}
