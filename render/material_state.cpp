// The GL state of a material's drawing passes, and loading a light slot.
// All texturing is on texture unit 0 with the fixed-function pipeline; the
// colours, shininess and texture matrix are read from tracks at the pass's
// time, so materials animate.

#include "scene/camera.h"
#include "scene/material.h"
#include "scene/scene.h"

#include <GL/gl.h>

namespace {

constexpr float transparentBlack[4] = {0, 0, 0, 0};
constexpr float white[4] = {1, 1, 1, 1};

// What a track with no keys gives: OpenGL's own initial value for the
// parameter, so an empty track draws as if the parameter had never been set.
constexpr float black[4] = {0, 0, 0, 1};
constexpr float defaultDiffuse[4] = {0.8f, 0.8f, 0.8f, 1};
constexpr float defaultAmbient[4] = {0.2f, 0.2f, 0.2f, 1};
constexpr float defaultLightPosition[4] = {0, 0, 1, 0};
constexpr float defaultSpotDirection[3] = {0, 0, -1};

const float* colourAt(Track<ColourKey>& track, uint32_t time, const float* empty) {
  const ColourKey* key = track.find(time);
  return key ? key->value : empty;
}

float scalarAt(Track<ScalarKey>& track, uint32_t time, float empty) {
  const ScalarKey* key = track.find(time);
  return key ? key->value : empty;
}

// The texture a map slot names. Loading refuses indices that name no
// texture; a material built in memory with such an index draws as if the
// slot were empty rather than reach past the scene's textures.
Texture* mapTexture(const Material& material, int slot) {
  int32_t index = material.maps[slot];
  if (index < 0 || size_t(index) >= scene.textures.size()) return nullptr;
  return scene.textures[size_t(index)].get();
}

// Specular counts as on when any of its four components, alpha included, is
// not zero; a track without keys has none to add.
bool specularOn(Material& material, uint32_t time) {
  const ColourKey* key = material.specular.find(time);
  if (!key) return false;
  const float* c = key->value;
  return c[0] != 0.0f || c[1] != 0.0f || c[2] != 0.0f || c[3] != 0.0f;
}

enum class PassKind { Base, Specular, Reflection, RasterOnly };

// Pass 0 is the base; pass 1 the specular pass when the base is textured and
// specular is on, else the reflection; pass 2 the reflection. beginPass and
// endPass both ask here, with the same time, so an end always matches its
// begin (a reflection pass asked of a material without a reflection map sets
// only the raster state, as any other pass number does).
PassKind passKind(Material& material, uint32_t pass, uint32_t time) {
  bool textured = mapTexture(material, Material::baseMap);
  bool reflective = mapTexture(material, Material::reflectionMap);
  if (pass == 0) return PassKind::Base;
  if (pass == 1 && textured && specularOn(material, time)) return PassKind::Specular;
  if ((pass == 1 || pass == 2) && reflective) return PassKind::Reflection;
  return PassKind::RasterOnly;
}

void setMaterialColours(const float* specular, const float* emission, const float* diffuse,
                        const float* ambient) {
  glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
  glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
  glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
}

void setShininess(Material& material, uint32_t time) {
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, scalarAt(material.shininess, time, 0.0f) * 128.0f);
}

void beginRaster(const Material& material) {
  if (material.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  if (material.twoSided) {
    glDisable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
  }
  if (material.flat) glShadeModel(GL_FLAT);
}

void endRaster(const Material& material) {
  if (material.wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  if (material.twoSided) {
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
  }
  if (material.flat) glShadeModel(GL_SMOOTH);
}

void bindModulated(Texture& texture) {
  glEnable(GL_TEXTURE_2D);
  texture.bind();
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void resetTextureMatrix() {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
}

void beginBase(Material& material, uint32_t time, bool vertexColours) {
  Texture* base = mapTexture(material, Material::baseMap);
  setShininess(material, time);
  if (base) {
    // A textured surface takes its colour from the texture; its specular
    // colour goes to a pass of its own, added over the texture.
    setMaterialColours(transparentBlack, colourAt(material.emission, time, black), white, white);
  } else {
    setMaterialColours(colourAt(material.specular, time, black),
                       colourAt(material.emission, time, black),
                       colourAt(material.diffuse, time, defaultDiffuse),
                       colourAt(material.ambient, time, defaultAmbient));
  }
  if (vertexColours) {
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glEnableClientState(GL_COLOR_ARRAY);
  }
  if (!base) return;

  bindModulated(*base);
  // The key's matrix works in a texture space whose t axis points the other
  // way, so it is framed by two flips of t.
  const MatrixKey* key = material.mapMatrices[Material::baseMap].find(time);
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  glScalef(1, -1, 1);
  if (key) glMultMatrixf(key->matrix);
  glScalef(1, -1, 1);
  glMatrixMode(GL_MODELVIEW);
  if (!base->opaque) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Fully transparent texels write no depth either.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
  }
}

void endBase(const Material& material) {
  if (Texture* base = mapTexture(material, Material::baseMap)) {
    if (!base->opaque) {
      glDisable(GL_ALPHA_TEST);
      glDisable(GL_BLEND);
    }
    resetTextureMatrix();
    glDisable(GL_TEXTURE_2D);
  }
  if (material.passVertexColours) {
    glDisable(GL_COLOR_MATERIAL);
    glDisableClientState(GL_COLOR_ARRAY);
  }
}

void beginSpecular(Material& material, uint32_t time) {
  setShininess(material, time);
  setMaterialColours(colourAt(material.specular, time, black), transparentBlack, transparentBlack,
                     transparentBlack);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
}

void beginReflection(const Material& material) {
  glDisable(GL_LIGHTING);
  glColor4f(1, 1, 1, 1);
  bindModulated(*mapTexture(material, Material::reflectionMap));
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  glEnable(GL_TEXTURE_GEN_S);
  glEnable(GL_TEXTURE_GEN_T);
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
}

void endReflection() {
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_LIGHTING);
  glDisable(GL_BLEND);
  glDisable(GL_TEXTURE_GEN_S);
  glDisable(GL_TEXTURE_GEN_T);
}

}  // namespace

uint32_t Material::passCount(uint32_t time) {
  uint32_t count = mapTexture(*this, baseMap) && specularOn(*this, time) ? 2 : 1;
  return count + (mapTexture(*this, reflectionMap) ? 1 : 0);
}

bool Material::isBlended() const {
  const Texture* base = mapTexture(*this, baseMap);
  return base && !base->opaque;
}

void Material::beginPass(uint32_t pass, uint32_t time, bool vertexColours) {
  this->pass = pass;
  passTime = time;
  passVertexColours = vertexColours;
  beginRaster(*this);
  switch (passKind(*this, pass, time)) {
    case PassKind::Base: beginBase(*this, time, vertexColours); break;
    case PassKind::Specular: beginSpecular(*this, time); break;
    case PassKind::Reflection: beginReflection(*this); break;
    case PassKind::RasterOnly: break;
  }
}

void Material::endPass() {
  switch (passKind(*this, pass, passTime)) {
    case PassKind::Base: endBase(*this); break;
    case PassKind::Specular: glDisable(GL_BLEND); break;
    case PassKind::Reflection: endReflection(); break;
    case PassKind::RasterOnly: break;
  }
  endRaster(*this);
}

void Light::apply(uint32_t slot, uint32_t time) {
  // A light of type 1 takes a slot and keeps whatever the slot last held.
  if (type == 1) return;
  GLenum light = GL_LIGHT0 + slot;
  // The camera's view is current: positions and directions are given in
  // world space and carried through it.
  glPushMatrix();
  glLightfv(light, GL_POSITION, colourAt(position, time, defaultLightPosition));
  glLightfv(light, GL_DIFFUSE, colourAt(diffuse, time, black));
  glLightfv(light, GL_SPECULAR, colourAt(specular, time, black));
  if (type == 3) {
    const VectorKey* direction = spotDirection.find(time);
    glLightfv(light, GL_SPOT_DIRECTION, direction ? direction->value : defaultSpotDirection);
    glLightf(light, GL_SPOT_EXPONENT, scalarAt(spotExponent, time, 0.0f));
    glLightf(light, GL_SPOT_CUTOFF, scalarAt(spotCutoff, time, 180.0f));
  } else {
    // Slots pass from light to light as nodes rank them by distance: a cone
    // left behind by a spot light would otherwise narrow this light too.
    glLightf(light, GL_SPOT_CUTOFF, 180.0f);
  }
  glLightf(light, GL_CONSTANT_ATTENUATION, scalarAt(constantAttenuation, time, 1.0f));
  glLightf(light, GL_LINEAR_ATTENUATION, scalarAt(linearAttenuation, time, 0.0f));
  glLightf(light, GL_QUADRATIC_ATTENUATION, scalarAt(quadraticAttenuation, time, 0.0f));
  glPopMatrix();
}
