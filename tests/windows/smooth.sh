#!/bin/sh
# Smooth edges in the Windows saver: an unlit white triangle over black,
# packed from a small glTF written here and drawn by /s. The default,
# automatic, leaves them off on Wine's renderer (llvmpipe, a software one)
# and the log says so: only the two colours. Forced on (smoothEdges 1 in the
# registry) the screenshot holds greys between the two colours along the
# edges (4 samples resolve to three of them); forced off (0) only the two.
. "$(dirname "$0")/common"

# Three corners at odd slopes, and their indices, inline.
cat >"$scratch/triangle.gltf" <<'GLTF'
{"asset":{"version":"2.0"},
 "extensionsUsed":["KHR_materials_unlit"],
 "buffers":[{"byteLength":44,"uri":"data:application/octet-stream;base64,mpmZv2ZmZr8AAAAAZmamP5qZGb8AAAAAmpmZvs3MjD8AAAAAAAABAAIAAAA="}],
 "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6}],
 "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[-1.2,-0.9,0],"max":[1.3,1.1,0]},
              {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
 "materials":[{"pbrMetallicRoughness":{"baseColorFactor":[1,1,1,1]},"extensions":{"KHR_materials_unlit":{}}}],
 "meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1,"material":0}]}],
 "cameras":[{"type":"perspective","perspective":{"aspectRatio":1.333,"yfov":0.9,"znear":0.1,"zfar":20}}],
 "nodes":[{"mesh":0},{"translation":[0,0,3],"camera":0}],
 "scenes":[{"nodes":[0,1]}],"scene":0}
GLTF
name="smooth-edges-$$"
"$pack" pack "$scratch/triangle.gltf" --windows --still --log --quiet --name "$name" -o "$scratch/triangle.scr" \
  >/dev/null 2>&1 || fail "cannot pack the triangle"
key="HKCU\\Software\\Tessaloom\\$name"

# The triangle is on the screen once white shows in its middle.
shown() {
  screenshot "$scratch/shot.png" &&
    [ "$(convert "$scratch/shot.png" -gravity center -crop 1x1+0+0 -format '%[fx:int(255*r)]' info:)" -gt 200 ]
}

for setting in automatic on off; do
  case $setting in
    on) wine reg add "$key" /v smoothEdges /t REG_DWORD /d 1 /f >/dev/null 2>&1 ;;
    off) wine reg add "$key" /v smoothEdges /t REG_DWORD /d 0 /f >/dev/null 2>&1 ;;
  esac
  rm -f "$scratch/ScreenSaver.log"
  start smooth "$scratch/triangle.scr" /s
  until_true 180 shown || fail "/s with smooth edges $setting drew no triangle within 180 s"
  sleep 1
  screenshot "$scratch/shot.png"
  count=$(colours "$scratch/shot.png")
  format=$(tr -d '\r' <"$scratch/smooth.out" | grep "Pixel format" || true)
  automatic=$(tr -d '\r' <"$scratch/smooth.out" | grep "Smooth edges automatic" | sed 's/^\s*//' || true)
  xdotool key space
  code=$(finished smooth 120)
  [ "$code" = 0 ] || fail "/s with smooth edges $setting ended with exit code $code"
  case $setting in
    on)
      [ "$count" -gt 2 ] || fail "smooth edges on: only $count colours on the screen ($format)"
      case "$format" in *", 0 samples"*|"") fail "smooth edges on, but the log says: '$format'" ;; esac
      ;;
    automatic)
      [ "$count" -le 2 ] || fail "smooth edges automatic: $count colours on the screen, not just the two ($format)"
      case "$automatic" in
        *"off, software renderer"*) ;;
        *) fail "smooth edges automatic, but the log says: '$automatic'" ;;
      esac
      format="$format; $automatic"
      ;;
    off)
      [ "$count" -le 2 ] || fail "smooth edges off: $count colours on the screen, not just the two ($format)"
      ;;
  esac
  ok "/s with smooth edges $setting: $count colours on the screen; $format"
done
wine reg delete "$key" /f >/dev/null 2>&1 || true
