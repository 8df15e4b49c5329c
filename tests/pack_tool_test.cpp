// tessaloom-pack as a user runs it: the built tool in a child process, its
// exit codes, its output and the packages it writes; and the synthetic
// typical scene checked in memory against the shape it must have.
#include "render/math.h"
#include "scene/scene.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tools/synth.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// exitCode stays -1 unless the child ended by exiting, so a default or failed run can't be
// mistaken for the tool's own 0, 1 or 2.
struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The tool
  // can therefore open the file as soon as writeFile returns. An empty vector still creates the
  // file, with no bytes in it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class PackTool : public ::testing::Test {
protected:
  void SetUp() override {
    tool = std::string(TESSALOOM_BINARY_DIR) + "/bin/tessaloom-pack";
    ASSERT_TRUE(std::ifstream(tool).good()) << tool << " is not built";
    // A folder of this process's own: runs of the suite from other build
    // trees on the machine write the same tests' files at the same time.
    folder = freshFolder(std::string("pack_tool_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    if (!folder.empty() && std::system(("rm -rf '" + folder + "'").c_str()) != 0)
      std::fprintf(stderr, "could not remove %s\n", folder.c_str());
  }

  std::string file(const std::string& name) const { return folder + "/" + name; }

  // Runs the tool with arguments (each quoted), stdout and stderr to files.
  ToolRun run(const std::vector<std::string>& args) const {
    // The single quotes keep the shell from splitting or expanding the text. They don't escape
    // anything, so neither the paths nor the arguments may contain a single quote.
    std::string command = "'" + tool + "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // Both files are truncated and written again by each run. Output from one run stays usable
    // after the next only because it is copied into the ToolRun below.
    command += " >'" + file("stdout") + "' 2>'" + file("stderr") + "'";
    int status = std::system(command.c_str());
    ToolRun result;
    // std::system returns a wait status, not an exit code: an exit with 2 has to be unpacked by
    // WEXITSTATUS. If the command was ended by a signal, or no child could be started, the result
    // is -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(file("stdout"));
    result.err = readFile(file("stderr"));
    return result;
  }

  // Read by run() on each call, so a test can point it at another copy of the tool and put it back
  // afterwards.
  std::string tool, folder;
};

// The number after "key": inside the object "section" of inspect's JSON
// (section "": a key of the outer object).
double jsonValue(const std::string& json, const std::string& section, const std::string& key) {
  // A key of the outer object is recognised by its indentation: "frameCount" is searched as a
  // newline, two spaces and the quoted key, so the same key deeper in the document doesn't match.
  // This ties the helper to the way inspect lays out its JSON.
  std::string pattern = (section.empty() ? "\n  \"" : "\"") + key + "\": ";
  // The search starts at the first place where the section's quoted name appears and doesn't stop
  // at its closing brace. The key must therefore exist in that section, or a later key of the same
  // name would be read instead.
  size_t from = section.empty() ? 0 : json.find("\"" + section + "\"");
  // NAN compares unequal to everything, itself included, so a missing section or key fails the
  // caller's EXPECT_EQ or EXPECT_NEAR instead of passing as 0.
  if (from == std::string::npos) return NAN;
  size_t at = json.find(pattern, from);
  if (at == std::string::npos) return NAN;
  return std::strtod(json.c_str() + at + pattern.size(), nullptr);
}

// Counts newline characters, so a message without a final newline counts as 0 lines. A result of 1
// thus also checks that the message is terminated.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(PackTool, HelpAndCommandLineMistakes) {
  ToolRun help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: tessaloom-pack <command>"), std::string::npos);
  for (const char* command : {"inspect", "synth", "render", "demo", "install", "uninstall"}) {
    for (const char* flag : {"--help", "-h"}) {
      ToolRun sub = run({command, flag});
      EXPECT_EQ(sub.exitCode, 0) << command << " " << flag;
      EXPECT_NE(sub.out.find(std::string("Usage: tessaloom-pack ") + command), std::string::npos);
    }
  }

  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case mistakes[] = {
      {{}, "Usage"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"inspect"}, "no file given"},
      {{"inspect", "a.pkg", "--colour"}, "unknown option --colour"},
      {{"inspect", "a.pkg", "b.pkg"}, "unexpected argument 'b.pkg'"},
      {{"synth", "--small"}, "no output file"},
      {{"synth", "-o"}, "option -o needs a value"},
      {{"synth", "--mode", "movie", "-o", "x"}, "--mode must be scene, dynamics or logo"},
      {{"install"}, "no saver given"},
      {{"install", "a", "b"}, "unexpected argument 'b'"},
      {{"install", "a", "--idle", "0"}, "--idle must be a whole number from 1 to 1440"},
      {{"install", "a", "--destdir", "/tmp/x"}, "--prefix and --destdir go with --system"},
      {{"uninstall"}, "no name given"},
      {{"uninstall", "a", "--name", "b"}, "unknown option --name"},
      // The demo reads pack's options and refuses, with the reason, those
      // that cannot apply to it.
      {{"demo"}, "no output given"},
      {{"demo", "scene.glb", "-o", "x"}, "demo takes no scene file"},
      {{"demo", "-o", "x", "--up", "z"}, "--up does not apply to the demo: it is built upright"},
      {{"demo", "-o", "x", "--frames=90"}, "--frames does not apply to the demo"},
      {{"demo", "-o", "x", "--orbit-height", "95"}, "--orbit-height must be from -89 to 89 degrees"},
  };
  for (const Case& mistake : mistakes) {
    ToolRun result = run(mistake.args);
    std::string what = mistake.args.empty() ? "(none)" : mistake.args[0];
    EXPECT_EQ(result.exitCode, 2) << what;
    EXPECT_NE(result.err.find(mistake.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << what;
  }
}

TEST_F(PackTool, SmallSynthIsDeterministicAndInspectReportsIt) {
  ASSERT_EQ(run({"synth", "--small", "-o", file("a.pkg")}).exitCode, 0);
  // Only this run passes --bare. The comparison below thus covers two things: that the bytes
  // repeat from run to run, and that --bare is what synth writes when no player is named.
  ASSERT_EQ(run({"synth", "--small", "--bare", "-o", file("b.pkg")}).exitCode, 0);
  std::string a = readFile(file("a.pkg"));
  EXPECT_GT(a.size(), 50'000u);
  EXPECT_LT(a.size(), 1'000'000u);
  EXPECT_EQ(a, readFile(file("b.pkg"))) << "two runs wrote different bytes";

  ToolRun json = run({"inspect", file("a.pkg"), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::string& j = json.out;
  const char* sections[6] = {"models", "textures", "cameras", "materials", "lights", "nodes"};
  const double counts[6] = {15, 12, 1, 59, 4, 217};
  // The counts are whole numbers, which a double holds exactly at this size, so comparing with
  // EXPECT_EQ needs no tolerance.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(jsonValue(j, "counts", sections[i]), counts[i]) << sections[i];

  // Sizes that follow from the record layouts: 47 untextured materials of 211
  // bytes and 12 textured ones of 283; one camera of 40 keys and an
  // 11-character name.
  EXPECT_EQ(jsonValue(j, "sectionBytes", "materials"), 47 * 211 + 12 * 283);
  // 4 + 2,560 + 12 = 2,576 bytes. The 12 is the 11-character name and one byte more.
  EXPECT_EQ(jsonValue(j, "sectionBytes", "cameras"), 4 + 40 * 64 + 12);
  // The 14 is the 13 characters of "MyScreenSaver" and one byte more, so a different default name
  // changes this figure and the payload size below.
  EXPECT_EQ(jsonValue(j, "sectionBytes", "saverRecord"), 15 + 14);
  EXPECT_EQ(jsonValue(j, "sectionBytes", "modeData"), 4);
  double sum = 0;
  for (const char* part : {"models", "textures", "cameras", "materials", "lights", "nodes", "sceneRecords"})
    sum += jsonValue(j, "sectionBytes", part);
  // The scene's sections lie before the presentation mode without gaps: a byte that inspect
  // counted in no section, or in two, would make the sum differ from the offset.
  EXPECT_EQ(sum, jsonValue(j, "", "presentationModeOffset"));
  // The 29 is the saver record checked above (15 + 14) and one of the 4s is the mode data, which
  // leaves 4 more bytes between the scene and the payload's end.
  EXPECT_EQ(sum + 4 + 29 + 4, jsonValue(j, "", "payloadBytes"));

  // 6,120 + 30 + 63 = 6,213 keys, the total that the table has to show further down with a
  // thousands separator.
  EXPECT_EQ(jsonValue(j, "keys", "nodeTransforms"), 153 * 40 + 30 + 63);
  EXPECT_EQ(jsonValue(j, "keys", "camera"), 40);
  EXPECT_EQ(jsonValue(j, "", "presentationMode"), 1);
  EXPECT_EQ(jsonValue(j, "mode", "camera"), 0);
  EXPECT_EQ(jsonValue(j, "", "framesPerSecond"), 20);
  EXPECT_EQ(jsonValue(j, "", "frameCount"), 42);
  EXPECT_NE(j.find("\"saverName\": \"MyScreenSaver\""), std::string::npos);
  EXPECT_NE(j.find("\"kind\": \"bare\""), std::string::npos);
  EXPECT_NE(j.find("\"trailingBytes\": false"), std::string::npos);

  ToolRun table = run({"inspect", file("a.pkg")});
  ASSERT_EQ(table.exitCode, 0);
  EXPECT_NE(table.out.find("node transforms  6,213"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("playbackStyle    0 (forward then backward)"), std::string::npos);
}

TEST_F(PackTool, SaverAndOtherModes) {
  // Any file serves as the player: inspect only needs the package behind it.
  std::vector<uint8_t> player(12345, 0x7f);
  writeFile(file("player"), player);
  ASSERT_EQ(run({"synth", "--small", "--mode", "logo", "--player", file("player"), "-o", file("saver")}).exitCode, 0);
  ToolRun json = run({"inspect", file("saver"), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"kind\": \"saver\""), std::string::npos);
  // inspect must find where the player ends by itself, from the file alone; 12345 is the size of
  // the dummy written above.
  EXPECT_EQ(jsonValue(json.out, "", "playerBytes"), 12345);
  EXPECT_EQ(jsonValue(json.out, "", "presentationMode"), 2);
  // 0.5 has an exact binary form, so it survives being printed and parsed and can be compared
  // without a tolerance.
  EXPECT_EQ(jsonValue(json.out, "mode", "rotation"), 0.5);

  ASSERT_EQ(run({"synth", "--small", "--mode", "dynamics", "-o", file("d.pkg")}).exitCode, 0);
  ToolRun table = run({"inspect", file("d.pkg")});
  EXPECT_NE(table.out.find("type      1 (Tumbling)"), std::string::npos) << table.out;
}

// The demo's options are pack's and reach the package as pack's do; the
// logo mode gets its own camera in place of the demo's three, and the demo
// without its floor.
TEST_F(PackTool, TheDemoTakesPacksOptions) {
  struct Case {
    std::vector<std::string> options;
    std::function<void(const std::string& json)> check;
  };
  const Case cases[] = {
      {{}, [](const std::string& json) {
         EXPECT_EQ(jsonValue(json, "counts", "cameras"), 3);
         EXPECT_EQ(jsonValue(json, "geometry", "drawableNodes"), 17);
         EXPECT_EQ(jsonValue(json, "mode", "camera"), 0);  // its own orbit
         EXPECT_EQ(jsonValue(json, "", "frameCount"), 600);
         EXPECT_EQ(jsonValue(json, "keys", "background"), 600);  // shifting
         EXPECT_NE(json.find("\"saverName\": \"Tessaloom Demo\""), std::string::npos);
       }},
      {{"--fps", "15", "--background", "0.1,0.2,0.3", "--name", "Other"}, [](const std::string& json) {
         EXPECT_EQ(jsonValue(json, "", "framesPerSecond"), 15);
         EXPECT_EQ(jsonValue(json, "", "frameCount"), 300);  // still twenty seconds
         EXPECT_EQ(jsonValue(json, "keys", "background"), 1);
         EXPECT_NE(json.find("\"saverName\": \"Other\""), std::string::npos);
       }},
      {{"--camera", "Tentacle"}, [](const std::string& json) { EXPECT_EQ(jsonValue(json, "mode", "camera"), 2); }},
      {{"--camera", "auto", "--orbit-start", "90", "--orbit-height", "20"}, [](const std::string& json) {
         EXPECT_EQ(jsonValue(json, "counts", "cameras"), 4);
         EXPECT_EQ(jsonValue(json, "mode", "camera"), 3);
         // The automatic camera looks from +x, 20 degrees above the horizon
         // of the demo stood on +y.
         size_t at = json.rfind("\"eye\": [");
         ASSERT_NE(at, std::string::npos) << json;
         double eye[3], target[3];
         ASSERT_EQ(std::sscanf(json.c_str() + at, "\"eye\": [%lf, %lf, %lf], \"target\": [%lf, %lf, %lf]", &eye[0],
                               &eye[1], &eye[2], &target[0], &target[1], &target[2]), 6);
         double x = eye[0] - target[0], y = eye[1] - target[1], z = eye[2] - target[2];
         EXPECT_NEAR(std::atan2(x, z) * 180 / M_PI, 90, 0.5);
         EXPECT_NEAR(std::atan2(y, std::hypot(x, z)) * 180 / M_PI, 20, 0.5);
       }},
      {{"--mode", "logo", "--rotation", "0.25"}, [](const std::string& json) {
         EXPECT_EQ(jsonValue(json, "", "presentationMode"), 2);
         EXPECT_EQ(jsonValue(json, "counts", "cameras"), 1);
         EXPECT_EQ(jsonValue(json, "geometry", "drawableNodes"), 16);  // no floor to turn with it
         EXPECT_EQ(jsonValue(json, "mode", "rotation"), 0.25);
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"demo", "--package-only", "--quiet", "-o", file("demo.pkg")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::string what = args.size() > 5 ? args[5] : "(defaults)";
    SCOPED_TRACE(what);
    ToolRun written = run(args);
    ASSERT_EQ(written.exitCode, 0) << written.err;
    ToolRun json = run({"inspect", file("demo.pkg"), "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    c.check(json.out);
  }
  ToolRun unknown = run({"demo", "--package-only", "-o", file("demo.pkg"), "--camera", "Nowhere"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.err.find("--camera Nowhere: no camera of that name or number"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.err.find("\"Overhead\""), std::string::npos) << unknown.err;
}

// A Windows saver is the Windows player with the package appended, whichever
// command writes it; the player is found in the clone's build-windows/.
TEST_F(PackTool, WindowsSaversAppendThePackageToTheWindowsPlayer) {
  std::string scr = std::string(TESSALOOM_BINARY_DIR) + "/../build-windows/bin/tessaloom.scr";
  std::string player = readFile(scr);
  // The Windows player comes from a separate build that a checkout need not have, so its absence
  // skips the test instead of failing it.
  if (player.empty()) GTEST_SKIP() << scr << " is not built (scripts/build-windows)";
  // A square of side 2 in the plane z = 0. The temporary stream closes at the semicolon, so the
  // file is complete before pack reads it.
  std::ofstream(file("quad.obj")) << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n";

  // The output path must stay the last argument of each row, because the loop finds the written
  // file with command.back(). synth gets no --windows here: it is given the Windows player by
  // path.
  const std::vector<std::vector<std::string>> commands = {
      {"demo", "--windows", "-o", file("demo.scr")},
      {"pack", file("quad.obj"), "--windows", "--quiet", "-o", file("quad.scr")},
      {"synth", "--small", "--player", scr, "-o", file("synth.scr")},
  };
  for (const auto& command : commands) {
    ToolRun written = run(command);
    ASSERT_EQ(written.exitCode, 0) << command[0] << ": " << written.err;
    std::string saver = readFile(command.back());
    // This has to hold before the comparison below means anything: a file no longer than the
    // player would have no package behind it.
    ASSERT_GT(saver.size(), player.size()) << command[0];
    // compare returns 0 only if the first player.size() bytes are identical. std::string compares
    // by length, so zero bytes inside the executable don't end the comparison early.
    EXPECT_EQ(saver.compare(0, player.size(), player), 0) << command[0] << ": the player is not copied whole";
    ToolRun json = run({"inspect", command.back(), "--json"});
    ASSERT_EQ(json.exitCode, 0) << command[0] << ": " << json.err;
    EXPECT_EQ(jsonValue(json.out, "", "playerBytes"), double(player.size())) << command[0];
  }
}

TEST_F(PackTool, WindowsSaverMistakes) {
  // A tool with no Windows build beside it, run where there is none either.
  ASSERT_EQ(std::system(("mkdir -p '" + file("bin") + "' && cp '" + tool + "' '" + file("bin") + "/'").c_str()), 0);
  std::string realTool = tool;
  tool = file("bin/tessaloom-pack");
  ToolRun missing = run({"demo", "--windows", "-o", file("demo.scr")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no Windows player found"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("scripts/build-windows"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::ifstream(file("demo.scr")).good());
  tool = realTool;

  // --player names the Windows player outright.
  // Any file with the player's mark serves as the player here.
  std::vector<uint8_t> player(4321, 'M');
  const std::string mark = "tessaloom-player-mark:1";
  std::copy(mark.begin(), mark.end(), player.begin() + 100);
  writeFile(file("player.scr"), player);
  ToolRun named = run({"demo", "--windows", "--player", file("player.scr"), "-o", file("named.scr")});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(jsonValue(run({"inspect", file("named.scr"), "--json"}).out, "", "playerBytes"), 4321);

  EXPECT_EQ(run({"demo", "--windows", "--package-only", "-o", file("x.pkg")}).exitCode, 2);
  EXPECT_EQ(run({"pack", "scene.glb", "--windows", "--package-only", "-o", file("x.pkg")}).exitCode, 2);
  EXPECT_EQ(run({"pack", "scene.glb", "--windows", "--xscreensaver", folder, "-o", file("x.scr")}).exitCode, 2);
}

// Names are bytes from the file: JSON escapes them, the table shows control
// bytes escaped rather than sending them to the terminal.
TEST_F(PackTool, NamesFromTheFileAreEscaped) {
  Scene built = smallScene();
  built.cameras[0]->name = "a\"b\\c\x01\xe9";
  PackageContents contents;
  // PackageContents keeps only a pointer to the scene, so the Scene must stay alive until
  // writePayload has returned.
  contents.scene = &built;
  contents.saver.saverName = "tab\there";
  writeFile(file("names.pkg"), compressPackage(writePayload(contents)));

  ToolRun json = run({"inspect", file("names.pkg"), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("\"name\": \"a\\\"b\\\\c\\u0001\\u00e9\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"saverName\": \"tab\\u0009here\""), std::string::npos) << json.out;

  ToolRun table = run({"inspect", file("names.pkg")});
  ASSERT_EQ(table.exitCode, 0);
  EXPECT_EQ(table.out.find('\x01'), std::string::npos);
  EXPECT_EQ(table.out.find('\t'), std::string::npos);
  EXPECT_NE(table.out.find("\"tab\\x09here\""), std::string::npos) << table.out;
}

// Names are written whole, however long: a JSON string cut short would lose
// its closing quote and the rest of the document.
TEST_F(PackTool, LongNamesAreWrittenWhole) {
  Scene built = smallScene();
  // The quote at the very end needs an escape after 600 plain characters, so an output that was
  // cut short or closed too early would lose just this part.
  std::string cameraName(500, 'c'), saverName = std::string(600, 's') + "\"";
  built.cameras[0]->name = cameraName;
  PackageContents contents;
  contents.scene = &built;
  contents.saver.saverName = saverName;
  writeFile(file("long.pkg"), compressPackage(writePayload(contents)));

  ToolRun json = run({"inspect", file("long.pkg"), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // The pattern runs on into the next key, so it matches only if the name's closing quote and the
  // text after it are there too.
  EXPECT_NE(json.out.find("{\"name\": \"" + cameraName + "\", \"keys\": "), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"saverName\": \"" + std::string(600, 's') + "\\\"\",\n"), std::string::npos) << json.out;
  // The document must also end properly: the outer object's closing brace and a newline are the
  // last two bytes.
  EXPECT_EQ(json.out.substr(json.out.size() - 2), "}\n");

  ToolRun table = run({"inspect", file("long.pkg")});
  ASSERT_EQ(table.exitCode, 0);
  EXPECT_NE(table.out.find("\"" + cameraName + "\", "), std::string::npos) << table.out;
}

// inspect reads as the player loads: a PNG whose image data is damaged is
// walked to its end, fails to decode and leaves the records after it in
// place, so the player's and inspect's reading agree.
TEST_F(PackTool, DamagedPictureIsUndecodedAndTheRestReadsOn) {
  Scene built = smallScene();
  // The damaged picture goes into the place of texture 0, so the scene must have at least one.
  ASSERT_FALSE(built.textures.empty());
  std::vector<uint8_t> png = encodePng(8, 8, PixelRgb, std::vector<uint8_t>(8 * 8 * 3, 200).data());
  auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
  ASSERT_NE(idat, png.end());
  // A PNG chunk is its length, a 4-byte type, the data and a CRC. Counted from the type, index 6
  // is the third byte of data. The length in front of the type stays intact, so a reader can still
  // step over the chunk to the next one.
  idat[6] ^= 0xFF;  // inside the image data: the chunk's CRC no longer matches
  PackageContents contents;
  contents.scene = &built;
  // One entry for each texture, in the same order. Only the first is given bytes of its own.
  contents.pngs.assign(built.textures.size(), {});
  contents.pngs[0] = png;
  writeFile(file("picture.pkg"), compressPackage(writePayload(contents)));

  ToolRun json = run({"inspect", file("picture.pkg"), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  // A texture that didn't decode is listed with a size of 0 by 0; it is not left out and doesn't
  // end the reading.
  EXPECT_NE(json.out.find("{\"width\": 0, \"height\": 0, "), std::string::npos) << json.out;
  // These figures come from records behind the pictures. If the reader had lost its place in the
  // damaged one, they would not match the scene that was written.
  EXPECT_EQ(jsonValue(json.out, "keys", "camera"), double(built.cameras[0]->keys.keys.size()));
  EXPECT_EQ(jsonValue(json.out, "counts", "nodes"), double(built.nodes.size()));
  EXPECT_NE(json.out.find("\"trailingBytes\": false"), std::string::npos);
}

TEST_F(PackTool, DamagedPackagesGiveOneLineAndExitCode1) {
  std::vector<uint8_t> good = synthPackage(SynthVariant::Small);

  // A node whose parent does not exist: well-formed bytes, wrong content.
  Scene broken = smallScene();
  // inspect must name both the node and the parent it points to, which the expected text "node 1:
  // parent 7" checks.
  broken.nodes[1]->parent = 7;
  PackageContents contents;
  contents.scene = &broken;
  std::vector<uint8_t> badReference = compressPackage(writePayload(contents));

  std::vector<uint8_t> flipped = good;
  // XOR with a value other than zero changes each of the 64 bytes for certain. They lie a third of
  // the way in, so the trailer at the end stays as it was.
  for (size_t i = flipped.size() / 3; i < flipped.size() / 3 + 64; ++i) flipped[i] ^= 0x5a;
  // The stream cut short behind a trailer that matches what is left of it.
  std::vector<uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  // Taken before the four bytes are appended, so it counts the stream alone. The length then
  // agrees with the file, and the fault can only show once the stream itself runs out.
  uint32_t cutLength = uint32_t(cut.size());
  cut.insert(cut.end(), reinterpret_cast<uint8_t*>(&cutLength), reinterpret_cast<uint8_t*>(&cutLength) + 4);
  // The trailer goes with the last 1000 bytes, so the final four bytes are now compressed data,
  // which gets read as a length and doesn't fit the file.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1000);
  std::vector<uint8_t> shortStream = good;  // the trailer claims less than the stream holds
  // The stream is the file without its 4-byte trailer. For a file of 100,004 bytes the trailer
  // would claim 50,000 where 100,000 are present.
  uint32_t length = uint32_t(good.size() - 4) / 2;
  std::copy_n(reinterpret_cast<uint8_t*>(&length), 4, shortStream.end() - 4);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, "trailer"},
      {"flipped", flipped, ""},
      {"cut", cut, "ends"},
      {"truncated", truncated, "trailer"},
      {"short-stream", shortStream, ""},
      {"bad-reference", badReference, "node 1: parent 7"},
  };
  for (const Case& c : cases) {
    writeFile(file(c.name), c.bytes);
    ToolRun result = run({"inspect", file(c.name)});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(lineCount(result.err), 1u) << c.name << ": " << result.err;
    // rfind with position 0 can match only at the very start, so a result of 0 means that the line
    // begins with this prefix.
    EXPECT_EQ(result.err.rfind("tessaloom-pack inspect: " + file(c.name) + ": ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << c.name;
  }
  ToolRun missing = run({"inspect", file("no-such-file")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(lineCount(missing.err), 1u);
}

TEST_F(PackTool, TypicalSynthAsInspectSeesIt) {
  ASSERT_EQ(run({"synth", "--typical", "-o", file("typical.pkg")}).exitCode, 0);
  ToolRun json = run({"inspect", file("typical.pkg"), "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::string& j = json.out;
  // The same total that TypicalHasTheTypicalShape counts in memory, here after the scene was
  // written, compressed, read back and counted by inspect.
  EXPECT_EQ(jsonValue(j, "keys", "nodeTransforms"), 197032);
  EXPECT_EQ(jsonValue(j, "keys", "longestNodeTrack"), 1281);
  EXPECT_EQ(jsonValue(j, "keys", "camera"), 1281);
  EXPECT_EQ(jsonValue(j, "geometry", "skinnedMeshes"), 1);
  EXPECT_EQ(jsonValue(j, "geometry", "drawableNodes"), 15);
  EXPECT_EQ(jsonValue(j, "", "frameCount"), 1333);
  // About the typical 19,070,502 bytes before the PresentationMode.
  EXPECT_NEAR(jsonValue(j, "", "presentationModeOffset"), 19'070'502, 19'070'502 * 0.02);
  // 37 bytes, the same as the 4 + 29 + 4 of the small scene: what follows the scene doesn't grow
  // with it.
  EXPECT_EQ(jsonValue(j, "", "payloadBytes") - jsonValue(j, "", "presentationModeOffset"), 4 + 33);
  EXPECT_NE(j.find("\"width\": 1024, \"height\": 1024"), std::string::npos);
  EXPECT_NE(j.find("\"width\": 512, \"height\": 256"), std::string::npos);
}

// A package whose one quad stands off-screen during ticks 0 to 9 and in the
// middle of the view from tick 10 on; the probe reads the frame's centre.
std::vector<uint8_t> jumpingQuadPackage() {
  Scene built = smallScene();
  Track<MatrixKey>& track = built.nodes[1]->transform;
  track.keys.resize(2);
  Matrix away = translation(10, 0, 0);
  // Both ticks of a key are inclusive, so the next one starts at 10, right after 9. A gap or an
  // overlap would leave it open which matrix holds at that tick.
  track.keys[0] = MatrixKey{0, 9, {}};
  std::copy(away.m, away.m + 16, track.keys[0].matrix);
  // The second key lasts to farEnd, so any time from 10 on shows the quad in the middle.
  track.keys[1] = MatrixKey{10, farEnd, {}};
  std::copy(identityMatrix.m, identityMatrix.m + 16, track.keys[1].matrix);
  PackageContents contents;
  contents.scene = &built;
  return compressPackage(writePayload(contents));
}

Image decodePngFile(const std::string& path) {
  std::string bytes = readFile(path);
  MemoryStream stream(bytes.data(), bytes.size());
  Image image;
  // GoogleTest's ASSERT macros work only in functions that return void. A failed decode is
  // recorded here and the image is returned all the same, so a caller should check its size before
  // reading pixels.
  EXPECT_TRUE(image.decodePng(stream)) << path;
  return image;
}

bool isQuadRed(const Image& image, uint32_t x, uint32_t y) {
  // Four bytes a pixel, row after row: pixel (32, 24) of an image 64 wide starts at (24 * 64 + 32)
  // * 4 = 6272. There is no range check, so x and y must lie inside the image.
  const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
  // Limits rather than one exact colour, so the test doesn't depend on the precise shade that
  // lighting gives the quad.
  return p[0] > 100 && p[1] < 60 && p[2] < 60;
}

bool isBackground(const Image& image, uint32_t x, uint32_t y) {
  const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
  // A dark blue with full alpha. The red limit here and the one in isQuadRed can't both be met, so
  // a pixel never counts as both.
  return p[0] < 10 && p[1] < 10 && p[2] > 50 && p[2] < 80 && p[3] == 255;
}

TEST_F(PackTool, RenderDrawsTheChosenTime) {
  writeFile(file("quad.pkg"), jumpingQuadPackage());

  // Time 0 right after loading: the nodes must be brought to time 0 first,
  // or the quad would keep its identity matrix and sit in the middle.
  ASSERT_EQ(run({"render", file("quad.pkg"), "--time", "0", "--size", "64x48", "-o", file("t0.png")}).exitCode, 0);
  Image early = decodePngFile(file("t0.png"));
  ASSERT_EQ(early.width, 64u);
  ASSERT_EQ(early.height, 48u);
  EXPECT_TRUE(isBackground(early, 32, 24));
  EXPECT_TRUE(isBackground(early, 2, 2));

  ASSERT_EQ(run({"render", file("quad.pkg"), "--time", "15", "--size", "64x48", "-o", file("t15.png")}).exitCode, 0);
  Image late = decodePngFile(file("t15.png"));
  // Tick 15 falls under the second key, whose identity matrix leaves the quad in the middle. The
  // check near the corner shows that it doesn't simply fill the frame.
  EXPECT_TRUE(isQuadRed(late, 32, 24));
  EXPECT_TRUE(isBackground(late, 2, 46));

  // A sheet keeps the order given: 15 left of 0, each with its time printed.
  ToolRun sheetRun = run({"render", file("quad.pkg"), "--times", "15,0", "--size", "64x48", "-o", file("sheet.png")});
  ASSERT_EQ(sheetRun.exitCode, 0) << sheetRun.err;
  Image sheet = decodePngFile(file("sheet.png"));
  // Two frames of 64 side by side make 128, while the height stays that of one frame.
  ASSERT_EQ(sheet.width, 128u);
  ASSERT_EQ(sheet.height, 48u);
  EXPECT_TRUE(isQuadRed(sheet, 32, 24));
  // The second frame starts at x = 64, so its centre is at 96. Had the times been sorted, the quad
  // would stand here and not at x = 32.
  EXPECT_TRUE(isBackground(sheet, 64 + 32, 24));
  int white = 0;
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 20; ++x) white += sheet.pixels[(size_t(y) * sheet.width + x) * 4] == 255;
  EXPECT_GT(white, 5) << "no time label in the first frame";
}

TEST_F(PackTool, RenderMistakes) {
  writeFile(file("quad.pkg"), jumpingQuadPackage());
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // "-1" must be taken as the value of --time and then refused, not read as an option. "0x10"
  // means a width of 0 and a height of 10, not a hexadecimal number. Only the last two rows have a
  // valid command line and fail on a file, hence their 1.
  const Case cases[] = {
      {{"render", file("quad.pkg"), "-o", file("x.png")}, 2, "exactly one of --time"},
      {{"render", file("quad.pkg"), "--time", "1", "--sheet", "3", "-o", file("x.png")}, 2, "exactly one"},
      {{"render", file("quad.pkg"), "--time", "-1", "-o", file("x.png")}, 2, "whole number"},
      {{"render", file("quad.pkg"), "--times", "1,,2", "-o", file("x.png")}, 2, "a time must be"},
      {{"render", file("quad.pkg"), "--time", "1", "--size", "0x10", "-o", file("x.png")}, 2, "size must be"},
      {{"render", file("quad.pkg"), "--time", "1"}, 2, "no output file"},
      {{"render", file("missing.pkg"), "--time", "1", "-o", file("x.png")}, 1, "cannot open"},
      {{"render", file("quad.pkg"), "--time", "1", "-o", file("no-such-folder/x.png")}, 1, "cannot write"},
  };
  for (const Case& c : cases) {
    ToolRun result = run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(lineCount(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
  // Holds for all the rows that name x.png: no failed command may leave a file behind, not even an
  // empty one.
  EXPECT_FALSE(std::ifstream(file("x.png")).good());
}

// The typical scene in memory, against every figure of the typical shape.
TEST(SynthScene, TypicalHasTheTypicalShape) {
  Scene s = synthScene(SynthVariant::Typical);
  // Fatal, because the loops below use the scene's indices, such as node.parent, to reach into its
  // lists and need them to be in range.
  ASSERT_NO_THROW(validateScene(s));
  ASSERT_EQ(s.models.size(), 15u);
  ASSERT_EQ(s.textures.size(), 12u);
  ASSERT_EQ(s.cameras.size(), 1u);
  ASSERT_EQ(s.materials.size(), 59u);
  ASSERT_EQ(s.lights.size(), 4u);
  ASSERT_EQ(s.nodes.size(), 217u);

  // Textures: power-of-two RGBA from 32x32 to 1024x1024, eleven opaque.
  int opaque = 0, largest = 0, wide = 0;
  for (const auto& t : s.textures) {
    EXPECT_EQ(t->pixelFormat, uint32_t(PixelRgba));
    // A power of two has a single bit set, so n & (n - 1) is 0: 512 & 511 = 0, but 768 & 767 =
    // 512. Zero would pass as well; the minimum of 32 below rules it out.
    EXPECT_EQ(t->width & (t->width - 1), 0u);
    EXPECT_EQ(t->height & (t->height - 1), 0u);
    EXPECT_GE(std::min(t->width, t->height), 32u);
    opaque += t->opaque;
    largest += t->width == 1024 && t->height == 1024;
    wide += t->width == 512 && t->height == 256;
    // Reads each RGBA pixel as one 32-bit value, so the set holds the distinct colours. One entry
    // would mean a plain, single-coloured texture.
    std::set<uint32_t> distinct(reinterpret_cast<const uint32_t*>(t->pixels.data()),
                                reinterpret_cast<const uint32_t*>(t->pixels.data()) + t->width * t->height);
    EXPECT_GE(distinct.size(), 2u) << "a texture without a picture";
  }
  EXPECT_EQ(opaque, 11);
  EXPECT_EQ(largest, 1);
  EXPECT_EQ(wide, 1);

  const Camera& camera = *s.cameras[0];
  EXPECT_EQ(camera.name.size(), 11u);
  ASSERT_EQ(camera.keys.keys.size(), 1281u);
  for (const CameraKey& key : camera.keys.keys) {
    EXPECT_FLOAT_EQ(key.fieldOfView, 54.43f);
    EXPECT_EQ(key.perspective, 1u);
    EXPECT_EQ(key.nearClip, 1.0f);
    EXPECT_EQ(key.farClip, 2000.0f);
    EXPECT_EQ(key.zoom, 1.0f);
    EXPECT_GT(key.up[2], 0.99f);
  }
  // A key's end tick belongs to it, so the next key starts one tick later.
  EXPECT_EQ(camera.keys.keys[1].startTime, camera.keys.keys[0].endTime + 1);

  // Materials: twelve with only a base map, each texture once, one identity key.
  std::set<int32_t> textured;
  int twoSided = 0;
  for (const auto& m : s.materials) {
    twoSided += m->twoSided;
    // -1 stands for no map in that slot. Materials without a base map count only towards twoSided.
    if (m->maps[Material::baseMap] == -1) continue;
    textured.insert(m->maps[Material::baseMap]);
    ASSERT_EQ(m->mapMatrices[Material::baseMap].keys.size(), 1u);
    EXPECT_TRUE(std::equal(identityMatrix.m, identityMatrix.m + 16, m->mapMatrices[Material::baseMap].keys[0].matrix));
    for (int slot = 0; slot < 8; ++slot) {
      if (slot == Material::baseMap) continue;
      EXPECT_EQ(m->maps[slot], -1);
      EXPECT_TRUE(m->mapMatrices[slot].keys.empty());
    }
  }
  // The set drops repeats, so twelve entries mean twelve different indices. As they were validated
  // against twelve textures, none is left unused.
  EXPECT_EQ(textured.size(), 12u);
  EXPECT_EQ(twoSided, 1);

  size_t colourKeys = 0;
  for (const auto& light : s.lights) {
    EXPECT_EQ(light->type, 2u);
    ASSERT_EQ(light->position.keys.size(), 1u);
    EXPECT_EQ(light->position.keys[0].value[3], 1.0f);
    // With a constant term of 1 and the other two at 0, attenuation is 1 / (1 + 0 + 0) = 1 at any
    // distance, so the lights don't fade.
    EXPECT_EQ(light->constantAttenuation.keys[0].value, 1.0f);
    EXPECT_EQ(light->linearAttenuation.keys[0].value, 0.0f);
    EXPECT_EQ(light->quadraticAttenuation.keys[0].value, 0.0f);
    EXPECT_TRUE(light->spotDirection.keys.empty() && light->spotExponent.keys.empty() && light->spotCutoff.keys.empty());
    EXPECT_LE(light->diffuse.keys.size(), 213u);
    colourKeys = std::max(colourKeys, light->diffuse.keys.size());
  }
  // Together with the upper limit in the loop this says that no light has more than 213 diffuse
  // keys and at least one has exactly that many.
  EXPECT_EQ(colourKeys, 213u);

  // Nodes: one root, parents before children, consistent children lists,
  // fifteen models each shown once, 197,032 keys, one node drawn last.
  size_t keys = 0, longest = 0, roots = 0, drawLast = 0;
  std::set<int32_t> models;
  for (size_t i = 0; i < s.nodes.size(); ++i) {
    const Node& node = *s.nodes[i];
    keys += node.transform.keys.size();
    longest = std::max(longest, node.transform.keys.size());
    roots += node.parent == -1;
    if (node.parent != -1) {
      // A parent always has the smaller index, so one pass in list order meets it before its
      // children, and the links can't form a loop.
      EXPECT_LT(node.parent, int32_t(i));
      const auto& siblings = s.nodes[size_t(node.parent)]->children;
      EXPECT_EQ(std::count(siblings.begin(), siblings.end(), uint32_t(i)), 1);
    }
    // The check above goes from child to parent; this one goes back. Both are needed, as a node
    // could be listed under a parent that it doesn't name.
    for (uint32_t child : node.children) EXPECT_EQ(s.nodes[child]->parent, int32_t(i));
    if (node.model != -1) {
      models.insert(node.model);
      EXPECT_GE(node.materials.size(), 1u);
      EXPECT_LE(node.materials.size(), 2u);
    }
    drawLast += node.drawLast;
    EXPECT_EQ(node.vertexColours, 0);
    EXPECT_EQ(node.lit, 1);
  }
  EXPECT_EQ(s.nodes[0]->parent, -1);
  EXPECT_EQ(roots, 1u);
  EXPECT_EQ(models.size(), 15u);
  EXPECT_EQ(keys, 197032u);
  EXPECT_EQ(longest, 1281u);
  EXPECT_EQ(drawLast, 1u);

  // One skinned mesh of one sub-mesh: 1,368 vertices and weights, 5,358 indices.
  int skinned = 0;
  for (const auto& model : s.models)
    for (const MeshKey& key : model->meshes.keys) {
      if (!key.mesh->skinned) continue;
      ++skinned;
      ASSERT_EQ(key.mesh->subMeshes.size(), 1u);
      const SubMesh& sub = key.mesh->subMeshes[0];
      EXPECT_EQ(sub.vertices.size(), 1368u);
      EXPECT_EQ(sub.skinWeights.size(), 1368u);
      EXPECT_EQ(sub.indices.size(), 5358u);
      // Each vertex has two weights that share it fully. The small tolerance allows for rounding
      // in the sum.
      for (const SkinWeights& w : sub.skinWeights) EXPECT_NEAR(w.weights[0] + w.weights[1], 1.0f, 1e-5f);
    }
  EXPECT_EQ(skinned, 1);
}

// Every drawable node of the small scene stands inside the camera's view at
// the first and the last tick, so that a rendered frame shows it.
TEST(SynthScene, ObjectsStandInTheCamerasView) {
  Scene s = synthScene(SynthVariant::Small);
  // The loop compares the pointer with the first key's address to know which end it is at, so it
  // must run over pointers into the scene and not over copies.
  for (const CameraKey* key : {&s.cameras[0]->keys.keys.front(), &s.cameras[0]->keys.keys.back()}) {
    Vector3 eye = toVector(key->position), forward = normalise(toVector(key->direction));
    for (const auto& node : s.nodes) {
      if (node->model == -1 || node->model == 0) continue;  // the ground fills the view anyway
      // World position at the key's tick: walk up the parents.
      Matrix world = identityMatrix;
      for (const Node* n = node.get();; n = s.nodes[size_t(n->parent)].get()) {
        // Takes the first or last key of each node to go with the camera's first or last key. No
        // tick is looked up, so this relies on the tracks beginning and ending together with the
        // camera's or holding a single key.
        const MatrixKey& local = key == &s.cameras[0]->keys.keys.front() ? n->transform.keys.front() : n->transform.keys.back();
        Matrix m;
        std::copy(local.matrix, local.matrix + 16, m.m);
        // The parent's matrix goes on the right, so the product is own * parent * grandparent and
        // so on up. The position then stands in elements 12 to 14, which are read below.
        world = multiply(world, m);
        // Tested after the multiplication, so that the root's own matrix is included.
        if (n->parent == -1) break;
      }
      Vector3 toObject = Vector3{world.m[12], world.m[13], world.m[14]} - eye;
      // The dot product of two unit vectors is the cosine of the angle between them. Only the
      // node's origin is measured, not how far its mesh reaches. The limit of 27 degrees is just
      // under half of 54.43, the field of view that the typical scene's camera has.
      float angle = std::acos(dot(normalise(toObject), forward)) * 180 / 3.14159265f;
      EXPECT_LT(angle, 27.0f) << "model " << node->model << " is outside the view";
    }
  }
}

// Copies of the content: each index of copy k names an object of copy k, so
// the scene validates and every copy repeats the first one's references.
TEST(SynthScene, CopiesReferToTheirOwnObjects) {
  Scene one = synthScene(SynthVariant::Small);
  Scene three = synthScene(SynthVariant::Small, 3);
  // Fatal, because the loop below indexes the third copy by an offset and would run past the end
  // of a shorter list.
  ASSERT_EQ(three.nodes.size(), 3 * one.nodes.size());
  ASSERT_EQ(three.textures.size(), 3 * one.textures.size());
  EXPECT_EQ(three.lights.size(), 3 * one.lights.size());
  EXPECT_NO_THROW(validateScene(three));
  const int32_t nodes = int32_t(one.nodes.size()), models = int32_t(one.models.size());
  const uint32_t materials = uint32_t(one.materials.size());
  for (size_t n = 0; n < one.nodes.size(); ++n) {
    const Node& first = *one.nodes[n];
    // The third copy starts after two whole ones. With the small scene's 217 nodes, node 5
    // reappears as node 439, and a parent of 3 has to become 437.
    const Node& last = *three.nodes[n + 2 * one.nodes.size()];
    // -1 means no parent and must not be shifted, so each copy keeps a root of its own.
    EXPECT_EQ(last.parent, first.parent < 0 ? -1 : first.parent + 2 * nodes) << n;
    EXPECT_EQ(last.model, first.model < 0 ? -1 : first.model + 2 * models) << n;
    for (size_t m = 0; m < first.materials.size(); ++m) EXPECT_EQ(last.materials[m], first.materials[m] + 2 * materials);
  }
  for (size_t m = 0; m < one.materials.size(); ++m)
    for (int slot = 0; slot < 8; ++slot) {
      int32_t map = one.materials[m]->maps[slot];
      // With 12 textures, map 3 of the first copy becomes 3 + 24 = 27 in the third, while an
      // unused slot stays -1.
      EXPECT_EQ(three.materials[m + 2 * materials]->maps[slot], map < 0 ? -1 : map + 2 * int32_t(one.textures.size()));
    }
}

}  // namespace
