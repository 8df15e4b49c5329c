// Lines and points in a scene file (AC3D line objects, glTF LINES and
// POINTS primitives) are counted in one warning, not drawn. Drawn as thin
// geometry they would need a width, and any width in scene units is wrong
// at some distance: a hairline close up turns into a bar, and far away it
// falls between pixels. Files use them for outlines, guides and helper
// shapes that their own programs draw unlit and one pixel wide, which the
// player's lit triangles cannot show as their authors saw them.
#include "tools/pack/importer.h"

void count(LooseElements& loose, const aiMesh* mesh) {
  if (mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE) return;
  bool any = false;
  for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
    unsigned corners = mesh->mFaces[f].mNumIndices;
    if (corners == 1) ++loose.points, any = true;
    else if (corners == 2) ++loose.lines, any = true;
  }
  loose.meshes += any;
}

void warnLooseElements(Import& import, const LooseElements& loose) {
  if (!loose.meshes) return;
  auto some = [](size_t n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); };
  std::string what = loose.lines && loose.points ? some(loose.lines, "line", "lines") + " and " + some(loose.points, "point", "points")
                     : loose.lines           ? some(loose.lines, "line", "lines")
                                             : some(loose.points, "point", "points");
  bool one = loose.lines + loose.points == 1;
  import.warn(what + " (in " + some(loose.meshes, "mesh", "meshes") + (one ? ") is" : ") are") +
              " left out; the player draws triangles only, and lines or points given a width would change size with the distance");
}
