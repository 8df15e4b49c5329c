// Materials and their pictures. The player's textured pass ignores the
// material's diffuse colour and blends only through a texture that is not
// opaque, so a picture's tint and opacity ride on the vertex colours (which
// the textured pass multiplies in) and one stored picture serves every
// material that differs from another only in them; a transparent material
// without a picture gets a one-pixel texture.
#include "platform/console.h"
#include "tools/pack/importer.h"
#include "tools/pack/stage_progress.h"

#include <assimp/GltfMaterial.h>
#include <assimp/material.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>

namespace {

// KHR_materials_unlit as older Assimp readers mark it.
#define UNLIT_KEY "$mat.gltf.unlit", 0, 0

void setColour(Track<ColourKey>& track, float r, float g, float b, float a) {
  track.keys.resize(1);
  track.keys[0] = {0, endOfTime, {r, g, b, a}};
}

void setScalar(Track<ScalarKey>& track, float value) {
  track.keys.resize(1);
  track.keys[0] = {0, endOfTime, value};
}

bool getColour(const aiMaterial* material, const char* key, unsigned type, unsigned index, aiColor4D& colour) {
  return material->Get(key, type, index, colour) == AI_SUCCESS;
}

bool getFloat(const aiMaterial* material, const char* key, unsigned type, unsigned index, float& value) {
  ai_real v;
  if (material->Get(key, type, index, v) != AI_SUCCESS) return false;
  value = float(v);
  return true;
}

// How a picture is turned into a package texture.
struct Bake {
  float factor[4] = {1, 1, 1, 1};  // multiplies r, g, b, a
  enum Alpha { Keep, Opaque, Mask } alpha = Keep;
  float cutoff = 0.5f;
  // Marked as blending even where every pixel is opaque: the opacity or
  // the vertex colours of a material that draws it see-through need it.
  bool blends = false;

  auto tie() const { return std::tuple(factor[0], factor[1], factor[2], factor[3], int(alpha), cutoff, blends); }
  bool operator<(const Bake& other) const { return tie() < other.tie(); }

  // What sets this way of storing a picture apart, for --verbose.
  std::string why() const {
    std::string text = blends ? "see-through (the player blends by picture)" : "opaque";
    if (alpha == Opaque) text += ", alpha mode OPAQUE dropping its alpha";
    if (alpha == Mask) text += ", alpha mode MASK cutting at " + std::to_string(cutoff).substr(0, 4);
    if (factor[0] != 1 || factor[1] != 1 || factor[2] != 1) text += ", tint baked in";
    return text;
  }
};

class TextureTable {
public:
  explicit TextureTable(Import& import) : import(import) {}

  // The package texture for a source picture baked one way; -1 (with a
  // warning) when the picture cannot be had.
  int32_t texture(const aiString& reference, const Bake& bake, const std::string& materialName) {
    std::string key = reference.C_Str();
    auto found = textures.find({key, bake});
    if (found != textures.end()) {
      noteUse(key, found->second, bake.why(), materialName);
      return found->second;
    }
    const RgbaImage* picture = load(key, materialName);
    int32_t index = picture ? add(*picture, bake) : -1;
    noteUse(key, index, bake.why(), materialName);
    textures[{key, bake}] = index;
    return index;
  }

  // The pictures stored more than once, each copy with what made it
  // necessary and the materials that use it, for --verbose; counts the copies.
  void nameCopies() {
    for (const auto& [reference, copies] : storedFor) {
      if (copies.size() < 2) continue;
      import.pictureCopies += uint32_t(copies.size() - 1);
      std::string list;
      for (const auto& [index, copy] : copies) {
        list += std::string(list.empty() ? "" : "; ") + copy.why + " for";
        for (size_t m = 0; m < copy.materials.size(); ++m) list += (m ? ", \"" : " \"") + copy.materials[m] + "\"";
      }
      import.detail("picture \"" + reference + "\" is stored " + std::to_string(copies.size()) + " times: " + list);
    }
  }

  // A one-pixel texture of a colour, for transparency without a picture.
  // The player blends only what a texture marks as not opaque, so one that
  // carries see-through vertex colours is marked so even when the colour
  // itself is opaque.
  int32_t solid(const float colour[4], bool blends = false) {
    RgbaImage pixel;
    pixel.width = pixel.height = 1;
    pixel.pixels.resize(4);
    for (int c = 0; c < 4; ++c) pixel.pixels[c] = uint8_t(std::lround(std::clamp(colour[c], 0.0f, 1.0f) * 255));
    Bake bake;
    bake.blends = blends;
    return add(pixel, bake);
  }

  // The fixed-function passes draw one texture, modulated by the lit
  // colour plus the material's emission, so a glow picture cannot be added
  // after lighting. The nearest they allow: the glow is added into the base
  // picture (or the base colour), and the emission becomes the glow's share
  // of that picture's brightness, so a surface that is mostly glow shows
  // unshaded and one with a little glow stays shaded. -1 when the glow
  // picture cannot be had (load warned).
  struct Glow {
    int32_t texture = -1;
    float share = 0;
  };
  Glow glowing(const aiString* base, const Bake& bake, const aiString& emissive, const aiColor3D& factor,
               const std::string& materialName) {
    auto key = std::tuple(base ? std::string(base->C_Str()) : std::string(), std::string(emissive.C_Str()), bake, factor.r,
                          factor.g, factor.b);
    auto found = glows.find(key);
    if (found != glows.end()) {
      if (base && found->second.texture >= 0) noteUse(base->C_Str(), found->second.texture, "", materialName);
      return found->second;
    }
    Glow& glow = glows[key];
    const RgbaImage* light = load(emissive.C_Str(), materialName);
    if (!light) return glow;
    const RgbaImage* under = base ? load(base->C_Str(), materialName) : nullptr;
    RgbaImage sum;
    sum.width = under ? under->width : light->width;
    sum.height = under ? under->height : light->height;
    sum.pixels.resize(size_t(sum.width) * sum.height * 4);
    const float glowFactor[3] = {factor.r, factor.g, factor.b};
    double glowTotal = 0, total = 0;
    for (uint32_t y = 0; y < sum.height; ++y)
      for (uint32_t x = 0; x < sum.width; ++x) {
        size_t at = (size_t(y) * sum.width + x) * 4;
        // The glow picture may be of another size: nearest texel.
        const uint8_t* e = &light->pixels[(size_t(y) * light->height / sum.height * light->width +
                                           size_t(x) * light->width / sum.width) * 4];
        for (int c = 0; c < 3; ++c) {
          float below = (under ? under->pixels[at + c] / 255.0f : 1.0f) * bake.factor[c];
          float added = e[c] / 255.0f * glowFactor[c];
          float value = std::clamp(below + added, 0.0f, 1.0f);
          sum.pixels[at + c] = uint8_t(std::lround(value * 255));
          glowTotal += std::min(added, value), total += value;
        }
        sum.pixels[at + 3] = uint8_t(std::lround((under ? under->pixels[at + 3] : 255) * std::clamp(bake.factor[3], 0.0f, 1.0f)));
      }
    Bake alphaOnly = bake;
    std::fill(alphaOnly.factor, alphaOnly.factor + 4, 1.0f);
    glow.texture = add(sum, alphaOnly);
    if (base)
      noteUse(base->C_Str(), glow.texture,
              "with glow picture \"" + std::string(emissive.C_Str()) + "\" added in" +
                  (bake.factor[0] != 1 || bake.factor[1] != 1 || bake.factor[2] != 1 ? " over a tint" : ""),
              materialName);
    glow.share = total > 0 ? float(glowTotal / total) : 0.0f;
    return glow;
  }

  // The mean colour of a picture, or null when it cannot be had.
  std::optional<aiColor3D> meanColour(const aiString& reference, const std::string& materialName) {
    const RgbaImage* picture = load(reference.C_Str(), materialName);
    if (!picture || picture->pixels.empty()) return std::nullopt;
    double sum[3] = {0, 0, 0};
    for (size_t i = 0; i < picture->pixels.size(); i += 4)
      for (int c = 0; c < 3; ++c) sum[c] += picture->pixels[i + c];
    double texels = double(picture->pixels.size() / 4) * 255;
    return aiColor3D(float(sum[0] / texels), float(sum[1] / texels), float(sum[2] / texels));
  }

private:
  // One way a source picture is stored, and the materials that draw it so.
  struct Copy {
    std::string why;
    std::vector<std::string> materials;
  };

  void noteUse(const std::string& reference, int32_t index, const std::string& why, const std::string& materialName) {
    if (index < 0) return;
    Copy& copy = storedFor[reference][index];
    if (copy.why.empty()) copy.why = why;
    if (std::find(copy.materials.begin(), copy.materials.end(), materialName) == copy.materials.end())
      copy.materials.push_back(materialName);
  }

  const RgbaImage* load(const std::string& reference, const std::string& materialName) {
    auto cached = pictures.find(reference);
    if (cached != pictures.end()) return cached->second ? &*cached->second : nullptr;
    std::optional<RgbaImage>& slot = pictures[reference];
    std::string reason;
    RgbaImage image;
    const std::string where = "material \"" + materialName + "\": texture \"" + reference + "\"";
    if (const aiTexture* embedded = import.source->GetEmbeddedTexture(reference.c_str())) {
      if (embedded->mHeight == 0) {
        if (!decodeImage(reinterpret_cast<const uint8_t*>(embedded->pcData), embedded->mWidth, image, reason)) {
          import.warn(where + " (embedded): " + reason + "; drawn without it");
          return nullptr;
        }
      } else {
        image.width = embedded->mWidth;
        image.height = embedded->mHeight;
        image.pixels.resize(size_t(image.width) * image.height * 4);
        for (size_t i = 0; i < size_t(image.width) * image.height; ++i) {
          const aiTexel& t = embedded->pcData[i];
          uint8_t* p = &image.pixels[i * 4];
          p[0] = t.r, p[1] = t.g, p[2] = t.b, p[3] = t.a;
        }
      }
      slot = std::move(image);
      return &*slot;
    }

    std::vector<uint8_t> bytes;
    std::string used;
    if (!readTextureFile(import, reference, where, bytes, used)) return nullptr;  // warned
    if (!decodeImage(bytes.data(), bytes.size(), image, reason)) {
      import.warn(where + ": " + used + ": " + reason + "; drawn without it");
      return nullptr;
    }
    slot = std::move(image);
    return &*slot;
  }

  int32_t add(const RgbaImage& picture, const Bake& bake) {
    std::vector<uint8_t> pixels = picture.pixels;
    bool scaled = std::any_of(bake.factor, bake.factor + 4, [](float f) { return f != 1.0f; });
    bool opaque = true;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      uint8_t* p = &pixels[i];
      if (scaled)
        for (int c = 0; c < 4; ++c) p[c] = uint8_t(std::lround(std::clamp(p[c] * bake.factor[c], 0.0f, 255.0f)));
      if (bake.alpha == Bake::Opaque) p[3] = 255;
      else if (bake.alpha == Bake::Mask) p[3] = p[3] >= bake.cutoff * 255.0f ? 255 : 0;
      if (p[3] != 255) opaque = false;
    }
    if (bake.blends) opaque = false;
    // Pictures that come out the same, pixel for pixel, are stored once
    // whatever their source (an opaque picture cut by a mask stays as it was).
    std::vector<uint8_t> png = encodePng(picture.width, picture.height, PixelRgba, pixels.data());
    size_t hash = std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    auto [first, last] = storedPngs.equal_range(hash);
    for (auto it = first; it != last; ++it)
      if (import.pngs[size_t(it->second)] == png && bool(import.scene.textures[size_t(it->second)]->opaque) == opaque)
        return it->second;
    auto texture = std::make_unique<Texture>();
    texture->width = picture.width;
    texture->height = picture.height;
    texture->pixelFormat = PixelRgba;
    texture->opaque = opaque;
    import.scene.textures.push_back(std::move(texture));
    import.pngs.push_back(std::move(png));
    int32_t index = int32_t(import.scene.textures.size() - 1);
    storedPngs.emplace(hash, index);
    return index;
  }

  Import& import;
  std::map<std::string, std::map<int32_t, Copy>> storedFor;  // per source picture: its stored copies by texture
  std::unordered_multimap<size_t, int32_t> storedPngs;  // hash of a stored PNG -> its texture
  std::map<std::string, std::optional<RgbaImage>> pictures;
  std::map<std::pair<std::string, Bake>, int32_t> textures;
  std::map<std::tuple<std::string, std::string, Bake, float, float, float>, Glow> glows;
};

const char* textureTypeName(aiTextureType type) {
  switch (type) {
    case aiTextureType_SPECULAR: return "specular";
    case aiTextureType_AMBIENT: return "ambient";
    case aiTextureType_EMISSIVE: return "emissive";
    case aiTextureType_HEIGHT: return "height";
    case aiTextureType_NORMALS: return "normal";
    case aiTextureType_SHININESS: return "shininess";
    case aiTextureType_OPACITY: return "opacity";
    case aiTextureType_DISPLACEMENT: return "displacement";
    case aiTextureType_LIGHTMAP: return "light";
    case aiTextureType_EMISSION_COLOR: return "emission";
    case aiTextureType_METALNESS: return "metalness";
    case aiTextureType_DIFFUSE_ROUGHNESS: return "roughness";
    case aiTextureType_AMBIENT_OCCLUSION: return "occlusion";
    case aiTextureType_SHEEN: return "sheen";
    case aiTextureType_CLEARCOAT: return "clearcoat";
    case aiTextureType_TRANSMISSION: return "transmission";
    case aiTextureType_UNKNOWN: return "unknown (metallic-roughness)";
    default: return "other";
  }
}

// Assimp's stand-in material for a file that gives none (its own, the 3DS
// reader's, and any of an OFF file, whose format has no materials), with no
// picture of any kind: a colour nobody chose.
bool isPlaceholder(const aiMaterial* material, SourceFormat format) {
  std::string name = material->GetName().C_Str();
  if (name != AI_DEFAULT_MATERIAL_NAME && name != "%%%DEFAULT" && format != SourceFormat::Off) return false;
  for (int type = aiTextureType_NONE; type <= AI_TEXTURE_TYPE_MAX; ++type)
    if (material->GetTextureCount(aiTextureType(type))) return false;
  return true;
}

// A placeholder is drawn in a light neutral grey, as untextured surfaces
// are where a format has no colour at all.
constexpr float placeholderGrey = 0.8f;

// What the scene's faces make of each source material: whether a drawn
// mesh uses it at all (the pictures of one that none uses are not worth
// packing), and whether one of them has see-through vertex colours.
struct MaterialUse {
  bool drawn = false;
  bool seeThroughColours = false;
};

std::vector<MaterialUse> materialUses(const aiScene* source) {
  std::vector<MaterialUse> uses(source->mNumMaterials);
  std::vector<const aiNode*> stack = {source->mRootNode};
  while (!stack.empty()) {
    const aiNode* node = stack.back();
    stack.pop_back();
    for (unsigned i = 0; i < node->mNumChildren; ++i) stack.push_back(node->mChildren[i]);
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
      if (node->mMeshes[i] >= source->mNumMeshes) continue;
      const aiMesh* mesh = source->mMeshes[node->mMeshes[i]];
      if (mesh->mMaterialIndex >= source->mNumMaterials || !(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE)) continue;
      MaterialUse& use = uses[mesh->mMaterialIndex];
      use.drawn = true;
      if (!use.seeThroughColours && usableColours(mesh))
        use.seeThroughColours = std::any_of(mesh->mColors[0], mesh->mColors[0] + mesh->mNumVertices,
                                            [](const aiColor4D& c) { return c.a < 1; });
    }
  }
  return uses;
}

}  // namespace

void importMaterials(Import& import) {
  const aiScene* source = import.source;
  TextureTable table(import);
  std::set<std::string> ignoredMaps;
  std::vector<MaterialUse> uses = materialUses(source);

  import.progress("converting " + std::to_string(source->mNumMaterials) +
                  (source->mNumMaterials == 1 ? " material" : " materials"));
  StageProgress progress = startStage(import, ImportStage::Materials);
  for (unsigned m = 0; m < source->mNumMaterials; ++m) {
    showProgress(progress, m, source->mNumMaterials, "materials");
    const aiMaterial* sourceMaterial = source->mMaterials[m];
    std::string name = sourceMaterial->GetName().C_Str();
    import.detail("material " + std::to_string(m + 1) + " of " + std::to_string(source->mNumMaterials) + ": \"" + name + "\"");
    auto material = std::make_unique<Material>();
    MaterialInfo info;
    info.material = uint32_t(import.scene.materials.size());

    const MaterialUse& use = uses[m];
    info.placeholder = isPlaceholder(sourceMaterial, import.format);
    aiColor4D diffuse(0.8f, 0.8f, 0.8f, 1.0f);
    if (!getColour(sourceMaterial, AI_MATKEY_BASE_COLOR, diffuse)) getColour(sourceMaterial, AI_MATKEY_COLOR_DIFFUSE, diffuse);
    if (info.placeholder) diffuse = aiColor4D(placeholderGrey, placeholderGrey, placeholderGrey, 1);
    float opacity = 1.0f;
    getFloat(sourceMaterial, AI_MATKEY_OPACITY, opacity);
    if (opacity <= 0.0f) {
      // Exporters that write transparency the inverted way give solid
      // surfaces opacity 0; an invisible material is never what was meant.
      import.warn("material \"" + name + "\" has opacity 0; drawn opaque");
      opacity = 1.0f;
    }
    float alpha = std::clamp(std::min(diffuse.a, opacity), 0.0f, 1.0f);

    Bake bake;
    aiString alphaMode;
    if (sourceMaterial->Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS) {
      std::string mode = alphaMode.C_Str();
      if (mode == "OPAQUE") bake.alpha = Bake::Opaque, alpha = 1.0f;
      else if (mode == "MASK") bake.alpha = Bake::Mask, getFloat(sourceMaterial, AI_MATKEY_GLTF_ALPHACUTOFF, bake.cutoff);
    }
    bake.factor[0] = diffuse.r, bake.factor[1] = diffuse.g, bake.factor[2] = diffuse.b, bake.factor[3] = alpha;
    // The opacity of a material with a picture rides on its vertex colours,
    // except under a mask, which cuts the picture where the two together
    // fall below the cut-off.
    float pictureAlpha = bake.alpha == Bake::Mask ? alpha : 1.0f, vertexAlpha = bake.alpha == Bake::Mask ? 1.0f : alpha;
    bake.blends = vertexAlpha < 1.0f || use.seeThroughColours;
    bool opacityOnVertices = false;

    int shadingModel = 0, unlitFlag = 0;
    sourceMaterial->Get(AI_MATKEY_SHADING_MODEL, shadingModel);
    info.unlit = shadingModel == aiShadingMode_NoShading ||
                 (sourceMaterial->Get(UNLIT_KEY, unlitFlag) == AI_SUCCESS);

    aiColor4D emissive(0, 0, 0, 1);
    getColour(sourceMaterial, AI_MATKEY_COLOR_EMISSIVE, emissive);
    float emissiveIntensity = 1.0f;
    if (getFloat(sourceMaterial, AI_MATKEY_EMISSIVE_INTENSITY, emissiveIntensity))
      emissive.r *= emissiveIntensity, emissive.g *= emissiveIntensity, emissive.b *= emissiveIntensity;

    // The base map: the picture, with the colour factor and opacity baked in,
    // and a glow picture added where the two share texture coordinates.
    aiString reference, glowReference;
    aiTextureType baseType = sourceMaterial->GetTextureCount(aiTextureType_BASE_COLOR) ? aiTextureType_BASE_COLOR
                                                                                          : aiTextureType_DIFFUSE;
    bool hasBase = use.drawn && sourceMaterial->GetTextureCount(baseType) &&
                   sourceMaterial->GetTexture(baseType, 0, &reference) == AI_SUCCESS;
    if (hasBase) {
      int channel = 0;
      if (sourceMaterial->Get(AI_MATKEY_UVWSRC(baseType, 0), channel) == AI_SUCCESS && channel >= 0)
        info.uvChannel = uint32_t(channel);
    }
    bool hasGlow = use.drawn && !info.unlit && sourceMaterial->GetTextureCount(aiTextureType_EMISSIVE) &&
                   sourceMaterial->GetTexture(aiTextureType_EMISSIVE, 0, &glowReference) == AI_SUCCESS;
    if (hasGlow) {
      int channel = 0;
      sourceMaterial->Get(AI_MATKEY_UVWSRC(aiTextureType_EMISSIVE, 0), channel);
      // glTF multiplies the picture by the emissive factor; other formats
      // give the picture in place of the colour, which may be left black.
      aiColor3D factor(emissive.r, emissive.g, emissive.b);
      if (import.format != SourceFormat::Gltf && factor.IsBlack()) factor = aiColor3D(1, 1, 1);
      emissive = aiColor4D(0, 0, 0, 1);  // a glow that cannot be drawn is left out, not spread evenly
      if (factor.IsBlack()) {
        // glTF's factor 0 turns the picture off.
      } else if (hasBase && uint32_t(std::max(channel, 0)) != info.uvChannel) {
        if (std::optional<aiColor3D> mean = table.meanColour(glowReference, name)) {
          emissive = aiColor4D(factor.r * mean->r, factor.g * mean->g, factor.b * mean->b, 1);
          import.warn("material \"" + name + "\": the emissive texture uses other texture coordinates than the " +
                      "base texture, and the player draws one texture; its glow is drawn as its mean colour");
        }
      } else {
        Bake glowBake = bake;
        glowBake.factor[3] = pictureAlpha;
        TextureTable::Glow glow = table.glowing(hasBase ? &reference : nullptr, glowBake, glowReference, factor, name);
        if (glow.texture >= 0) {
          material->maps[Material::baseMap] = glow.texture;
          opacityOnVertices = true;
          if (!hasBase) info.uvChannel = uint32_t(std::max(channel, 0));
          emissive = aiColor4D(glow.share, glow.share, glow.share, 1);
        }
      }
    }
    if (hasBase && material->maps[Material::baseMap] < 0) {
      // Lighting's result is multiplied by the picture, and so is a vertex
      // colour's share of it, alpha included: a picture's colour factor and
      // opacity can ride on the vertices and the picture be stored once for
      // all of them. Emission is added before the picture multiplies, so it
      // takes the tint itself; unlit meshes draw without lighting, the
      // vertex colour straight onto the picture.
      Bake picture = bake;
      std::fill(picture.factor, picture.factor + 3, 1.0f);
      picture.factor[3] = pictureAlpha;
      material->maps[Material::baseMap] = table.texture(reference, picture, name);
      if (material->maps[Material::baseMap] >= 0) {
        std::copy(bake.factor, bake.factor + 3, info.vertexFactor);
        emissive.r *= bake.factor[0], emissive.g *= bake.factor[1], emissive.b *= bake.factor[2];
        opacityOnVertices = true;
      }
    }
    if (opacityOnVertices) {
      info.vertexFactor[3] = vertexAlpha;
      info.tinted = std::any_of(info.vertexFactor, info.vertexFactor + 4, [](float f) { return f != 1.0f; });
    }
    if (material->maps[Material::baseMap] < 0 && (alpha < 1.0f || use.seeThroughColours)) {
      // The player blends only through a texture; see-through vertex colours
      // blend through a white one (or the material's colour), their own
      // alpha passing through unchanged.
      float colour[4] = {diffuse.r, diffuse.g, diffuse.b, alpha};
      if (info.placeholder) std::fill(colour, colour + 3, 1.0f);
      material->maps[Material::baseMap] = table.solid(colour, use.seeThroughColours);
    }
    info.textured = material->maps[Material::baseMap] >= 0;
    if (info.textured) {
      material->mapMatrices[Material::baseMap].keys.resize(1);
      material->mapMatrices[Material::baseMap].keys[0].startTime = 0;
      material->mapMatrices[Material::baseMap].keys[0].endTime = endOfTime;
      std::copy(identityMatrix.m, identityMatrix.m + 16, material->mapMatrices[Material::baseMap].keys[0].matrix);
    }
    if (use.drawn && sourceMaterial->GetTextureCount(aiTextureType_REFLECTION) &&
        sourceMaterial->GetTexture(aiTextureType_REFLECTION, 0, &reference) == AI_SUCCESS)
      material->maps[Material::reflectionMap] = table.texture(reference, Bake{}, name);
    for (int type = aiTextureType_SPECULAR; type <= AI_TEXTURE_TYPE_MAX; ++type)
      if (use.drawn && type != aiTextureType_REFLECTION && type != aiTextureType_BASE_COLOR && !(type == aiTextureType_EMISSIVE && hasGlow) &&
          sourceMaterial->GetTextureCount(aiTextureType(type)))
        ignoredMaps.insert(textureTypeName(aiTextureType(type)));

    // Colours. Ambient light lights a surface in its diffuse colour unless
    // the file gives an ambient colour of its own.
    aiColor4D ambient(0, 0, 0, 1), specular(0, 0, 0, 1);
    if (!getColour(sourceMaterial, AI_MATKEY_COLOR_AMBIENT, ambient) || (ambient.r + ambient.g + ambient.b) == 0)
      ambient = diffuse;
    float exponent = 0, strength = 1, roughness = 1;
    getFloat(sourceMaterial, AI_MATKEY_SHININESS, exponent);
    // Collada and some FBX exporters write shininess as a 0..1 glossiness.
    // As an exponent such a value is a highlight over the whole lit side,
    // never what was meant, so it is taken as a share of the 0..128 range.
    if (exponent > 0 && exponent <= 1) exponent *= 128;
    getFloat(sourceMaterial, AI_MATKEY_SHININESS_STRENGTH, strength);
    if (exponent > 0 && getColour(sourceMaterial, AI_MATKEY_COLOR_SPECULAR, specular)) {
      specular.r *= strength, specular.g *= strength, specular.b *= strength;
    } else if (getFloat(sourceMaterial, AI_MATKEY_ROUGHNESS_FACTOR, roughness) && roughness < 1) {
      // A metallic-roughness surface: a highlight that narrows as it gets smoother.
      float smooth = 1.0f - std::clamp(roughness, 0.0f, 1.0f);
      specular = aiColor4D(0.5f * smooth, 0.5f * smooth, 0.5f * smooth, 1);
      exponent = 2 + smooth * smooth * 126;
    } else {
      specular = aiColor4D(0, 0, 0, 1);
      exponent = 0;
    }
    if (info.placeholder) {
      ambient = diffuse;
      specular = aiColor4D(0, 0, 0, 1);
      exponent = 0;
    }

    if (!info.textured) {
      std::copy(&diffuse.r, &diffuse.r + 3, info.vertexFactor);
      info.vertexFactor[3] = alpha;
    }
    if (info.unlit) {
      // Nodes of unlit meshes draw without lighting, the colour on their
      // vertices; should one be lit after all, its colour comes through
      // emission alone, and a textured pass saturates to the picture's colour.
      emissive = info.textured ? aiColor4D(1, 1, 1, 1) : diffuse;
      diffuse = ambient = specular = aiColor4D(0, 0, 0, alpha);
    }
    setScalar(material->shininess, std::clamp(exponent / 128.0f, 0.0f, 1.0f));
    setColour(material->emission, emissive.r, emissive.g, emissive.b, 1);
    setColour(material->specular, specular.r, specular.g, specular.b, specular.r + specular.g + specular.b > 0 ? 1 : 0);
    setColour(material->diffuse, diffuse.r, diffuse.g, diffuse.b, alpha);
    setColour(material->ambient, ambient.r, ambient.g, ambient.b, alpha);
    setScalar(material->reservedScalar, info.textured ? 0.0f : 1.0f);

    int flag = 0;
    if (sourceMaterial->Get(AI_MATKEY_TWOSIDED, flag) == AI_SUCCESS) material->twoSided = flag != 0;
    flag = 0;
    if (sourceMaterial->Get(AI_MATKEY_ENABLE_WIREFRAME, flag) == AI_SUCCESS) material->wireframe = flag != 0;
    material->flat = shadingModel == aiShadingMode_Flat;

    import.scene.materials.push_back(std::move(material));
    import.materials.push_back(info);
  }

  table.nameCopies();
  endStage(progress);
  if (!ignoredMaps.empty()) {
    std::string list;
    for (const std::string& name : ignoredMaps) list += (list.empty() ? "" : ", ") + name;
    import.warn("materials use maps the player does not draw (" + list + "); they are left out");
  }
}
