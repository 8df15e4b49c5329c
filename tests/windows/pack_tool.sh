#!/bin/sh
# The authoring tool on Windows, tessaloom-pack.exe: glTF, OBJ and COLLADA
# scenes written here pack into savers that run and draw; the same scene
# packed on Linux (--windows) gives the same bytes, and inspect prints the
# same JSON on both; a scene that cannot be read is exit 1 with a message
# naming it and no file written; a scene dropped on the tool's icon, in a
# Cyrillic and CJK folder, becomes a saver beside it, and the offer to
# install makes it the current saver, which uninstall takes back; the
# Windows download holds what it should, and its tool packs on its own.
. "$(dirname "$0")/common"
winpack=$build/bin/tessaloom-pack.exe
[ -f "$winpack" ] || fail "$winpack is not built"
scenes=$scratch/scenes
mkdir -p "$scenes"

# A red square facing +z, its six corners in an embedded buffer.
cat >"$scenes/square.gltf" <<'EOF'
{"asset": {"version": "2.0"},
 "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
 "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "material": 0}]}],
 "materials": [{"pbrMetallicRoughness": {"baseColorFactor": [0.9, 0.2, 0.1, 1], "metallicFactor": 0}}],
 "accessors": [{"bufferView": 0, "componentType": 5126, "count": 6, "type": "VEC3",
                "min": [-1, -1, 0], "max": [1, 1, 0]}],
 "bufferViews": [{"buffer": 0, "byteLength": 72}],
 "buffers": [{"byteLength": 72, "uri": "data:application/octet-stream;base64,AACAvwAAgL8AAAAAAACAPwAAgL8AAAAAAACAPwAAgD8AAAAAAACAvwAAgL8AAAAAAACAPwAAgD8AAAAAAACAvwAAgD8AAAAA"}]}
EOF
cat >"$scenes/cube.obj" <<'EOF'
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
f 1 4 3 2
f 5 6 7 8
f 1 2 6 5
f 2 3 7 6
f 3 4 8 7
f 5 8 4 1
EOF
# A pyramid of four triangles over a square, facing out.
cat >"$scenes/pyramid.dae" <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="pyramid">
      <mesh>
        <source id="points">
          <float_array id="points-array" count="15">-1 0 -1 1 0 -1 1 0 1 -1 0 1 0 1.5 0</float_array>
          <technique_common>
            <accessor source="#points-array" count="5" stride="3">
              <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
            </accessor>
          </technique_common>
        </source>
        <vertices id="corners"><input semantic="POSITION" source="#points"/></vertices>
        <triangles count="6">
          <input semantic="VERTEX" source="#corners" offset="0"/>
          <p>0 1 2 0 2 3 3 2 4 2 1 4 1 0 4 0 3 4</p>
        </triangles>
      </mesh>
    </geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="pyramid-node"><instance_geometry url="#pyramid"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
EOF

# The share of the screen that is not black, in per cent.
lit_percent() { convert "$1" -fill white +opaque black -format '%[fx:int(mean * 100)]' info:; }

for scene in square.gltf cube.obj pyramid.dae; do
  saver=${scene%.*}.scr
  (cd "$scenes" && wine "$winpack" pack "$scene" -o "$saver" >"$scratch/$scene.out" 2>&1) ||
    fail "pack $scene on Windows failed: $(tail -n 3 "$scratch/$scene.out")"
  "$pack" pack "$scenes/$scene" --windows --player "$build/bin/tessaloom.scr" -o "$scratch/linux-$saver" >/dev/null 2>&1 ||
    fail "pack $scene --windows on Linux failed"
  cmp -s "$scenes/$saver" "$scratch/linux-$saver" ||
    fail "$saver packed on Windows and on Linux differ: $(cmp "$scenes/$saver" "$scratch/linux-$saver")"
  (cd "$scenes" && wine "$winpack" inspect --json "$saver" >"$scratch/windows.json" 2>"$scratch/inspect.err") ||
    fail "inspect $saver on Windows failed: $(cat "$scratch/inspect.err")"
  (cd "$scenes" && "$pack" inspect --json "$saver" >"$scratch/linux.json")
  cmp -s "$scratch/windows.json" "$scratch/linux.json" ||
    fail "inspect --json of $saver differs between Windows and Linux: $(diff "$scratch/windows.json" "$scratch/linux.json" | head -n 5)"

  start "run-$scene" "$scenes/$saver" /s
  drawn() { screenshot "$scratch/$scene.png" && [ "$(lit_percent "$scratch/$scene.png")" -ge 2 ]; }
  until_true 180 drawn || fail "$saver /s drew nothing within 180 s; its output ends: $(tail -n 3 "$scratch/run-$scene.out")"
  cp "$scratch/$scene.png" "$shots/pack-tool-$scene.png"
  sleep 1
  xdotool mousemove 640 360 click 1
  code=$(finished "run-$scene" 120)
  [ "$code" = 0 ] || fail "$saver /s ended with exit code $code"
done
ok "glTF, OBJ and COLLADA scenes packed by tessaloom-pack.exe run and draw; the savers are the bytes Linux packs, and inspect --json prints the same on both"

# render draws headless through WGL on a hidden window; Wine's OpenGL is the
# same llvmpipe as Linux's, so without multisampling the pixels agree.
(cd "$scenes" && wine "$winpack" render cube.scr --time 10 --no-smooth-edges -o windows.png >"$scratch/render.out" 2>&1) ||
  fail "render on Windows failed: $(tail -n 3 "$scratch/render.out")"
"$pack" render "$scenes/cube.scr" --time 10 --no-smooth-edges -o "$scenes/linux.png" >/dev/null 2>&1 || fail "render on Linux failed"
[ "$(lit_percent "$scenes/windows.png")" -ge 10 ] || fail "render on Windows drew nothing"
differing=$(compare -metric AE "$scenes/windows.png" "$scenes/linux.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "render on Windows and Linux differ in $differing pixels"
(cd "$scenes" && wine "$winpack" synth --small -o synth.pkg >/dev/null 2>&1) || fail "synth on Windows failed"
"$pack" synth --small -o "$scratch/synth.pkg" >/dev/null 2>&1 || fail "synth on Linux failed"
cmp -s "$scenes/synth.pkg" "$scratch/synth.pkg" || fail "synth writes other bytes on Windows"
ok "render draws the pixels Linux draws, and synth writes the same package"

printf '{"asset": {"version": "2.0"}, "meshes": [' >"$scenes/broken.gltf"
code=0
(cd "$scenes" && wine "$winpack" pack broken.gltf -o Broken.scr >"$scratch/broken.out" 2>&1) || code=$?
[ "$code" = 1 ] || fail "an unreadable scene gave exit code $code, not 1: $(cat "$scratch/broken.out")"
grep -q "broken.gltf" "$scratch/broken.out" || fail "the error does not name the scene: $(cat "$scratch/broken.out")"
[ -z "$(find "$scenes" -name 'Broken*')" ] || fail "an unreadable scene left a file: $(find "$scenes" -name 'Broken*')"
ok "an unreadable scene: exit 1, \"$(tr -d '\r' <"$scratch/broken.out" | tail -n 1)\", nothing written"

# Dropped on the icon: Windows starts the tool with the scene's full path
# and a console of its own; wine start gives it the same.
folder="$scratch/Мои сцены 雪山"
mkdir -p "$folder"
# Its material names a picture that is not there: the warning that the
# hidden console cannot show goes in the message.
printf 'newmtl skin\nKd 0.8 0.3 0.2\nmap_Kd missing.png\n' >"$folder/cube.mtl"
{ echo "mtllib cube.mtl"; echo "usemtl skin"; cat "$scenes/cube.obj"; } >"$folder/Куб 立方体.obj"
dropped=$(winepath -w "$folder/Куб 立方体.obj" | tr -d '\r')
(set +e; wine start /wait /unix "$winpack" "$dropped" >"$scratch/drop.out" 2>&1; echo $? >"$scratch/drop.rc") &
until_true 180 control_centre Tessaloom 6 || fail "no offer to install came after the drop: $(tail -n 3 "$scratch/drop.out")"
[ -s "$folder/Куб 立方体.scr" ] || fail "the drop wrote no saver beside the scene: $(ls "$folder")"
"$pack" inspect "$folder/Куб 立方体.scr" >/dev/null || fail "the dropped scene's saver does not read as a saver"
# 65535: the text of a message box (window_tool reads its first 255
# characters, which the folder's long path may fill before the warning ends).
tool text Tessaloom 65535 | grep -q 'texture "missing.png": file ' ||
  fail "the message does not tell the warning: $(tool text Tessaloom 65535 | tr '\\' /)"
click_control Tessaloom 6
until_true 60 control_centre Tessaloom 1 || fail "no message came after installing"
click_control Tessaloom 1
code=$(finished drop 60)
[ "$code" = 0 ] || fail "the drop ended with exit code $code"
ok "a scene dropped on tessaloom-pack.exe in a Cyrillic and CJK folder became a saver beside it, its warning told in the message"

# Double-clicked without a scene: a message says what to do, no console
# flashes by with the usage.
(set +e; wine start /wait /unix "$winpack" >"$scratch/alone.out" 2>&1; echo $? >"$scratch/alone.rc") &
until_true 120 control_centre Tessaloom 1 || fail "a double-click without a scene showed no message"
tool text Tessaloom 65535 | grep -q 'Drag a scene file' || fail "the message does not say what to do: $(tool text Tessaloom 65535)"
click_control Tessaloom 1
code=$(finished alone 60)
[ "$code" = 0 ] || fail "the double-click without a scene ended with exit code $code"
ok "double-clicked without a scene, it says in a message what to do"

current=$(wine reg query 'HKCU\Control Panel\Desktop' /v SCRNSAVE.EXE 2>/dev/null | tr -d '\r' | grep SCRNSAVE || true)
case $current in *'\Tessaloom\Savers\'*.scr) ;; *) fail "installing set no saver of ours: '$current'" ;; esac
active=$(wine reg query 'HKCU\Control Panel\Desktop' /v ScreenSaveActive 2>/dev/null | tr -d '\r' | awk '$1 == "ScreenSaveActive" { print $3 }')
[ "$active" = 1 ] || fail "installing left ScreenSaveActive at '$active'"
installed=$(find "$WINEPREFIX/drive_c/users" -path '*/Tessaloom/Savers/Куб 立方体.scr')
[ -n "$installed" ] && cmp -s "$installed" "$folder/Куб 立方体.scr" || fail "the saver was not copied into the savers folder"
ok "installing from the drop copied the saver into %LOCALAPPDATA%\\Tessaloom\\Savers and made it the current saver"

(cd "$scenes" && wine "$winpack" uninstall "Куб 立方体" >"$scratch/uninstall.out" 2>&1) ||
  fail "uninstall failed: $(cat "$scratch/uninstall.out")"
[ ! -e "$installed" ] || fail "uninstall left $installed"
wine reg query 'HKCU\Control Panel\Desktop' /v SCRNSAVE.EXE >/dev/null 2>&1 && fail "uninstall left SCRNSAVE.EXE set"
ok "uninstall took the saver out and turned the screen saver off"

# Refusals change nothing: a Linux saver, a bare package, a name that leaves
# the savers folder.
"$pack" demo -o "$scenes/linux-demo" >/dev/null 2>&1 || fail "cannot pack the Linux demo"
"$pack" demo --package-only -o "$scenes/bare.pkg" >/dev/null 2>&1 || fail "cannot write the bare demo package"
for case in "linux-demo|not a Windows saver" "bare.pkg|a bare package" "cube.scr --name ..\\up|cannot be a file name"; do
  arguments=${case%%|*}
  expected=${case#*|}
  code=0
  # shellcheck disable=SC2086
  (cd "$scenes" && wine "$winpack" install $arguments >"$scratch/refused.out" 2>&1) || code=$?
  [ "$code" = 1 ] && grep -q "$expected" "$scratch/refused.out" ||
    fail "install $arguments: exit $code, not 1 with \"$expected\": $(cat "$scratch/refused.out")"
done
wine reg query 'HKCU\Control Panel\Desktop' /v SCRNSAVE.EXE >/dev/null 2>&1 && fail "a refused install set SCRNSAVE.EXE"
[ -z "$(find "$WINEPREFIX/drive_c/users" -path '*/Tessaloom/Savers/*' -name '*.scr')" ] || fail "a refused install copied a file"
ok "install refuses a Linux saver, a bare package and a name that leaves the folder, and changes nothing"

# The download that scripts/build-windows writes beside the build.
zip_file=$(ls "$build"/Tessaloom-*-windows.zip 2>/dev/null | head -n 1)
[ -n "$zip_file" ] || fail "scripts/build-windows wrote no Tessaloom-<version>-windows.zip"
mkdir -p "$scratch/download"
unzip -q "$zip_file" -d "$scratch/download"
unpacked=$(ls -d "$scratch/download"/Tessaloom-*)
for f in tessaloom-pack.exe tessaloom.scr "Tessaloom Demo.scr" README.txt; do
  [ -s "$unpacked/$f" ] || fail "the download lacks $f"
done
"$pack" inspect "$unpacked/Tessaloom Demo.scr" | grep -q 'Tessaloom Demo' || fail "the download's demo saver is not the demo"
(cd "$unpacked" && wine ./tessaloom-pack.exe pack "$(winepath -w "$scenes/cube.obj" | tr -d '\r')" -o Cube.scr >/dev/null 2>&1) ||
  fail "the download's tool cannot pack with the player beside it"
ok "the download holds the tool, the player, the demo saver and the README, and its tool packs with its own player"
