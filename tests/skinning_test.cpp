/*
 * Checks deform, which moves a mesh's vertices by weighted bone matrices and stores the result in
 * each sub-mesh's deformedVertices. The fixture puts three nodes into the global scene, and the
 * tests set their matrices, add vertices with weights, call deform and read the result through
 * out. A null return means success; otherwise deform returns a message. The result is cached in
 * the mesh under scene.sceneTime, so a test that wants a second calculation after a success must
 * change the time first.
 */
#include "render/math.h"
#include "render/skinning.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Rotation for row vectors: the first row is where the x axis goes, (cos, sin, 0). With this
// convention multiply(a, b) applies a first and then b.
Matrix rotationZ(float radians) {
  Matrix m = identityMatrix;
  m.m[0] = std::cos(radians), m.m[1] = std::sin(radians);
  m.m[4] = -std::sin(radians), m.m[5] = std::cos(radians);
  return m;
}

// The normal is (0, 1, 0). Colour and texture coordinates get recognisable values because deform
// must carry them over unchanged.
Vertex vertex(float x, float y, float z) {
  Vertex v{};
  v.position[0] = x, v.position[1] = y, v.position[2] = z;
  v.normal[1] = 1;
  v.colour[0] = 10, v.colour[3] = 200;
  v.texCoord[0] = 0.25f, v.texCoord[1] = -0.5f;
  return v;
}

// Fills the slots in the order given and accepts at most four pairs. The rest keep index -1 and
// weight NAN, so if deform used an empty slot the NAN would spread into the position.
SkinWeights weights(std::initializer_list<std::pair<int32_t, float>> entries) {
  SkinWeights w;
  for (int i = 0; i < 4; ++i) w.boneNodes[i] = -1, w.weights[i] = NAN;
  int i = 0;
  for (auto [bone, weight] : entries) w.boneNodes[i] = bone, w.weights[i] = weight, ++i;
  return w;
}

// Node 0 shows the mesh; nodes 1 and 2 are bones.
struct Skinning : testing::Test {
  Mesh mesh;
  // The scene owns the nodes through unique_ptr, so these pointers stay valid when a test adds
  // another node and the vector grows.
  Node* owner;
  Node* bones[2];

  void SetUp() override {
    // Weights name bones by their index in scene.nodes, so the list must be empty before the three
    // nodes go in at 0, 1 and 2.
    destroyScene();
    for (int i = 0; i < 3; ++i) scene.nodes.push_back(std::make_unique<Node>());
    owner = scene.nodes[0].get();
    bones[0] = scene.nodes[1].get();
    bones[1] = scene.nodes[2].get();
    // The time must differ from a fresh mesh's deformedAt, or the first deform would take the mesh
    // as already done.
    scene.sceneTime = 7;
    mesh.skinned = 1;
    mesh.subMeshes.resize(2);
  }
  void TearDown() override { destroyScene(); }

  // Adds a vertex and its weights together, since entry i of skinWeights belongs to vertex i.
  void add(int sub, const Vertex& v, const SkinWeights& w) {
    mesh.subMeshes[sub].vertices.push_back(v);
    mesh.subMeshes[sub].skinWeights.push_back(w);
  }
  // Owner placed by world; every bone's hierarchy equal to it, so with
  // identity bind and offsets a bone leaves its vertices where they are.
  void place(const Matrix& world) {
    owner->worldMatrix = world;
    for (Node* bone : bones) bone->hierarchyMatrix = world;
  }
  // Valid only after a successful deform, which fills deformedVertices.
  const Vertex& out(int sub, int v) { return mesh.subMeshes[sub].deformedVertices[v]; }
};

}  // namespace

TEST_F(Skinning, IdentityBindKeepsPositionsNormalsAndTheRestOfTheRecord) {
  place(multiply(rotationZ(0.7f), translation(3, -2, 5)));
  add(0, vertex(1, 2, 3), weights({{1, 1}}));
  add(1, vertex(-4, 0, 1), weights({{2, 1}}));
  // A vertex without influences sums to nothing. Its normal has length zero, and normalising it
  // must give zero and not NAN.
  add(1, vertex(9, 9, 9), weights({}));
  ASSERT_EQ(deform(mesh, *owner), nullptr);
  EXPECT_EQ(mesh.deformedAt, 7u);
  EXPECT_NEAR(out(0, 0).position[0], 1, 1e-5f);
  EXPECT_NEAR(out(0, 0).position[1], 2, 1e-5f);
  EXPECT_NEAR(out(0, 0).position[2], 3, 1e-5f);
  EXPECT_NEAR(out(0, 0).normal[1], 1, 1e-6f);
  EXPECT_NEAR(out(1, 0).position[0], -4, 1e-5f);
  EXPECT_EQ(out(0, 0).colour[3], 200);
  EXPECT_EQ(out(0, 0).texCoord[1], -0.5f);
  // No bone at all: the origin and a zero normal.
  EXPECT_EQ(out(1, 1).position[0], 0);
  EXPECT_EQ(out(1, 1).normal[1], 0);
}

TEST_F(Skinning, WeightsScalePositionsButNormalsStayUnit) {
  place(identityMatrix);
  // The weights add up to 0.5 and are not scaled up to 1, so the position shrinks with them. The
  // normal's y sums to 0.25 x 1 + 0.25 x 0.25 = 0.3125, because the scale of 4 acts inversely on
  // normals, and is then brought back to length 1.
  bones[1]->hierarchyMatrix = multiply(scaling(1, 4, 1), translation(0, 0, 2));
  add(0, vertex(2, 4, 6), weights({{1, 0.25f}, {2, 0.25f}}));
  ASSERT_EQ(deform(mesh, *owner), nullptr);
  // 0.25 x (2, 4, 6) + 0.25 x (2, 16, 8)
  EXPECT_FLOAT_EQ(out(0, 0).position[0], 1);
  EXPECT_FLOAT_EQ(out(0, 0).position[1], 5);
  EXPECT_FLOAT_EQ(out(0, 0).position[2], 3.5f);
  const float* n = out(0, 0).normal;
  EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-6f);
}

TEST_F(Skinning, BoundsEncloseExactlyTheDeformedPositions) {
  place(translation(1, 1, 1));
  bones[0]->hierarchyMatrix = translation(11, 1, 1);  // moves its vertices by +10 in x
  add(0, vertex(0, 0, 0), weights({{1, 1}}));
  add(0, vertex(1, -3, 2), weights({{2, 1}}));
  add(1, vertex(-5, 2, 0), weights({{2, 1}}));
  // Bounds that were merely widened would keep this -100. The deformed points are (10, 0, 0), (1,
  // -3, 2) and (-5, 2, 0), so the smallest x must be -5.
  mesh.bounds.min[0] = -100;  // stale values from the package
  ASSERT_EQ(deform(mesh, *owner), nullptr);
  const Bounds& all = mesh.bounds;
  EXPECT_EQ(all.min[0], -5);
  EXPECT_EQ(all.max[0], 10);
  EXPECT_EQ(all.min[1], -3);
  EXPECT_EQ(all.max[1], 2);
  EXPECT_EQ(all.min[2], 0);
  EXPECT_EQ(all.max[2], 2);
  const Bounds& first = mesh.subMeshes[0].bounds;
  EXPECT_EQ(first.min[0], 1);
  EXPECT_EQ(first.max[0], 10);
  EXPECT_EQ(mesh.subMeshes[1].bounds.max[1], 2);
}

TEST_F(Skinning, OncePerSceneTimeWhicheverNodeAsks) {
  place(identityMatrix);
  add(0, vertex(1, 0, 0), weights({{1, 1}}));
  ASSERT_EQ(deform(mesh, *owner), nullptr);
  // The bone moves while the time stays at 7, so the x of 1 below can only come from the cache. At
  // time 8 the same matrix gives 1 + 5 = 6.
  bones[0]->hierarchyMatrix = translation(5, 0, 0);
  ASSERT_EQ(deform(mesh, *bones[1]), nullptr);  // another node, same time: the cache stands
  EXPECT_EQ(out(0, 0).position[0], 1);
  scene.sceneTime = 8;
  ASSERT_EQ(deform(mesh, *owner), nullptr);
  EXPECT_EQ(out(0, 0).position[0], 6);
}

TEST_F(Skinning, OneMatrixPerBoneGivesTheSameBitsAsOnePerVertex) {
  owner->worldMatrix = multiply(rotationZ(0.3f), translation(0.1f, 2, -7));
  owner->bindShape = multiply(scaling(1.5f, 1.5f, 1.5f), rotationZ(-0.2f));
  bones[0]->boneOffset = translation(-1, 0.5f, 0);
  bones[0]->hierarchyMatrix = multiply(rotationZ(1.1f), translation(4, 4, 0));
  bones[1]->boneOffset = rotationZ(0.9f);
  bones[1]->hierarchyMatrix = multiply(scaling(0.5f, 2, 1), translation(-3, 1, 2));
  for (int i = 0; i < 20; ++i) {
    Vertex v = vertex(i * 0.37f, -i * 1.1f, 3 - i * 0.2f);
    v.normal[0] = 0.6f, v.normal[1] = 0, v.normal[2] = 0.8f;
    // Even vertices go to sub-mesh 0 with node 1 at 0.7 and node 2 at 0.3; odd ones go to sub-mesh
    // 1 with the two swapped. Both bones are thus used in both sub-meshes and in either order.
    add(i % 2, v, weights({{1 + i % 2, 0.7f}, {2 - i % 2, 0.3f}}));
  }
  ASSERT_EQ(deform(mesh, *owner), nullptr);
  for (int s = 0; s < 2; ++s) {
    const SubMesh& sub = mesh.subMeshes[s];
    for (size_t v = 0; v < sub.vertices.size(); ++v) {
      Vector3 position{0, 0, 0}, normal{0, 0, 0};
      for (int i = 0; i < 2; ++i) {
        const Node& bone = *scene.nodes[sub.skinWeights[v].boneNodes[i]];
        Matrix ownerInverse, inv;
        ASSERT_TRUE(inverse(owner->worldMatrix, ownerInverse));
        // The grouping matters as much as the order. Floating-point products are not associative,
        // so a different grouping in deform could change the last bits and fail the comparison
        // below.
        Matrix w = multiply(multiply(multiply(owner->bindShape, bone.boneOffset), bone.hierarchyMatrix), ownerInverse);
        ASSERT_TRUE(inverse(w, inv));
        float weight = sub.skinWeights[v].weights[i];
        position = position + transformPoint(toVector(sub.vertices[v].position), w) * weight;
        // Normals go through the transposed inverse, which keeps them perpendicular to the surface
        // under uneven scaling. This is also why a matrix without an inverse has to be a failure.
        normal = normal + transformNormal(toVector(sub.vertices[v].normal), transpose(inv)) * weight;
      }
      normal = normalise(normal);
      const Vertex& d = sub.deformedVertices[v];
      // memcmp compares the three floats bit by bit, so even a difference between 0 and -0 counts.
      EXPECT_EQ(std::memcmp(d.position, &position, 12), 0) << "sub-mesh " << s << " vertex " << v;
      EXPECT_EQ(std::memcmp(d.normal, &normal, 12), 0) << "sub-mesh " << s << " vertex " << v;
    }
  }
}

TEST_F(Skinning, SingularMatricesFailAndTheNextCallTriesAgain) {
  place(identityMatrix);
  add(0, vertex(1, 0, 0), weights({{1, 1}}));
  scene.nodes.push_back(std::make_unique<Node>());
  scene.nodes[3]->hierarchyMatrix = scaling(0, 0, 0);  // a bone no vertex uses: no failure

  bones[0]->hierarchyMatrix = scaling(1, 0, 1);
  EXPECT_STREQ(deform(mesh, *owner), "Singular");
  // A failure leaves a mark that is not the current time. Without it the calls below, still at
  // time 7, could take the failed result for a finished one.
  EXPECT_EQ(mesh.deformedAt, 0xFFFFFFFFu);

  bones[0]->hierarchyMatrix = identityMatrix;
  owner->worldMatrix = scaling(0, 1, 1);
  EXPECT_STREQ(deform(mesh, *owner), "Singular");

  owner->worldMatrix = identityMatrix;
  EXPECT_EQ(deform(mesh, *owner), nullptr);
  EXPECT_EQ(mesh.deformedAt, 7u);

  // A bone index that names no node fails instead of reading past the nodes.
  scene.sceneTime = 8;
  mesh.subMeshes[0].skinWeights[0].boneNodes[0] = 40;
  EXPECT_STREQ(deform(mesh, *owner), boneOutOfRangeFailure);
}
