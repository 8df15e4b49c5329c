// The dialog procedure without GTK: a fake set of controls, a real dialog
// window of ours with an offscreen sink, and the real saver window drawing
// the preview into it.
#include "modes/config_dialog.h"
#include "modes/dynamics_mode.h"
#include "modes/logo_mode.h"
#include "modes/scene_mode.h"
#include "modes/settings_store.h"
#include "platform/settings_key.h"
#include "tests/support/environment.h"
#include "tests/support/files.h"
#include "tests/support/mode_scenes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

struct FakeControls final : DialogControls {
  struct Trackbar {
    int minimum = 0, maximum = 100, position = 0;
  };

  Rect desktopRect() override { return desktop; }
  Rect dialogRect() override { return Rect{x, y, x + width, y + height}; }
  void moveDialog(int32_t newX, int32_t newY) override {
    x = newX;
    y = newY;
  }
  void addListEntry(int id, const std::string& text) override { lists[id].push_back(text); }
  void selectListEntry(int id, int index) override {
    selected[id] = index >= 0 && size_t(index) < lists[id].size() ? index : -1;
  }
  int selectedListEntry(int id) override { return selected.count(id) ? selected[id] : -1; }
  void setTrackbarMaximum(int id, int maximum) override { trackbars[id].maximum = maximum; }
  void setTrackbarMinimum(int id, int minimum) override { trackbars[id].minimum = minimum; }
  // A trackbar keeps its position within its range.
  void setTrackbarPosition(int id, int position) override {
    Trackbar& bar = trackbars[id];
    bar.position = std::min(std::max(position, bar.minimum), bar.maximum);
  }
  int trackbarPosition(int id) override { return trackbars[id].position; }
  // Radio buttons of one group: checking one unchecks the other.
  void setChecked(int id, bool value) override {
    if (value && (id == IDC_BOUNCING || id == IDC_TUMBLING)) checked.erase(id == IDC_BOUNCING ? IDC_TUMBLING : IDC_BOUNCING);
    if (value)
      checked.insert(id);
    else
      checked.erase(id);
  }
  bool isChecked(int id) override { return checked.count(id) > 0; }
  void endDialog(intptr_t value) override {
    ended = true;
    result = value;
  }

  Rect desktop{0, 0, 1280, 720};
  int32_t x = 0, y = 0, width = 400, height = 300;
  std::map<int, std::vector<std::string>> lists;
  std::map<int, int> selected;
  std::map<int, Trackbar> trackbars;
  std::set<int> checked;
  bool ended = false;
  intptr_t result = -1;
};

FakeControls* fake = nullptr;

LResult fakeDialogWindow(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (fake && configDialogProcedure(window, *fake, message, wParam, lParam)) return 1;
  return message == WM_CLOSE ? 0 : DefWindowProc(window, message, wParam, lParam);
}

void countFrame(void* user, const OffscreenFrame& frame) {
  auto* frames = static_cast<std::vector<OffscreenFrame>*>(user);
  frames->push_back(OffscreenFrame{frame.window, frame.width, frame.height, nullptr});
}

// The values a saver's settings key holds, read through the store itself
// (a file here, the registry on Windows).
std::map<std::string, uint32_t> storedValues(const std::string& saverName) {
  RegistryKey key;
  createKey(key, saverName);
  std::map<std::string, uint32_t> values;
  for (const char* name : {"refreshRate", "bitDepth", "height", "width", "camera", "objects", "speed", "size", "type",
                           "rotation", "smoothEdges"}) {
    uint32_t value = 0, size = sizeof value;
    if (queryDword(key, name, &value, &size)) values[name] = value;
  }
  closeKey(key);
  return values;
}

DisplayMode displayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t rate) {
  DevMode mode{bits, width, height, rate};
  return makeDisplayMode(mode);
}

class ConfigDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    home = freshFolder("dialog");
    // Where settings are files, each test has its own; the registry has no
    // such switch, and the tests below set every value they rely on.
    setEnvironment("XDG_CONFIG_HOME", home.c_str());
    setClock(1000);
    resetRand15();
    addLookingCamera(45, 1, 20).name = "Looking";
    addBoxModel(2);
    buildDrawableNodes();
    fake = &controls;
    RegisterClass(WindowClass{CS_NOSURFACE, fakeDialogWindow, "FakeDialog"});
    dialog = CreateWindowEx(0, "FakeDialog", "", WS_POPUP, 0, 0, 400, 300, 0, nullptr);
    ASSERT_NE(dialog, 0u) << lastError();
    setOffscreenSink(dialog, countFrame, &frames);
  }
  // Each test ends its mode's preview itself: the mode lives in the test.
  void TearDown() override {
    DestroyWindow(dialog);
    UnregisterClass("FakeDialog");
    fake = nullptr;
    destroyScene();
    useRealClock();
    setEnvironment("XDG_CONFIG_HOME", nullptr);
  }

  void open(ScreenSaver& mode) {
    state.mode = &mode;
    state.resource = dialogResourceFor(mode);
    ASSERT_TRUE(configDialogProcedure(dialog, controls, WM_INITDIALOG, 0, LParam(&state)));
  }
  bool command(int id, uint16_t code = BN_CLICKED) {
    return SendMessage(dialog, WM_COMMAND, WParam(MAKELPARAM(uint32_t(id), code)), 0) != 0;
  }
  void pick(int list, int index) {
    controls.selectListEntry(list, index);
    command(list, CBN_SELCHANGE);
  }
  void slide(int trackbar, int position) {
    controls.setTrackbarPosition(trackbar, position);
    SendMessage(dialog, WM_HSCROLL, 0, LParam(trackbar));
  }
  // The Windows backend draws the preview into a real child window on real
  // timers: the test clock does not step it and no offscreen sink sees its
  // frames. The end-to-end /c scripts under Wine cover that preview there.
  static bool previewFramesAreCounted() {
#ifdef _WIN32
    return false;
#else
    return true;
#endif
  }

  // Runs the saver's timer and paint for a few frames.
  void runFrames(int count) {
    for (int i = 0; i < count; ++i) {
      advanceClock(10);
      pumpMessages();
    }
  }

  std::string home;
  FakeControls controls;
  ConfigDialog state;
  WindowHandle dialog = 0;
  std::vector<OffscreenFrame> frames;
};

TEST_F(ConfigDialogTest, ResolutionListSelectsDesktopTheLastEqualModeOrNothing) {
  struct Case {
    uint32_t width, height, bits, rate;
    int selected;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},  // Desktop
      {1024, 768, 32, 60, 3},  // the later of two equal entries
      {800, 600, 32, 60, 1},
      {1920, 1080, 32, 60, -1},  // no such mode: nothing selected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    FakeControls fresh;
    controls = fresh;
    ScreenSaver_Scene mode;
    mode.displayModes = {displayMode(800, 600, 32, 60), displayMode(1024, 768, 32, 60),
                         displayMode(1024, 768, 32, 60), displayMode(1024, 768, 16, 0)};
    mode.width = c.width;
    mode.height = c.height;
    mode.bitDepth = c.bits;
    mode.refreshRate = c.rate;
    open(mode);
    EXPECT_EQ(controls.lists[IDC_RESOLUTION],
              (std::vector<std::string>{"Desktop", "800x600 32 Bit Colour 60hz", "1024x768 32 Bit Colour 60hz",
                                        "1024x768 32 Bit Colour 60hz", "1024x768 16 Bit Colour"}));
    EXPECT_EQ(controls.selectedListEntry(IDC_RESOLUTION), c.selected);

    pick(IDC_RESOLUTION, 4);
    EXPECT_EQ(mode.width, 1024u);
    EXPECT_EQ(mode.height, 768u);
    EXPECT_EQ(mode.bitDepth, 16u);
    EXPECT_EQ(mode.refreshRate, 0u);
    mode.refreshRate = 75;
    pick(IDC_RESOLUTION, 0);
    EXPECT_EQ(mode.width + mode.height + mode.bitDepth + mode.refreshRate, 0u);
    mode.end();
  }
}

TEST_F(ConfigDialogTest, CentresOnTheDesktopAndThePreviewDraws) {
  if (!previewFramesAreCounted()) GTEST_SKIP() << "the preview's frames are not seen on Windows";
  ScreenSaver_Scene mode;
  open(mode);
  EXPECT_EQ(controls.x, (1280 - 400) / 2);
  EXPECT_EQ(controls.y, (720 - 300) / 2);
  // A dialog larger than the desktop: integer division toward zero.
  controls.desktop = Rect{0, 0, 1279, 100};
  SendMessage(dialog, WM_DISPLAYCHANGE, 32, 0);
  EXPECT_EQ(controls.x, 439);
  EXPECT_EQ(controls.y, -100);

  EXPECT_TRUE(mode.active);
  EXPECT_TRUE(mode.preview);
  runFrames(5);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().window, mode.window);
  EXPECT_EQ(frames.back().width, 320);
  EXPECT_EQ(frames.back().height, 260);
  mode.end();
}

TEST_F(ConfigDialogTest, CameraBeyondTheSceneSelectsNothing) {
  if (!previewFramesAreCounted()) GTEST_SKIP() << "the preview's frames are not seen on Windows";
  addLookingCamera(60, 1, 20).name = "";
  addLookingCamera(30, 1, 20).name = "Third";
  ScreenSaver_Scene mode;
  mode.camera = 7;
  open(mode);
  EXPECT_EQ(controls.lists[IDC_CAMERA], (std::vector<std::string>{"Looking", "", "Third"}));
  EXPECT_EQ(controls.selectedListEntry(IDC_CAMERA), -1);
  runFrames(3);
  EXPECT_FALSE(frames.empty());
  EXPECT_EQ(mode.camera, 7u);
  pick(IDC_CAMERA, 2);
  EXPECT_EQ(mode.camera, 2u);
  mode.end();
}

TEST_F(ConfigDialogTest, StoredThirtyThreeShowsAsThirtyTwoAndOkStoresIt) {
  ScreenSaver_Dynamics mode;
  RegistryKey key;
  createKey(key, mode.saverName);
  for (auto [name, value] : {std::pair{"objects", 400u}, {"speed", 33u}, {"size", 200u}, {"type", 1u}})
    setDword(key, name, value);
  closeKey(key);
  mode.loadSettings();
  EXPECT_EQ(double(mode.speed), 0.032999999821186066);

  open(mode);
  EXPECT_EQ(controls.trackbars[IDC_SPEED].position, 32);
  EXPECT_EQ(controls.trackbars[IDC_SPEED].maximum, 1000);
  EXPECT_EQ(controls.trackbars[IDC_OBJECTS].position, 400);
  EXPECT_EQ(controls.trackbars[IDC_SIZE].position, 200);
  EXPECT_TRUE(controls.isChecked(IDC_TUMBLING));
  EXPECT_FALSE(controls.isChecked(IDC_BOUNCING));

  EXPECT_TRUE(command(IDOK));
  EXPECT_TRUE(controls.ended);
  EXPECT_EQ(controls.result, IDOK);
  EXPECT_FALSE(mode.active);
  EXPECT_EQ(storedValues(mode.saverName)["speed"], 32u);
}

// The settings file is the user's to edit: whatever number it holds, the
// preview draws within what the mode can show, and the dialog opens so that
// moving the slider and OK repair the value.
TEST_F(ConfigDialogTest, StoredValuesOutOfRangeRunAndCanBeRepaired) {
  struct Case {
    bool logo;
    std::vector<std::pair<const char*, uint32_t>> stored;
    int slider;
    const char* repaired;
  };
  const uint32_t huge = 4294967295u;
  for (const Case& c : {Case{true, {{"rotation", 1050}}, IDC_ROTATION, "rotation"},
                        Case{true, {{"rotation", huge}, {"speed", huge}, {"size", huge}}, IDC_SIZE, "size"},
                        Case{false, {{"size", 5000}}, IDC_SIZE, "size"},
                        Case{false, {{"objects", 500}, {"size", 1300}}, IDC_SIZE, "size"},
                        Case{false, {{"objects", huge}}, IDC_OBJECTS, "objects"},
                        Case{false, {{"objects", huge}, {"speed", huge}, {"size", huge}, {"type", 1}}, IDC_SPEED,
                             "speed"}}) {
    SCOPED_TRACE(std::string(c.stored[0].first) + "=" + std::to_string(c.stored[0].second));
    if (scene.cameras.empty()) {  // the last case's mode took the scene with it
      addLookingCamera(45, 1, 20);
      addBoxModel(2);
      buildDrawableNodes();
    }
    std::unique_ptr<ScreenSaver> mode;
    if (c.logo)
      mode = std::make_unique<ScreenSaver_Logo>();
    else
      mode = std::make_unique<ScreenSaver_Dynamics>();
    {
      // Stored as a user's hand edit would leave them, through the store itself.
      RegistryKey key;
      createKey(key, mode->saverName);
      for (const auto& [name, value] : c.stored) setDword(key, name, value);
      closeKey(key);
    }
    mode->loadSettings();

    controls = FakeControls{};
    frames.clear();
    open(*mode);
    runFrames(5);
    // Where the preview's frames cannot be counted, the run surviving them
    // and the checks below still hold.
    if (previewFramesAreCounted()) {
      EXPECT_FALSE(frames.empty());
    }
    if (auto* dynamics = dynamic_cast<ScreenSaver_Dynamics*>(mode.get())) {
      EXPECT_GE(dynamics->physicsModels.size(), 1u);
      EXPECT_LE(dynamics->physicsModels.size(), 101u);
    } else {
      const CameraKey& key = scene.cameras[0]->keys.keys[0];
      EXPECT_GT(key.nearClip, 0);
      EXPECT_LT(key.farClip, 1e6);
    }

    slide(c.slider, 500);
    EXPECT_TRUE(command(IDOK));
    EXPECT_FALSE(mode->active);
    EXPECT_EQ(storedValues(mode->saverName)[c.repaired], 500u);
  }
}

TEST_F(ConfigDialogTest, CancelAfterMovingSlidersLeavesTheStoredValues) {
  ScreenSaver_Logo mode;
  // A name no earlier run stored under: the registry outlives the test.
  mode.saverName = "Cancel test " + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
  mode.loadSettings();
  std::map<std::string, uint32_t> before = storedValues(mode.saverName);
  ASSERT_EQ(before.count("rotation"), 1u) << "the first run stores the defaults";
  open(mode);
  slide(IDC_ROTATION, 900);
  slide(IDC_SIZE, 100);
  // The logo preview takes the values in its next frame, with no rebuild.
  EXPECT_EQ(mode.rotation, fromThousandths(900));
  EXPECT_EQ(mode.size, fromThousandths(100));
  runFrames(3);
  EXPECT_TRUE(command(IDCANCEL));
  EXPECT_EQ(controls.result, 0);
  EXPECT_FALSE(mode.active);
  EXPECT_EQ(mode.rotation, fromThousandths(900));  // kept in memory
  EXPECT_EQ(storedValues(mode.saverName), before);
}

TEST_F(ConfigDialogTest, SliderRecreatesTheObjectsAndBouncingSwitchesInTheNextFrame) {
  if (!previewFramesAreCounted()) GTEST_SKIP() << "the preview's frames are not seen on Windows";
  ScreenSaver_Dynamics mode;
  mode.objects = 0.05f;
  mode.size = 0.2f;
  mode.type = ScreenSaver_Dynamics::Tumbling;
  open(mode);
  runFrames(10);
  ASSERT_GT(mode.stepsTaken, 0u);
  ASSERT_FALSE(mode.physicsModels.empty());

  // Bouncing: weightless with a top wall from the next frame on, the objects
  // going on where they are.
  uint32_t steps = mode.stepsTaken;
  controls.setChecked(IDC_BOUNCING, true);
  EXPECT_TRUE(command(IDC_BOUNCING));
  EXPECT_EQ(mode.type, uint32_t(ScreenSaver_Dynamics::Bouncing));
  EXPECT_EQ(mode.stepsTaken, steps);
  runFrames(1);
  EXPECT_GT(mode.stepsTaken, steps);
  dVector3 gravity;
  dWorldGetGravity(mode.world, gravity);
  EXPECT_EQ(gravity[0] * gravity[0] + gravity[1] * gravity[1] + gravity[2] * gravity[2], 0);
  EXPECT_NE(mode.planeGeoms[3], nullptr);

  // An unchecked button's click changes nothing.
  controls.setChecked(IDC_BOUNCING, true);
  command(IDC_TUMBLING);
  EXPECT_EQ(mode.type, uint32_t(ScreenSaver_Dynamics::Bouncing));

  // A slider move: all three values read back, every object anew.
  size_t before = mode.physicsModels.size();
  slide(IDC_OBJECTS, 200);
  EXPECT_EQ(mode.objects, 0.2f);
  EXPECT_EQ(mode.speed, 0.5f);
  EXPECT_EQ(mode.size, 0.2f);
  EXPECT_EQ(mode.stepsTaken, 0u);
  EXPECT_GT(mode.physicsModels.size(), before);
  mode.end();
}

TEST_F(ConfigDialogTest, PreviewRunsFullScreenAndTheEmbeddedPreviewComesBack) {
  if (!previewFramesAreCounted()) GTEST_SKIP() << "the preview's frames are not seen on Windows";
  ScreenSaver_Scene mode;
  open(mode);
  WindowHandle child = mode.window;
  EXPECT_TRUE(command(IDC_PREVIEW));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_TRUE(state.previewing);
  EXPECT_FALSE(mode.preview);
  EXPECT_TRUE(mode.active);
  WindowHandle fullScreen = mode.window;

  // The user interrupts it: the embedded preview opens again at once.
  SendMessage(fullScreen, WM_KEYDOWN, 0, 0);
  EXPECT_FALSE(IsWindow(fullScreen));
  EXPECT_FALSE(state.previewing);
  EXPECT_TRUE(mode.active);
  EXPECT_TRUE(mode.preview);
  frames.clear();
  runFrames(3);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().window, mode.window);

  // Cancel (or SIGTERM's WM_CLOSE) while the full-screen preview runs ends
  // everything: no embedded preview is left behind.
  command(IDC_PREVIEW);
  fullScreen = mode.window;
  command(IDCANCEL);
  EXPECT_TRUE(controls.ended);
  EXPECT_FALSE(mode.active);
  EXPECT_FALSE(IsWindow(fullScreen));
  EXPECT_FALSE(IsWindow(mode.window));
}

// The checkbox shows what the preview draws with: automatic, on this
// machine's software renderer, shows off, and OK without a click keeps it
// automatic. A click forces the shown state and opens the preview again,
// whose pixel format carries the samples; OK stores it.
TEST_F(ConfigDialogTest, SmoothEdgesCheckboxReopensThePreviewAndOkStoresIt) {
  ScreenSaver_Logo untouched;
  untouched.saverName = "automatic";
  open(untouched);
  EXPECT_FALSE(controls.isChecked(IDC_SMOOTH_EDGES));
  EXPECT_FALSE(untouched.smoothEdgesInUse);
  command(IDOK);
  EXPECT_EQ(storedValues("automatic")["smoothEdges"], smoothEdgesAutomatic);

  ScreenSaver_Logo mode;
  mode.saverName = "smooth";
  controls = FakeControls{};
  open(mode);
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked ? "checked" : "unchecked");
    WindowHandle before = mode.window;
    controls.setChecked(IDC_SMOOTH_EDGES, checked);
    EXPECT_TRUE(command(IDC_SMOOTH_EDGES));
    EXPECT_EQ(mode.smoothEdges, checked ? 1u : 0u);
    EXPECT_FALSE(IsWindow(before));
    EXPECT_TRUE(IsWindow(mode.window));
    EXPECT_TRUE(mode.active && mode.preview);
    EXPECT_EQ(mode.smoothEdgesInUse != 0, checked) << "forced, whatever the renderer";
    if (previewFramesAreCounted()) {
      frames.clear();
      runFrames(3);
      EXPECT_FALSE(frames.empty());
    }
  }
  command(IDOK);
  EXPECT_EQ(storedValues("smooth")["smoothEdges"], 0u);

  // Stored off, shown off.
  ScreenSaver_Logo again;
  again.saverName = "smooth";
  again.loadSettings();
  FakeControls fresh;
  controls = fresh;
  open(again);
  EXPECT_FALSE(controls.isChecked(IDC_SMOOTH_EDGES));
  again.end();
}

TEST(ConfigDialogTemplates, SmoothEdgesCheckboxInEveryDialog) {
  struct Place {
    int resource, x, y, width, height;
  };
  for (Place place : {Place{346, 166, 221, 90, 10}, Place{347, 193, 140, 80, 10}, Place{348, 193, 123, 80, 10}}) {
    const DialogTemplate* layout = dialogTemplate(place.resource);
    ASSERT_NE(layout, nullptr);
    const DialogControl* found = nullptr;
    for (size_t i = 0; i < layout->controlCount; ++i)
      if (layout->controls[i].id == 1019) found = &layout->controls[i];
    ASSERT_NE(found, nullptr) << place.resource;
    EXPECT_EQ(found->kind, ControlKind::AutoCheckBox);
    EXPECT_STREQ(found->text, "Smooth edges");
    EXPECT_EQ((std::vector<int>{found->x, found->y, found->width, found->height}),
              (std::vector<int>{place.x, place.y, place.width, place.height}))
        << place.resource;
  }
}

// Widening a control for its text must not push it out of its dialog, nor
// out of the group box it sits in.
TEST(ConfigDialogTemplates, EveryControlLiesInsideItsDialogAndGroupBox) {
  for (int resource : {346, 347, 348}) {
    const DialogTemplate* layout = dialogTemplate(resource);
    ASSERT_NE(layout, nullptr);
    const DialogControl* box = nullptr;
    for (size_t i = 0; i < layout->controlCount; ++i)
      if (layout->controls[i].kind == ControlKind::GroupBox) box = &layout->controls[i];
    ASSERT_NE(box, nullptr);
    for (size_t i = 0; i < layout->controlCount; ++i) {
      const DialogControl& c = layout->controls[i];
      SCOPED_TRACE(std::to_string(resource) + " " + c.text + " " + std::to_string(c.id));
      EXPECT_GE(c.x, 0);
      EXPECT_LE(c.x + c.width, layout->width);
      // A drop-down list's height is its open list's, which may overlap.
      if (c.kind != ControlKind::DropDownList) {
        EXPECT_LE(c.y + c.height, layout->height);
      }
      bool startsInBox = c.x > box->x && c.x < box->x + box->width && c.y > box->y && c.y < box->y + box->height;
      if (&c != box && startsInBox) {
        EXPECT_LT(c.x + c.width, box->x + box->width);
      }
    }
  }
}

TEST(ConfigDialogTemplates, TablesAndForms) {
  for (int resource : {346, 347, 348}) {
    const DialogTemplate* layout = dialogTemplate(resource);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(std::string(layout->caption).find("Created with tessaloom.org"), resource == 346 ? 0u : 25u);
    int buttons = 0;
    for (size_t i = 0; i < layout->controlCount; ++i)
      if (layout->controls[i].id == IDOK || layout->controls[i].id == IDCANCEL ||
          layout->controls[i].id == IDC_PREVIEW)
        ++buttons;
    EXPECT_EQ(buttons, 3);
  }
  EXPECT_EQ(dialogTemplate(345), nullptr);
  EXPECT_EQ(dialogUnitsToPixelsX(99, 6), 148);
  EXPECT_EQ(dialogUnitsToPixelsY(14, 13), 22);
  for (uint32_t presentationMode : {0u, 1u, 2u}) {
    std::unique_ptr<ScreenSaver> mode = createConfigurableMode(presentationMode);
    ASSERT_NE(dynamic_cast<Configurable*>(mode.get()), nullptr);
    EXPECT_EQ(dialogResourceFor(*mode), int(347 - (presentationMode == 1 ? 1 : 0) + (presentationMode == 2 ? 1 : 0)));
  }
  EXPECT_EQ(createConfigurableMode(3), nullptr);
}

}  // namespace
