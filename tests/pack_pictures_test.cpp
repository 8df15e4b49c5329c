// Pictures stored once: materials that differ only in opacity, glow or
// tint share one picture in the package, the difference riding on their
// vertex colours and emission; the copies that remain are named.
#include "tests/support/gltf_scene.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// A 4 x 4 picture of distinct opaque colours.
std::vector<uint8_t> checkerPng() {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i % 2 * 200), 255});
  return encodePng(4, 4, PixelRgba, pixels.data());
}

struct ObjMaterial {
  const char* name;
  const char* lines;  // the MTL statements beside map_Kd
};

// One quad per material, side by side, each over the same picture.
fs::path quadsOverOnePicture(const std::string& name, const std::vector<ObjMaterial>& materials) {
  fs::path folder = scratch() / name;
  fs::create_directories(folder);
  std::vector<uint8_t> png = checkerPng();
  writeText(folder / "checker.png", std::string(png.begin(), png.end()));
  std::ostringstream mtl, obj;
  obj << "mtllib quads.mtl\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
  for (size_t q = 0; q < materials.size(); ++q) {
    mtl << "newmtl " << materials[q].name << "\n" << materials[q].lines << "map_Kd checker.png\n";
    float x = float(q) * 1.2f;
    obj << "v " << x << " 0 0\nv " << x + 1 << " 0 0\nv " << x + 1 << " 1 0\nv " << x << " 1 0\n";
    size_t v = q * 4 + 1;
    obj << "usemtl " << materials[q].name << "\nf " << v << "/1 " << v + 1 << "/2 " << v + 2 << "/3 " << v + 3 << "/4\n";
  }
  writeText(folder / "quads.mtl", mtl.str());
  writeText(folder / "quads.obj", obj.str());
  return folder / "quads.obj";
}

std::set<uint8_t> vertexAlphas(const Import& import) {
  std::set<uint8_t> alphas;
  for (const auto& model : import.scene.models)
    for (const SubMesh& sub : model->meshes.keys[0].mesh->subMeshes)
      for (const Vertex& v : sub.vertices) alphas.insert(v.colour[3]);
  return alphas;
}

const Material* materialNamed(const Import& import, const std::string& name) {
  for (unsigned m = 0; m < import.source->mNumMaterials; ++m)
    if (name == import.source->mMaterials[m]->GetName().C_Str()) return import.scene.materials[import.materials[m].material].get();
  return nullptr;
}

TEST(PackPictureSharing, OpacityGlowAndTintRideOnTheMaterialsNotOnCopies) {
  // Two opacities of one picture: one picture, marked to blend, each
  // material's opacity on its vertices.
  auto faded = importFile(quadsOverOnePicture("opacities", {{"half", "Kd 1 1 1\nd 0.5\n"}, {"quarter", "Kd 1 1 1\nd 0.25\n"}}));
  ASSERT_EQ(faded->scene.textures.size(), 1u);
  EXPECT_EQ(faded->scene.textures[0]->opaque, 0);
  EXPECT_EQ(faded->pictureCopies, 0u);
  EXPECT_EQ(vertexAlphas(*faded), (std::set<uint8_t>{64, 128}));

  // Tints and glow colours: one opaque picture; a glow beside a tint is
  // tinted in the material, as it would be in a tinted copy.
  auto glowing = importFile(quadsOverOnePicture(
      "glows", {{"plain", "Kd 1 1 1\n"}, {"red", "Kd 1 0 0\n"}, {"glowing", "Kd 1 1 1\nKe 0.3 0.3 0.3\n"},
                {"red_glowing", "Kd 1 0 0\nKe 0.5 0.5 0.5\n"}}));
  ASSERT_EQ(glowing->scene.textures.size(), 1u);
  EXPECT_EQ(glowing->scene.textures[0]->opaque, 1);
  const Material* redGlowing = materialNamed(*glowing, "red_glowing");
  ASSERT_TRUE(redGlowing);
  const float* emission = redGlowing->emission.keys[0].value;
  EXPECT_FLOAT_EQ(emission[0], 0.5f);
  EXPECT_FLOAT_EQ(emission[1], 0);
  EXPECT_FLOAT_EQ(emission[2], 0);
}

TEST(PackPictureSharing, RemainingCopiesAreNamedWithWhyUnderVerbose) {
  // The player blends by picture: an opaque material and a see-through one
  // cannot share it without the opaque one losing its place in the order.
  fs::path path = quadsOverOnePicture(
      "copies", {{"solid", "Kd 1 1 1\n"}, {"glass", "Kd 1 1 1\nd 0.5\n"}, {"tinted", "Kd 1 0 0\n"}, {"tinted glass", "Kd 0 1 0\nd 0.7\n"}});
  for (bool verbose : {false, true}) {
    PackOptions options;
    options.scenePath = path.string();
    options.verbose = verbose;
    Import import;
    testing::internal::CaptureStderr();
    importScene(import, options);
    std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_EQ(import.scene.textures.size(), 2u);
    EXPECT_EQ(import.pictureCopies, 1u);
    bool named = lines.find("picture \"checker.png\" is stored 2 times: opaque for \"solid\", \"tinted\"; see-through "
                            "(the player blends by picture) for \"glass\", \"tinted glass\"") != std::string::npos;
    EXPECT_EQ(named, verbose) << lines;
  }
}

}  // namespace
