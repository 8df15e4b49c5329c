// Joining identical vertices in place: twins in position, bone weights and
// (but for rounding) every other attribute become one, faces and weights
// follow, vertices no face uses go, and nothing else is merged.
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

namespace {

// Two triangles sharing an edge, written as unshared corners (the way
// Assimp's readers hand them over), with one bone over all of them.
std::unique_ptr<aiScene> twoTriangles() {
  auto scene = std::make_unique<aiScene>();
  scene->mNumMeshes = 1;
  scene->mMeshes = new aiMesh*[1];
  aiMesh* mesh = scene->mMeshes[0] = new aiMesh();
  const aiVector3D corners[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh->mNumVertices = 6;
  mesh->mVertices = new aiVector3D[6];
  mesh->mNormals = new aiVector3D[6];
  mesh->mTextureCoords[0] = new aiVector3D[6];
  for (unsigned v = 0; v < 6; ++v) {
    mesh->mVertices[v] = corners[v];
    mesh->mNormals[v] = {0, 0, 1};
    mesh->mTextureCoords[0][v] = {corners[v].x, corners[v].y, 0};
  }
  mesh->mNumFaces = 2;
  mesh->mFaces = new aiFace[2];
  for (unsigned f = 0; f < 2; ++f) {
    mesh->mFaces[f].mNumIndices = 3;
    mesh->mFaces[f].mIndices = new unsigned[3]{3 * f, 3 * f + 1, 3 * f + 2};
  }
  mesh->mNumBones = 1;
  mesh->mBones = new aiBone*[1];
  aiBone* bone = mesh->mBones[0] = new aiBone();
  bone->mNumWeights = 6;
  bone->mWeights = new aiVertexWeight[6];
  for (unsigned v = 0; v < 6; ++v) bone->mWeights[v] = aiVertexWeight(v, 1.0f);
  return scene;
}

aiVector3D corner(const aiMesh* mesh, unsigned face, unsigned k) { return mesh->mVertices[mesh->mFaces[face].mIndices[k]]; }

TEST(JoinVertices, TwinsBecomeOneAndAnyDifferenceKeepsThemApart) {
  struct Case {
    const char* change;
    void (*apply)(aiMesh*);
    unsigned vertices;
  } cases[] = {
      {"nothing", [](aiMesh*) {}, 4},
      {"a texture coordinate", [](aiMesh* m) { m->mTextureCoords[0][3].x = 0.5f; }, 5},
      {"a normal", [](aiMesh* m) { m->mNormals[5] = {0, 1, 0}; }, 5},
      {"a bone weight", [](aiMesh* m) { m->mBones[0]->mWeights[3].mWeight = 0.5f; }, 5},
      {"a position by a float's last bit", [](aiMesh* m) { m->mVertices[3].x = std::nextafter(1.0f, 2.0f); }, 5},
      {"a normal by rounding", [](aiMesh* m) { m->mNormals[3].z = std::nextafter(1.0f, 0.0f); }, 4},
      {"a vertex no face uses (dropped)", [](aiMesh* m) { m->mVertices[5] = {9, 9, 9}, m->mFaces[1].mIndices[2] = 2; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    auto scene = twoTriangles();
    aiMesh* mesh = scene->mMeshes[0];
    c.apply(mesh);
    const aiVector3D before[2][3] = {{corner(mesh, 0, 0), corner(mesh, 0, 1), corner(mesh, 0, 2)},
                                     {corner(mesh, 1, 0), corner(mesh, 1, 1), corner(mesh, 1, 2)}};
    joinIdenticalVertices(scene.get());
    EXPECT_EQ(mesh->mNumVertices, c.vertices);
    for (unsigned f = 0; f < 2; ++f)
      for (unsigned k = 0; k < 3; ++k) {
        EXPECT_LT(mesh->mFaces[f].mIndices[k], mesh->mNumVertices);
        EXPECT_EQ(corner(mesh, f, k), before[f][k]) << "face " << f << " corner " << k;
      }
    // One weight per vertex kept, each naming a vertex that is there.
    const aiBone* bone = mesh->mBones[0];
    EXPECT_EQ(bone->mNumWeights, c.vertices);
    std::vector<int> weighted(mesh->mNumVertices, 0);
    for (unsigned w = 0; w < bone->mNumWeights; ++w) {
      ASSERT_LT(bone->mWeights[w].mVertexId, mesh->mNumVertices);
      ++weighted[bone->mWeights[w].mVertexId];
    }
    EXPECT_EQ(std::count(weighted.begin(), weighted.end(), 1), int(c.vertices));
  }
}

}  // namespace
