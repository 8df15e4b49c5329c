/*
 * Turns a scene and its saver settings into the bytes of a package and joins that package to a
 * player program to make a saver. The write functions put fields into a ByteWriter one after
 * another with no tags, so their order is the file format and a reader must follow it exactly. One
 * payload routine feeds three uses: collecting in memory, counting, and deflating block by block
 * through the writer's sink. A finished package is a zlib stream followed by its length in four
 * bytes, which lets the strip functions find it from the end of a saver and remove it before a new
 * one is added.
 */
#include "tools/pack/package_writer.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "scene/certificate_table.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

void ByteWriter::raw(const void* data, size_t size) {
  const auto* bytes8 = static_cast<const uint8_t*>(data);
  if (!sink) {
    if (size) bytes.insert(bytes.end(), bytes8, bytes8 + size);
    return;
  }
  // In blocks, so that a mesh of a gigabyte passes through a megabyte.
  while (size) {
    // The inner min keeps the subtraction from wrapping when bytes already holds a full block or
    // more. The part is then 0, the block goes to the sink below, and the loop carries on with an
    // empty buffer.
    size_t part = std::min(size, sinkBlock - std::min(bytes.size(), sinkBlock));
    bytes.insert(bytes.end(), bytes8, bytes8 + part);
    bytes8 += part, size -= part;
    // Only full blocks leave here. What is left at the end stays in bytes, and whoever set the
    // sink must take it from there, as writtenSize and streamPackage do.
    if (bytes.size() >= sinkBlock) {
      sink(bytes);
      bytes.clear();
    }
  }
}

// No length goes before the text; the zero byte alone ends it.
void ByteWriter::string(const std::string& s) {
  raw(s.data(), s.size());
  value(uint8_t(0));
}

namespace {

// Elements go out as they lie in memory, so the layout of T is part of the format: a field added
// to a vertex or weight changes every package. The count is not written here; the caller has to
// write it.
template <class T>
void writeArray(ByteWriter& out, const Array<T>& array) {
  out.raw(array.data(), array.size() * sizeof(T));
}

void writeList(ByteWriter& out, const Array<uint32_t>& list) {
  out.value(uint32_t(list.size()));
  writeArray(out, list);
}

// All four counts come before the first array, in the same order as the arrays, so a reader knows
// every size before it meets the data.
void writeSubMesh(ByteWriter& out, const SubMesh& subMesh) {
  out.value(uint32_t(subMesh.reservedTriples.size()));
  out.value(uint32_t(subMesh.skinWeights.size()));
  out.value(uint32_t(subMesh.vertices.size()));
  out.value(uint32_t(subMesh.indices.size()));
  writeArray(out, subMesh.reservedTriples);
  writeArray(out, subMesh.skinWeights);
  writeArray(out, subMesh.vertices);
  writeArray(out, subMesh.indices);
  out.value(subMesh.radius);
  out.value(subMesh.bounds);
  out.value(subMesh.materialSlot);
}

// Writes no count of its own, because writeScene puts all of them at the front. Each pointer is
// followed unchecked, so the list must hold no null.
template <class T>
void writeSection(ByteWriter& out, const std::vector<std::unique_ptr<T>>& objects, void (*write)(ByteWriter&, const T&)) {
  for (const auto& object : objects) write(out, *object);
}

}  // namespace

void writeMesh(ByteWriter& out, const Mesh& mesh) {
  out.value(uint32_t(mesh.subMeshes.size()));
  for (const SubMesh& subMesh : mesh.subMeshes) writeSubMesh(out, subMesh);
  out.value(mesh.radius);
  out.value(mesh.bounds);
  out.value(mesh.skinned);
}

void writeModel(ByteWriter& out, const Model& model) {
  out.value(model.bounds);
  out.value(model.radius);
  out.value(uint32_t(model.meshes.keys.size()));
  for (const MeshKey& key : model.meshes.keys) {
    out.value(key.startTime);
    out.value(key.endTime);
    // A key without a mesh still takes a mesh's place in the stream, as a default one, since
    // nothing written here could tell a reader that it is absent.
    writeMesh(out, key.mesh ? *key.mesh : Mesh{});
  }
}

// A picture already encoded is copied through unchanged; an empty png means the pixels are encoded
// now. No size is written, so a reader has to find the end of the picture from the PNG data
// itself.
void writeTexture(ByteWriter& out, const Texture& texture, const std::vector<uint8_t>& png) {
  out.value(texture.opaque);
  if (!png.empty()) {
    out.raw(png.data(), png.size());
    return;
  }
  std::vector<uint8_t> encoded = encodePng(texture.width, texture.height, texture.pixelFormat, texture.pixels.data());
  out.raw(encoded.data(), encoded.size());
}

void writeCamera(ByteWriter& out, const Camera& camera) {
  out.track(camera.keys);
  out.string(camera.name);
}

void writeMaterial(ByteWriter& out, const Material& material) {
  for (const auto& track : material.mapMatrices) out.track(track);
  out.raw(material.maps, sizeof material.maps);
  out.track(material.shininess);
  out.track(material.emission);
  out.track(material.specular);
  out.track(material.diffuse);
  out.track(material.ambient);
  out.track(material.reservedScalar);
  out.value(material.wireframe);
  out.value(material.twoSided);
  out.value(material.flat);
}

void writeLight(ByteWriter& out, const Light& light) {
  out.value(light.reservedFlag);
  out.value(light.type);
  out.track(light.quadraticAttenuation);
  out.track(light.constantAttenuation);
  out.track(light.linearAttenuation);
  out.track(light.spotDirection);
  out.track(light.spotExponent);
  out.track(light.spotCutoff);
  out.track(light.position);
  out.track(light.specular);
  out.track(light.diffuse);
}

void writeNode(ByteWriter& out, const Node& node) {
  writeList(out, node.children);
  writeList(out, node.materials);
  writeList(out, node.reservedList);
  out.value(node.boneOffset);
  out.value(node.bindShape);
  out.value(node.pivot);
  out.track(node.transform);
  out.value(node.model);
  // Gathered into bytes first, so that the six flags are one byte each in this fixed order,
  // whatever order Node declares them in.
  const uint8_t flags[6] = {node.vertexColours, node.depthWrite, node.depthTest,
                            node.twoSided,      node.drawLast,   node.lit};
  out.raw(flags, sizeof flags);
  out.value(node.parent);
}

void writeScene(ByteWriter& out, const Scene& scene, const std::vector<std::vector<uint8_t>>& pngs) {
  out.value(uint32_t(scene.models.size()));
  out.value(uint32_t(scene.textures.size()));
  out.value(uint32_t(scene.cameras.size()));
  out.value(uint32_t(scene.materials.size()));
  out.value(uint32_t(scene.lights.size()));
  out.value(uint32_t(scene.nodes.size()));
  writeSection(out, scene.models, writeModel);
  // pngs may be shorter than the texture list, or empty: textures past its end are encoded from
  // their pixels.
  for (size_t i = 0; i < scene.textures.size(); ++i)
    writeTexture(out, *scene.textures[i], i < pngs.size() ? pngs[i] : std::vector<uint8_t>{});
  writeSection(out, scene.cameras, writeCamera);
  writeSection(out, scene.materials, writeMaterial);
  writeSection(out, scene.lights, writeLight);
  writeSection(out, scene.nodes, writeNode);
  out.value(scene.backgroundImage);
  out.track(scene.background);
  out.track(scene.ambient);
  out.value(scene.aspectRatio);
  out.value(scene.showStatistics);
}

void writeSaverRecord(ByteWriter& out, const SaverRecord& record) {
  out.raw(record.reserved, sizeof record.reserved);
  out.value(record.framesPerSecond);
  out.value(record.frameCount);
  out.value(record.playbackStyle);
  out.value(record.loggingEnabled);
  out.string(record.saverName);
}

namespace {

void writePayloadTo(ByteWriter& out, const PackageContents& contents) {
  if (contents.scene) {
    writeScene(out, *contents.scene, contents.pngs);
  } else {
    // Without a scene an empty one is written, so that the mode and the saver record still follow
    // a complete scene section.
    Scene empty;
    writeScene(out, empty);
  }
  // The variant's index is the mode number in the file, so reordering its alternatives would
  // change the meaning of existing packages. The saver record stands between this number and the
  // mode's own data.
  out.value(uint32_t(contents.mode.index()));
  writeSaverRecord(out, contents.saver);
  if (auto* dynamics = std::get_if<DynamicsModeData>(&contents.mode)) {
    out.value(dynamics->objects);
    out.value(dynamics->speed);
    out.value(dynamics->size);
    out.value(dynamics->type);
  } else if (auto* sceneMode = std::get_if<SceneModeData>(&contents.mode)) {
    out.value(sceneMode->camera);
  } else if (auto* logo = std::get_if<LogoModeData>(&contents.mode)) {
    out.value(logo->rotation);
    out.value(logo->speed);
    out.value(logo->size);
  }
}

// package comes in larger than needed and is cut to the stream plus four bytes, lowest byte first:
// a length of 70,000 (0x11170) is stored as 70 11 01 00.
void appendTrailer(std::vector<uint8_t>& package, size_t length) {
  if (length > UINT32_MAX) throw std::runtime_error("compressed package larger than 4 GiB");
  package.resize(length + 4);
  uint32_t trailer = uint32_t(length);
  for (int i = 0; i < 4; ++i) package[length + i] = uint8_t(trailer >> (8 * i));
}

}  // namespace

std::vector<uint8_t> writePayload(const PackageContents& contents) {
  ByteWriter out;
  writePayloadTo(out, contents);
  return std::move(out.bytes);
}

// Wraps a mesh that does not change in a model with a single key from 0 to endTime. The bounds and
// radius are copied before the mesh is moved into the key, after which the parameter is null.
std::unique_ptr<Model> modelOfMesh(std::unique_ptr<Mesh> mesh, uint32_t endTime) {
  auto model = std::make_unique<Model>();
  model->bounds = mesh->bounds;
  model->radius = mesh->radius;
  model->meshes.keys.resize(1);
  model->meshes.keys[0].startTime = 0;
  model->meshes.keys[0].endTime = endTime;
  model->meshes.keys[0].mesh = std::move(mesh);
  return model;
}

// Runs the whole writer and keeps only the byte count, so pictures without a stored PNG are
// encoded for it too. The result is the size before compression, the same total that
// streamPackage's progress ends on.
uint64_t writtenSize(const PackageContents& contents) {
  uint64_t size = 0;
  ByteWriter out;
  out.sink = [&](const std::vector<uint8_t>& bytes) { size += bytes.size(); };
  writePayloadTo(out, contents);
  return size + out.bytes.size();
}

// Compresses while the payload is being written, so neither is ever held whole. If this throws,
// sink has already been given some blocks, and the caller must discard them. The return value
// counts the trailer, but the trailer does not: a stream of 1,000 bytes stores 1,000 and returns
// 1,004.
uint64_t streamPackage(const PackageContents& contents, int level, const ByteSink& sink,
                       const std::function<void(uint64_t)>& progress) {
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) throw std::runtime_error("compressing the package failed: no memory");
  std::vector<uint8_t> block(1 << 20);
  uint64_t done = 0;
  auto deflateAll = [&](const std::vector<uint8_t>& bytes, int flush) {
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    int result = Z_OK;
    // A completely filled block may mean that more output is waiting, so deflate is called again
    // until it leaves room. Finishing goes on until zlib reports the stream's end. A call that
    // finds nothing to do returns Z_BUF_ERROR, which is harmless, so only Z_STREAM_ERROR throws.
    do {
      stream.next_out = block.data();
      stream.avail_out = uInt(block.size());
      result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("compressing the package failed");
      if (size_t produced = block.size() - stream.avail_out) sink(block.data(), produced);
    } while (stream.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    done += bytes.size();
    if (progress) progress(done);
  };
  ByteWriter out;
  out.sink = [&](const std::vector<uint8_t>& bytes) { deflateAll(bytes, Z_NO_FLUSH); };
  try {
    writePayloadTo(out, contents);
    // Needed even when the last block is empty, because this call writes the end of the stream.
    deflateAll(out.bytes, Z_FINISH);
  } catch (...) {
    // The sink and progress callbacks may throw as well as deflate; zlib's state is freed on that
    // path too.
    deflateEnd(&stream);
    throw;
  }
  const uint64_t length = stream.total_out;
  deflateEnd(&stream);
  if (length > UINT32_MAX) throw std::runtime_error("compressed package larger than 4 GiB");
  uint8_t trailer[4];
  for (int i = 0; i < 4; ++i) trailer[i] = uint8_t(length >> (8 * i));
  sink(trailer, 4);
  return length + 4;
}

std::vector<uint8_t> writeCompressedPackage(const PackageContents& contents, int level,
                                            const std::function<void(uint64_t)>& progress) {
  std::vector<uint8_t> package;
  streamPackage(contents, level, [&](const uint8_t* data, size_t size) { package.insert(package.end(), data, data + size); },
                progress);
  return package;
}

std::vector<uint8_t> compressPackage(const std::vector<uint8_t>& payload, int level) {
  // compressBound is the worst case, so the buffer cannot run out. compress2 takes length as the
  // room available and sets it to the size used, which appendTrailer then cuts to.
  uLongf length = compressBound(uLong(payload.size()));
  std::vector<uint8_t> package(length + 4);
  int result = compress2(package.data(), &length, payload.data(), uLong(payload.size()), level);
  if (result != Z_OK) throw std::runtime_error(std::string("compressing the package failed: ") + zError(result));
  appendTrailer(package, length);
  return package;
}

namespace {

// Reads errno, so call it before anything else that may change it.
std::runtime_error fileFailure(const std::string& path, const char* what) {
  return std::runtime_error(path + ": " + what + " (" + strerror(errno) + ")");
}

std::vector<uint8_t> readPlayerBytes(const std::string& path) {
  FILE* file = openFile(path, "rb");
  if (!file) throw fileFailure(path, "cannot open the player");
  std::vector<uint8_t> bytes;
  uint8_t block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before the file is closed.
  bool readFailed = ferror(file);
  fclose(file);
  if (readFailed) throw fileFailure(path, "cannot read the player");
  return bytes;
}

// True when data is exactly one whole zlib stream.
bool isWholeZlibStream(const uint8_t* data, size_t size) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  stream.next_in = const_cast<uint8_t*>(data);
  stream.avail_in = uInt(size);
  uint8_t sink[65536];
  int result;
  // The output is thrown away; inflating is the test, as zlib also verifies the checksum at the
  // end. Data cut short stops the loop with Z_BUF_ERROR, and input left after the end means that
  // the stream is not the whole of data.
  do {
    stream.next_out = sink;
    stream.avail_out = sizeof sink;
    result = inflate(&stream, Z_NO_FLUSH);
  } while (result == Z_OK);
  bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  return whole;
}

}  // namespace

// Takes the player file as it stands; the check for the mark and the stripping of old packages
// happen only in readPlayer.
void writeSaver(const std::string& playerPath, const std::vector<uint8_t>& package, const std::string& outputPath) {
  writeSaver(readPlayerBytes(playerPath), package, outputPath);
}

void writeSaver(const std::vector<uint8_t>& player, const std::vector<uint8_t>& package, const std::string& outputPath) {
  FILE* output = openFile(outputPath, "wb");
  if (!output) throw fileFailure(outputPath, "cannot create the saver");
  bool written = fwrite(player.data(), 1, player.size(), output) == player.size() &&
                 fwrite(package.data(), 1, package.size(), output) == package.size();
  // Buffered bytes may reach the disk only now, so a failed close counts as a failed write.
  int closed = fclose(output);
  if (!written || closed != 0) {
    // Built before the half-written file is removed, since the removal could change errno.
    auto error = fileFailure(outputPath, "cannot write the saver");
    std::error_code ignored;
    std::filesystem::remove(pathOf(outputPath), ignored);
    throw error;
  }
  std::error_code error;
  std::filesystem::permissions(pathOf(outputPath),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec,
                               error);
  if (error) throw std::runtime_error(outputPath + ": cannot make the saver executable (" + error.message() + ")");
}

// Works back from the end. With 1,000 bytes whose last four read 200, the trailer starts at 996
// and the stream at 796, and 796 bytes remain. When it returns false, bytes is unchanged.
bool stripAppendedPackage(std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  size_t end = bytes.size() - 4;
  uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= uint32_t(bytes[end + i]) << (8 * i);
  // A player's own last four bytes are arbitrary; only a whole zlib stream
  // ending right before them makes them a package's trailer.
  if (length < 2 || length > end || !isWholeZlibStream(&bytes[end - length], length)) return false;
  bytes.resize(end - length);
  return true;
}

bool stripCertificateTable(std::vector<uint8_t>& bytes) {
  auto table = trailingCertificateTable(
      [&bytes](uint64_t offset, void* buffer, size_t size) {
        // Compared by subtraction because offset + size could overflow.
        if (offset > bytes.size() || size > bytes.size() - offset) return false;
        std::memcpy(buffer, bytes.data() + offset, size);
        return true;
      },
      bytes.size());
  if (!table) return false;
  // Clears the header's entry for the table, its position and size, so that it does not point at
  // data cut off by the next line.
  std::fill_n(bytes.begin() + ptrdiff_t(table->directoryEntry), 8, uint8_t(0));
  bytes.resize(table->offset);
  // Signing padded the file with up to seven zeros before the table: a
  // package goes with them, found where its whole stream ends at its trailer.
  for (size_t padding = 0; padding < certificateAlignment && padding <= bytes.size(); ++padding) {
    // Zeros are tried one at a time, not all dropped, because a trailer can itself end in zeros.
    // With 70 11 01 00 and three zeros of padding, the first tries read the lengths 0, 1 and 273,
    // and only the fourth reads 70,000. If no try finds a package, the padding stays.
    if (padding > 0 && bytes[bytes.size() - padding] != 0) break;
    std::vector<uint8_t> unpadded(bytes.begin(), bytes.end() - ptrdiff_t(padding));
    if (stripAppendedPackage(unpadded)) {
      bytes = std::move(unpadded);
      break;
    }
  }
  return true;
}

// Returns the bare player, ready for a new package. The certificate table has to go first, since a
// package's trailer is looked for at the very end of the bytes. Packages are then removed until
// none is found, which covers a saver made from a saver.
std::vector<uint8_t> readPlayer(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(pathOf(path), error))
    throw std::runtime_error(path + ": no player there (give one with --player)");
  if (!std::filesystem::is_regular_file(pathOf(path), error))
    throw std::runtime_error(path + ": not a file; --player takes the tessaloom player program");
  std::vector<uint8_t> bytes = readPlayerBytes(path);
  // Looked for as two halves, so that this tool never carries the mark itself.
  std::string mark = std::string("tessaloom-player") + "-mark:1";
  if (std::search(bytes.begin(), bytes.end(), mark.begin(), mark.end()) == bytes.end())
    throw std::runtime_error(path + ": not a tessaloom player; --player takes the tessaloom program that a saver is built on");
  // A signature does not hold for the saver made from the file (it is signed
  // after packing), and a signed saver's package lies before it.
  stripCertificateTable(bytes);
  // A saver made from a saver would carry the old package along, behind the
  // player and in front of the new one.
  while (stripAppendedPackage(bytes)) {
  }
  return bytes;
}
