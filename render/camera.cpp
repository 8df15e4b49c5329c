#include "render/math.h"
#include "scene/camera.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

namespace {

void lookAt(const CameraKey& k) {
  gluLookAt(k.position[0], k.position[1], k.position[2], k.position[0] + k.direction[0],
            k.position[1] + k.direction[1], k.position[2] + k.direction[2], k.up[0], k.up[1], k.up[2]);
}

// Planes of the current projection matrix (projection x view, so world
// space), normalised so that a x + b y + c z + d is the signed distance.
void extractFrustum(Plane frustum[6]) {
  float m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  auto row = [&](int i, float s, int j) {
    float p[4];
    for (int c = 0; c < 4; ++c) p[c] = m[c * 4 + i] + s * m[c * 4 + j];
    return Plane{p[0], p[1], p[2], p[3]};
  };
  Plane planes[6] = {row(3, -1, 0), row(3, 1, 0), row(3, 1, 1), row(3, -1, 1), row(3, -1, 2), row(3, 1, 2)};
  for (int i = 0; i < 6; ++i) {
    Plane p = planes[i];
    float l = length({p.a, p.b, p.c});
    // A degenerate projection gives a plane with no direction; keep it as
    // the zero plane, which holds every point in front of it.
    frustum[i] = l > 0 ? Plane{p.a / l, p.b / l, p.c / l, p.d / l} : Plane{0, 0, 0, 0};
  }
}

}  // namespace

void Camera::apply(uint32_t time) {
  const CameraKey* k = keys.find(time);
  if (!k) {
    // A camera without keys sees through identity matrices and culls nothing.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (Plane& p : frustum) p = {0, 0, 0, 1};
    return;
  }
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // A minimised preview has no height (or width): draw with a square aspect
  // rather than divide by zero.
  double aspect = viewport[2] > 0 && viewport[3] > 0 ? double(viewport[2]) / viewport[3] : 1.0;

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (k->perspective & 0xFF) {
    gluPerspective(k->fieldOfView, aspect, k->nearClip, k->farClip);
    glScalef(k->zoom, k->zoom, k->zoom);
  } else {
    double h = std::tan(k->fieldOfView * 0.5 * 0.017453292) * k->zoom;
    double w = h * aspect;
    glOrtho(-w, w, -h, h, k->nearClip, k->farClip);
  }
  glPushMatrix();
  lookAt(*k);
  extractFrustum(frustum);
  glPopMatrix();

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  lookAt(*k);
}
