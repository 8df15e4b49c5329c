// Scenes in the formats beyond glTF, FBX and Collada that users bring (B3D,
// Blender, Quake models, OBJ with MTL, OFF), and the light a scene is seen
// in: each case is a small file written here that shows one fault of a
// reader or of real content, and what pack makes of it.
#include "render/extensions.h"
#include "render/frame.h"
#include "render/math.h"
#include "tests/support/gltf_scene.h"
#include "tools/command_line.h"
#include "tools/headless_frames.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr float pi = 3.14159265f;

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Little-endian binary records, as B3D and the Quake models keep them.
struct Bytes {
  std::string data;
  Bytes& i32(int32_t v) { return raw(&v, 4); }
  Bytes& i16(int16_t v) { return raw(&v, 2); }
  Bytes& f32(float v) { return raw(&v, 4); }
  Bytes& text(const std::string& s, size_t size) {
    std::string padded = s;
    padded.resize(size, '\0');
    data += padded;
    return *this;
  }
  Bytes& raw(const void* p, size_t size) {
    data.append(static_cast<const char*>(p), size);
    return *this;
  }
};

// A B3D chunk: its tag, its length, its body.
std::string chunk(const char* tag, const std::string& body) {
  return std::string(tag, 4) + Bytes().i32(int32_t(body.size())).data + body;
}

const uint8_t* pixelAt(const std::vector<uint8_t>& pixels, int x, int y) { return &pixels[(size_t(y) * 160 + x) * 4]; }

std::vector<Vertex> packedVertices(const Import& import) {
  std::vector<Vertex> vertices;
  for (const auto& model : import.scene.models)
    for (const SubMesh& sub : model->meshes.keys[0].mesh->subMeshes)
      vertices.insert(vertices.end(), sub.vertices.begin(), sub.vertices.end());
  return vertices;
}

// --- Readers' faults ------------------------------------------------------------

TEST(PackSourceFaults, BThreeDKeysPastTheDurationLengthenTheAnimation) {
  // One triangle whose node moves along x, keyed at frames 1, 2 and 3 of an
  // animation the file says is 2 frames long at 1 frame per second.
  std::string vertices = Bytes().i32(0).i32(0).i32(0).f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0).data;
  std::string mesh = chunk("MESH", Bytes().i32(-1).data + chunk("VRTS", vertices) + chunk("TRIS", Bytes().i32(-1).i32(0).i32(1).i32(2).data));
  Bytes keys;
  keys.i32(1);  // position keys
  for (int frame = 1; frame <= 3; ++frame) keys.i32(frame).f32(float(frame - 1)).f32(0).f32(0);
  std::string node = chunk("NODE", Bytes().text("mover", 6).f32(0).f32(0).f32(0).f32(1).f32(1).f32(1).f32(1).f32(0).f32(0).f32(0).data +
                                        mesh + chunk("ANIM", Bytes().i32(0).i32(2).f32(1).data) + chunk("KEYS", keys.data));
  fs::path path = folderFor("b3d") / "mover.b3d";
  writeBytes(path, chunk("BB3D", Bytes().i32(1).data + node));

  auto import = importFile(path);
  ASSERT_NE(import->animation, nullptr);
  EXPECT_EQ(import->animation->mDuration, 3.0);
  EXPECT_EQ(import->frames, 90u);  // 3 s at 30 ticks per second, the end pose left out of the loop
  // Two seconds in, the node stands at the third key's frame.
  const auto& keysOut = import->scene.nodes[0]->transform.keys;
  ASSERT_EQ(keysOut.size(), 90u);
  EXPECT_NEAR(keysOut[60].matrix[12], 1.0f, 1e-4f);
}

TEST(PackSourceFaults, FieldOfViewFollowsEachReadersReadingOfTheAngle) {
  // A camera of 40 degrees across and 30 degrees up (aspect 4:3 as assumed
  // when the reader gives none), as each reader stores it.
  const float across = 2 * std::atan(std::tan(15 * pi / 180) * 4 / 3);
  struct Case {
    SourceFormat format;
    float stored;
  } cases[] = {
      {SourceFormat::Blender, across},  // the whole angle, as its reader computes from sensor and lens
      {SourceFormat::Collada, across},
      {SourceFormat::Fbx, across},
      {SourceFormat::Other, across / 2},  // Assimp's documented half angle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.format));
    aiCamera camera;
    camera.mHorizontalFOV = c.stored;
    camera.mAspect = 0;
    EXPECT_NEAR(verticalFieldOfView(c.format, camera), 30.0f, 0.01f);
  }
}

// An MD2 model of one triangle with two frames of vertex animation.
std::string twoFrameMd2() {
  const int vertices = 3, frames = 2, frameSize = 40 + 4 * vertices;
  // Assimp wants the frames to end before the file does: 4 bytes to spare.
  const int stAt = 68, trisAt = stAt + 4 * 3, framesAt = trisAt + 12, end = framesAt + frames * frameSize + 4;
  Bytes md2;
  md2.text("IDP2", 4).i32(8).i32(8).i32(8).i32(frameSize).i32(0).i32(vertices).i32(3).i32(1).i32(0).i32(frames);
  md2.i32(stAt).i32(stAt).i32(trisAt).i32(framesAt).i32(end).i32(end);
  md2.i16(0).i16(0).i16(8).i16(0).i16(0).i16(8);  // texture coordinates
  md2.i16(0).i16(1).i16(2).i16(0).i16(1).i16(2);  // the triangle
  for (int f = 0; f < frames; ++f) {
    md2.f32(0.1f).f32(0.1f).f32(0.1f).f32(0).f32(0).f32(float(f)).text("stand" + std::to_string(f), 16);
    const uint8_t corners[3][4] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {0, 10, 0, 0}};
    for (const auto& corner : corners) md2.raw(corner, 4);
  }
  return md2.i32(0).data;
}

TEST(PackSourceFaults, VertexAnimationThatAssimpDropsIsWarnedOf) {
  fs::path path = folderFor("md2") / "walker.md2";
  writeBytes(path, twoFrameMd2());
  auto import = importFile(path);
  EXPECT_TRUE(warned(*import, "holds 2 frames of vertex animation, but Assimp reads only the first"));
}

// --- Materials the file does not give ------------------------------------------------

TEST(PackPlaceholders, StandInMaterialLeavesVertexColoursWhole) {
  // Geomview's coloured OFF: pure red, green and blue corners, see-through
  // at 0.75. Assimp gives the file its grey stand-in material.
  fs::path path = folderFor("off") / "corners.off";
  writeText(path, "COFF\n4 2 0\n0 0 0 1 0 0 0.75\n1 0 0 0 1 0 0.75\n1 1 0 0 0 1 0.75\n0 1 0 1 1 1 0.75\n3 0 1 2\n3 0 2 3\n");
  auto import = importFile(path);
  ASSERT_EQ(import->materials.size(), 1u);
  EXPECT_TRUE(import->materials[0].placeholder);
  std::vector<Vertex> vertices = packedVertices(*import);
  ASSERT_EQ(vertices.size(), 4u);
  uint8_t brightest = 0;
  for (const Vertex& v : vertices) {
    brightest = std::max({brightest, v.colour[0], v.colour[1], v.colour[2]});
    EXPECT_EQ(v.colour[3], 191) << "alpha 0.75 is kept";
  }
  EXPECT_EQ(brightest, 255);
  // The player blends only through a texture marked as not opaque.
  const Material& material = *import->scene.materials[0];
  ASSERT_GE(material.maps[Material::baseMap], 0);
  EXPECT_EQ(import->scene.textures[material.maps[Material::baseMap]]->opaque, 0);

  // Without vertex colours the stand-in draws light grey, not its own 0.6.
  fs::path plain = folderFor("off") / "plain.off";
  writeText(plain, "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  auto grey = importFile(plain);
  EXPECT_NEAR(grey->scene.materials[0]->diffuse.keys[0].value[0], 0.8f, 1e-6f);
  EXPECT_EQ(grey->scene.materials[0]->maps[Material::baseMap], -1);
}

// --- Pictures ------------------------------------------------------------------

std::vector<uint8_t> whitePng() {
  uint8_t pixels[16];
  std::fill(pixels, pixels + 16, 255);
  return encodePng(2, 2, PixelRgba, pixels);
}

void writePng(const fs::path& path, const std::vector<uint8_t>& png) {
  writeBytes(path, std::string(png.begin(), png.end()));
}

// Three quads side by side over one white picture: red, green, and blue at
// half opacity; a fourth material that no face uses names a picture that
// is not there.
fs::path tintedQuads() {
  fs::path folder = folderFor("tints");
  writePng(folder / "white.png", whitePng());
  writeText(folder / "tints.mtl",
            "newmtl red\nKd 1 0 0\nmap_Kd white.png\n"
            "newmtl green\nKd 0 1 0\nmap_Kd white.png\n"
            "newmtl faded\nKd 0 0 1\nd 0.5\nmap_Kd white.png\n"
            "newmtl unused\nKd 1 1 1\nmap_Kd nowhere.png\n");
  std::ostringstream obj;
  obj << "mtllib tints.mtl\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  const char* materials[] = {"red", "green", "faded"};
  for (int q = 0; q < 3; ++q) {
    obj << "v " << q * 1.2f << " 0 0\nv " << q * 1.2f + 1 << " 0 0\nv " << q * 1.2f + 1 << " 1 0\nv " << q * 1.2f << " 1 0\n";
    int v = q * 4 + 1;
    obj << "usemtl " << materials[q] << "\nf " << v << "/1 " << v + 1 << "/2 " << v + 2 << "/3 " << v + 3 << "/4\n";
  }
  writeText(folder / "tints.obj", obj.str());
  return folder / "tints.obj";
}

TEST(PackPictures, TintsOfOnePictureRideOnTheVerticesAndUnusedMaterialsBringNone) {
  Import import;
  std::vector<uint8_t> pixels = firstFrame(tintedQuads().string(), import);
  // The opaque tints share the picture; a see-through one needs a copy the
  // player blends (the opaque ones drawn blended would lose their order).
  EXPECT_EQ(import.scene.textures.size(), 2u);
  EXPECT_EQ(import.pictureCopies, 1u);
  EXPECT_FALSE(warned(import, "nowhere.png")) << "a material no face uses is not looked for";
  ASSERT_EQ(import.scene.nodes.size(), 2u);
  EXPECT_TRUE(import.scene.nodes[1]->vertexColours);
  const Mesh& mesh = *import.scene.models[0]->meshes.keys[0].mesh;
  std::set<std::array<uint8_t, 4>> colours;
  for (const SubMesh& sub : mesh.subMeshes)
    for (const Vertex& v : sub.vertices) colours.insert({v.colour[0], v.colour[1], v.colour[2], v.colour[3]});
  // The faded quad's tint and opacity ride on its vertices too; its copy
  // of the picture differs only in being marked to blend.
  std::set<std::array<uint8_t, 4>> expected = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}};
  EXPECT_EQ(colours, expected);
  // Drawn, the quads show their tints over the white picture.
  size_t red = 0, green = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    red += pixels[i] > 100 && pixels[i + 1] < 20 && pixels[i + 2] < 20;
    green += pixels[i + 1] > 100 && pixels[i] < 20 && pixels[i + 2] < 20;
  }
  EXPECT_GT(red, 100u);
  EXPECT_GT(green, 100u);
}

TEST(PackPictures, NameWithoutExtensionFindsThePictureBesideTheModel) {
  fs::path folder = folderFor("bare-name");
  writePng(folder / "skin.png", whitePng());
  writeText(folder / "skin.tga", "not the picture: PNG comes first");
  writeText(folder / "statue.mtl", "newmtl stone\nKd 1 1 1\nmap_Kd textures/skin\n");
  writeText(folder / "statue.obj", "mtllib statue.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                   "usemtl stone\nf 1/1 2/2 3/3\n");
  auto import = importFile(folder / "statue.obj");
  EXPECT_TRUE(import->warnings.empty()) << import->warnings[0];
  ASSERT_EQ(import->scene.textures.size(), 1u);
  const Node& node = *import->scene.nodes.back();
  ASSERT_EQ(node.materials.size(), 1u);
  EXPECT_EQ(import->scene.materials[node.materials[0]]->maps[Material::baseMap], 0);
  EXPECT_EQ(import->scene.textures[0]->width, 2u) << "the PNG, tried before the TGA";
}

// --- Up axis and normals -----------------------------------------------------------

TEST(PackAxes, UpOptionStandsTheNamedAxisUp) {
  struct Case {
    const char* up;
    float axis[3];
  } cases[] = {{"y", {0, 1, 0}}, {"z", {0, 0, 1}}, {"x", {1, 0, 0}}, {"-y", {0, -1, 0}}, {"-z", {0, 0, -1}}, {"-x", {-1, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.up);
    // A thin spike five long along the axis named up.
    fs::path path = folderFor("up") / (std::string("spike") + c.up + ".obj");
    std::ostringstream obj;
    obj << "v 0 0 0\nv 0.1 0.1 0.1\nv " << 5 * c.axis[0] << " " << 5 * c.axis[1] << " " << 5 * c.axis[2] << "\nf 1 2 3\n";
    writeText(path, obj.str());
    PackOptions options;
    options.up = c.up;
    Bounds bounds = sceneBounds(*importFile(path, options));
    EXPECT_NEAR(bounds.max[1], 5, 1e-4f);
    EXPECT_GT(bounds.min[1], -0.2f);
  }
  Arguments args = {"spike.obj", "-o", "out", "--up", "w"};
  EXPECT_THROW(parsePackOptions(args), UsageError);
  args[4] = "-z";
  EXPECT_EQ(parsePackOptions(args).up, "-z");
}

// The OBJ text imported from a file of that name.
std::unique_ptr<Import> importObj(const char* name, const std::string& text) {
  fs::path path = folderFor("normals") / name;
  writeText(path, text);
  return importFile(path);
}

TEST(PackNormals, NormalsAgainstTheWindingAreRebuiltAndHardEdgesKept) {
  // "flipped": a square facing +z whose normals all point -z. "folded": two
  // faces meeting at a right angle, each with its own normal (a hard edge).
  auto import = importObj("normals.obj", "o flipped\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvn 0 0 -1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n"
                                         "o folded\nv 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 0 -1\nvn 0 0 1\nvn 0 -1 0\n"
                                         "f 5//2 6//2 7//2\nf 5//3 8//3 6//3\n");
  ASSERT_EQ(import->warnings.size(), 1u);
  EXPECT_NE(import->warnings[0].find("mesh \"flipped\": 6 of 6 normals face away"), std::string::npos) << import->warnings[0];
  for (uint32_t n = 0; n < import->scene.nodes.size(); ++n) {
    const Node& node = *import->scene.nodes[n];
    if (node.model < 0) continue;
    std::string name = import->sourceNodes[n]->mName.C_Str();
    for (const SubMesh& sub : import->scene.models[node.model]->meshes.keys[0].mesh->subMeshes)
      for (const Vertex& v : sub.vertices) {
        if (name == "flipped") EXPECT_NEAR(v.normal[2], 1, 1e-5f);
        else EXPECT_NEAR(std::fabs(v.normal[1]) + std::fabs(v.normal[2]), 1, 1e-5f) << "a hard edge stays hard";
      }
  }
}

TEST(PackNormals, MendedPerPartAndPerVertexWhereMostOfTheMeshIsRight) {
  // One mesh of two parts, most of its normals right: a strip of three
  // squares facing +z whose last three vertices (a third) point -z, and a
  // loose square whose normals all point -z. Neither is a majority of the
  // mesh, and each would draw black where it faces away.
  auto import = importObj("parts.obj", "o mixed\n"
                                       "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
                                       "v 5 0 0\nv 6 0 0\nv 6 1 0\nv 5 1 0\nvn 0 0 1\nvn 0 0 -1\n"
                                       "f 1//1 2//1 6//1 5//1\nf 2//1 3//1 7//2 6//1\nf 3//1 4//2 8//2 7//2\n"
                                       "f 9//2 10//2 11//2 12//2\n");
  ASSERT_EQ(import->warnings.size(), 1u);
  EXPECT_NE(import->warnings[0].find("7 vertices (1 whole parts) rebuilt from the faces"), std::string::npos)
      << import->warnings[0];
  size_t vertices = 0;
  for (const auto& node : import->scene.nodes) {
    if (node->model < 0) continue;
    for (const SubMesh& sub : import->scene.models[node->model]->meshes.keys[0].mesh->subMeshes)
      for (const Vertex& v : sub.vertices) {
        EXPECT_NEAR(v.normal[2], 1, 1e-5f);
        ++vertices;
      }
  }
  EXPECT_EQ(vertices, 12u);
}

TEST(PackNormals, AClosedPartWoundInsideOutIsTurned) {
  // A unit cube of eight shared corners whose every face is wound towards
  // its inside: from outside only its far inner faces would show. Beside
  // it an open square wound downwards, which may well be meant so.
  auto import = importObj("inside-out.obj", "o cube\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                                            "f 1 2 3 4\nf 8 7 6 5\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\n"
                                            "o sheet\nv 3 0 0\nv 4 0 0\nv 4 0 1\nv 3 0 1\nf 9 10 11 12\n");
  ASSERT_FALSE(import->warnings.empty());
  EXPECT_NE(import->warnings[0].find("mesh \"cube\": 1 closed part is wound inside out"), std::string::npos)
      << import->warnings[0];
  EXPECT_EQ(import->warnings.size(), 1u) << "the open square is left alone";
  for (uint32_t n = 0; n < import->scene.nodes.size(); ++n) {
    const Node& node = *import->scene.nodes[n];
    if (node.model < 0 || std::string(import->sourceNodes[n]->mName.C_Str()) != "cube") continue;
    // Every triangle now faces away from the cube's centre.
    for (const SubMesh& sub : import->scene.models[node.model]->meshes.keys[0].mesh->subMeshes)
      for (size_t t = 0; t < sub.indices.size(); t += 3) {
        Vector3 a = toVector(sub.vertices[sub.indices[t]].position), b = toVector(sub.vertices[sub.indices[t + 1]].position),
                c = toVector(sub.vertices[sub.indices[t + 2]].position);
        EXPECT_GT(dot(cross(b - a, c - a), (a + b + c) / 3 - Vector3{0.5f, 0.5f, 0.5f}), 0);
      }
  }
}

// --- Light ---------------------------------------------------------------------------

TEST(PackDefaultLights, WhiteSurfacesReadCloseToWhite) {
  GltfBuffers buffers;
  // A white square facing +z; the file's camera looks at it square on.
  std::string mesh = triangleMesh(buffers, {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, -1, 1, 0});
  std::string camera = "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.5,\"znear\":0.1,\"zfar\":100}}]";
  fs::path facing = folderFor("lights") / "facing.gltf";
  writeText(facing, gltf("\"meshes\":[" + mesh + "]," + camera +
                             ",\"scenes\":[{\"nodes\":[0,1]}],\"nodes\":[{\"mesh\":0},{\"translation\":[0,0,3],\"camera\":0}]",
                         buffers));
  Import import;
  std::vector<uint8_t> pixels = firstFrame(facing.string(), import);
  const uint8_t* centre = pixelAt(pixels, 80, 60);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(centre[c], 235) << "channel " << c;
    EXPECT_LT(centre[c], 255) << "channel " << c << " clamps";
  }

  // The automatic camera sees a white triangle at three quarters: bright,
  // though not square on (it read 113 under the lights before).
  GltfBuffers more;
  fs::path alone = folderFor("lights") / "triangle.gltf";
  writeText(alone, gltf("\"meshes\":[" + triangleMesh(more, {0, 0, 0, 1, 0, 0, 0, 1, 0}) +
                            "],\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}]",
                        more));
  Import automatic;
  pixels = firstFrame(alone.string(), automatic);
  int brightest = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) brightest = std::max<int>(brightest, pixels[i]);
  EXPECT_GT(brightest, 150);
}

TEST(PackLightUnits, ExposureFollowsWhatOneSurfaceReceives) {
  // Suns turned about the vertical axis by these angles (degrees), all
  // equally strong, over a white triangle facing +z that the automatic
  // camera sees from the front right. Each side of a figure under four
  // suns round faces one: the triangle is exposed as one sun lights it,
  // not darkened as if all four added up on it.
  struct Case {
    const char* name;
    std::vector<float> turns;
  } cases[] = {
      {"one sun", {0}},
      {"four suns round", {0, 90, 180, 270}},
      {"two suns alike", {30, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GltfBuffers buffers;
    std::ostringstream lights, nodes;
    for (size_t i = 0; i < c.turns.size(); ++i) {
      float half = c.turns[i] * pi / 360;
      lights << (i ? "," : "") << "{\"type\":\"directional\",\"intensity\":3}";
      nodes << ",{\"name\":\"sun" << i << "\",\"rotation\":[0," << std::sin(half) << ",0," << std::cos(half)
            << "],\"extensions\":{\"KHR_lights_punctual\":{\"light\":" << i << "}}}";
    }
    std::string scene = "\"extensionsUsed\":[\"KHR_lights_punctual\"],\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[" +
                        lights.str() + "]}},\"scenes\":[{\"nodes\":[";
    for (size_t i = 0; i <= c.turns.size(); ++i) scene += (i ? "," : "") + std::to_string(i);
    scene += "]}],\"nodes\":[{\"mesh\":0}" + nodes.str() + "],\"meshes\":[" +
             triangleMesh(buffers, {0, 0, 0, 1, 0, 0, 0, 1, 0}) + "]";
    fs::path path = folderFor("suns") / (std::to_string(c.turns.size()) + "-" + std::to_string(int(c.turns[0])) + ".gltf");
    writeText(path, gltf(scene, buffers));
    Import import;
    std::vector<uint8_t> pixels = firstFrame(path.string(), import);
    ASSERT_EQ(import.scene.lights.size(), c.turns.size());
    for (const auto& light : import.scene.lights)
      EXPECT_FLOAT_EQ(light->diffuse.keys[0].value[0], import.scene.lights[0]->diffuse.keys[0].value[0]) << "ratios kept";
    Luminance seen = luminance(pixels);
    EXPECT_GE(seen.mean, 170);
    EXPECT_LE(seen.brightest, 251);
  }
}

}  // namespace
