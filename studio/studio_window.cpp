// The studio's GTK 3 window over the model: the scene imported on a worker
// thread as pack imports it, its package drawn by the player's renderer and
// painted at the monitor shape chosen, the controls turned into pack
// options, and Save running `tessaloom-pack pack` with the line shown.
#include "studio/studio_window.h"
#include "studio/studio_gtk.h"

#include "platform/platform.h"
#include "studio/studio_model.h"
#include "studio/studio_view.h"
#include "tools/player_file.h"

#include <SDL.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

// An import's outcome, handed from the worker to the window's thread.
struct ImportResult {
  // Filled only when the import succeeds. importDone moves it on into the view, so it is spent
  // after that.
  std::vector<uint8_t> payload;
  ImportedFacts facts;
  // Empty means success. importDone also writes showPayload's failure here, so that both kinds end
  // in the same error branch.
  std::string error;
};

}  // namespace

// Touched on the GTK thread alone: the import worker gets a copy of the options and hands its
// results back through g_idle_add, which is why no field here needs a lock.
Studio studio;

void say(const std::string& line) {
  std::printf("tessaloom-studio: %s\n", line.c_str());
  // Standard output into a pipe is buffered in blocks, so without the flush a script waiting for a
  // line would not see it in time.
  std::fflush(stdout);
}

static std::string toolPath() {
  return (std::filesystem::path(GetModuleFileName()).parent_path() / "tessaloom-pack").string();
}

// An unsaved model of /tmp/cube.obj reads "*cube.obj – Tessaloom Studio"; with nothing opened only
// the program's name is left.
static void refreshTitle() {
  const PackOptions& options = studio.model.options;
  std::string name = options.demo                ? "The demo – "
                     : options.scenePath.empty() ? std::string()
                                                 : std::filesystem::path(options.scenePath).filename().string() + " – ";
  std::string title = (studio.model.unsaved ? "*" : "") + name + "Tessaloom Studio";
  gtk_window_set_title(GTK_WINDOW(studio.window), title.c_str());
}

// To be called after a change to the options, haveScene, saving, savedPath or windowsPlayer, since
// the line and the buttons' states are worked out from these only here.
void refreshCommand() {
  std::string line = sourceName(studio.model.options).empty() ? "" : packCommandLine(studio.model.options);
  gtk_entry_set_text(GTK_ENTRY(studio.command), line.c_str());
  bool ready = studio.haveScene && !studio.saving;
  gtk_widget_set_sensitive(studio.save, ready);
  // Install needs no scene in the view, only a Linux saver written in this session and no tool
  // still running.
  gtk_widget_set_sensitive(studio.install, !studio.savedPath.empty() && !studio.saving);
  gtk_widget_set_sensitive(studio.saveWindows, ready && !studio.windowsPlayer.empty());
  refreshTitle();
}

void showError(const std::string& message) {
  studio.model.error = message;
  gtk_label_set_text(GTK_LABEL(studio.error), message.c_str());
  gtk_widget_set_visible(studio.error, !message.empty());
}

// With 360 rows this gives 640 pixels for 16:9, 576 for 16:10, 480 for 4:3 and 840 for 21:9.
int viewWidth() { return int(std::lround(viewHeight * shapeAspect(studio.model.preview.shape))); }

// The bar pulses while the work says nothing of how far it has come (a
// save, the start of an import) and shows the import's figure once it does.
static gboolean pulse(gpointer) {
  // The timer ends itself and hides the bar in the same call. startProgress relies on that
  // pairing: a hidden bar means that no timer runs.
  if (!studio.importing && !studio.saving) {
    gtk_widget_hide(studio.progress);
    return G_SOURCE_REMOVE;
  }
  // Pulsing puts a GTK progress bar into activity mode, which would wipe out the fraction that
  // showImportStep sets.
  if (!studio.progressKnown) gtk_progress_bar_pulse(GTK_PROGRESS_BAR(studio.progress));
  return G_SOURCE_CONTINUE;
}

static void startProgress(const char* text) {
  // Each job starts as unknown, so a figure left by the import before it is not taken for its own.
  studio.progressKnown = false;
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(studio.progress), text);
  // A visible bar already has its timer, so a save begun during an import, or an import started
  // again, goes on with that one instead of adding a second.
  if (!gtk_widget_get_visible(studio.progress)) g_timeout_add(100, pulse, nullptr);
  gtk_widget_show(studio.progress);
}

// How far the import has come, handed from the worker to the window's thread.
struct ImportStep {
  // A copy of the text, since the step is read later and on another thread than the one that
  // reported it.
  std::string stage;
  // A fraction of the whole, 0 to 1.
  float done;
};

static gboolean showImportStep(gpointer data) {
  // Takes over the step the worker allocated, so that it is freed on the early return too.
  std::unique_ptr<ImportStep> step(static_cast<ImportStep*>(data));
  // While the tool runs, the bar carries the text of the save or install, and an import going on
  // beside it must not overwrite that.
  if (!studio.importing || studio.saving) return G_SOURCE_REMOVE;
  studio.progressKnown = true;
  // The percentage is cut, not rounded: 0.427 shows as 42%, and 100% appears only when the stage
  // is really at 1.
  std::string text = step->stage + "… " + std::to_string(int(step->done * 100)) + "%";
  // The cast matters: toupper is undefined for a negative char, which a byte of UTF-8 text can be.
  // The ellipsis added above ensures there is a first byte.
  text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(studio.progress), step->done);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(studio.progress), text.c_str());
  return G_SOURCE_REMOVE;
}

// Declared ahead because startImport posts importDone, and importDone may call startImport again.
static gboolean importDone(gpointer data);

// Imports the model's scene with its options; a change while one runs
// starts one more when it ends, so a drag never queues up imports.
static void startImport() {
  if (sourceName(studio.model.options).empty()) return;
  // One worker at a time: assigning to a std::thread that is still joinable ends the process. Ten
  // changes during one import set the same flag ten times and so cost one further import, made
  // with the last options.
  if (studio.importing) {
    studio.importAgain = true;
    return;
  }
  studio.importing = true;
  startProgress("Importing…");
  // Copied on this thread before the worker starts, because the user can go on changing the model
  // while the import reads its options.
  PackOptions options = studio.model.options;
  studio.worker = std::thread([options] {
    auto* result = new ImportResult;
    try {
      Import import;
      import.onProgress = [](const char* stage, float done) { g_idle_add(showImportStep, new ImportStep{stage, done}); };
      // importPreview fills import, and factsOf then reads the cameras, frames and warnings from
      // it, so the order is fixed.
      result->payload = importPreview(options, import);
      result->facts = factsOf(import, options);
    } catch (const std::exception& error) {
      // An exception leaving a thread's function would end the program, so the failure travels as
      // text and is shown by importDone.
      result->error = error.what();
    }
    // The worker's last act: importDone runs later in the main loop and owns result from here on.
    g_idle_add(importDone, result);
  });
}

void fillChoosers() {
  // Emptying and refilling the choosers sends the same "changed" signals as a user's choice; the
  // flag marks them as the program's own.
  studio.updating = true;
  GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(studio.camera);
  gtk_combo_box_text_remove_all(combo);
  gtk_combo_box_text_append(combo, "", "Camera: as the packer chooses");
  gtk_combo_box_text_append(combo, "auto", "Camera: automatic");
  // The row's id is the camera's index, the form --camera is given in. Only the file's own cameras
  // are listed; one the packer added at the end is covered by the "auto" row.
  for (size_t c = 0; c < studio.model.imported.fileCameras; ++c)
    gtk_combo_box_text_append(combo, std::to_string(c).c_str(),
                              ("Camera: " + studio.model.imported.cameras[c]).c_str());
  // The id is not found when, say, camera 3 is chosen and the file holds two. The first row is
  // then shown, while the option itself stays as it was.
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), studio.model.options.camera.c_str()))
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  GtkComboBoxText* animations = GTK_COMBO_BOX_TEXT(studio.animation);
  gtk_combo_box_text_remove_all(animations);
  gtk_combo_box_text_append(animations, "", "Animations: as they suit");
  gtk_combo_box_text_append(animations, "together", "Animations: together");
  gtk_combo_box_text_append(animations, "sequence", "Animations: in turn");
  for (size_t a = 0; a < studio.model.imported.animations.size(); ++a) {
    const std::string& name = studio.model.imported.animations[a];
    // The id is the position in the file, so two animations of the same name stay distinct; a
    // nameless third one reads "Only animation 2".
    gtk_combo_box_text_append(animations, std::to_string(a).c_str(),
                              ("Only " + (name.empty() ? "animation " + std::to_string(a) : name)).c_str());
  }
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(animations), studio.model.options.animation.c_str()))
    gtk_combo_box_set_active(GTK_COMBO_BOX(animations), 0);
  gtk_widget_set_sensitive(studio.animation, !studio.model.imported.animations.empty());
  showUpAxis();
  studio.updating = false;
}

static gboolean importDone(gpointer data) {
  std::unique_ptr<ImportResult> result(static_cast<ImportResult*>(data));
  // The worker posted this call as its last step, so the wait is short. The join must come before
  // startImport below puts a new thread into the same variable.
  studio.worker.join();
  // Cleared before the restart below, or startImport would take the import as still running and
  // merely set importAgain again.
  studio.importing = false;
  if (studio.importAgain) {
    studio.importAgain = false;
    startImport();
    return G_SOURCE_REMOVE;  // this result is already out of date
  }
  if (result->error.empty()) {
    try {
      // Done here and not on the worker, since it replaces the process-wide scene and the GL
      // context that tick draws with. A payload refused at this point counts as a failed import.
      showPayload(studio.view, std::move(result->payload), viewWidth(), viewHeight, studio.model.preview.smoothEdges);
    } catch (const std::exception& error) {
      result->error = error.what();
    }
  }
  if (!result->error.empty()) {
    // The former scene goes as well, so that no picture stands beside an error about another state
    // of the options; drawArea then paints its plain background and Save is disabled.
    closeView(studio.view);
    studio.haveScene = false;
    showError(result->error);
    say("cannot open: " + result->error);
  } else {
    studio.haveScene = true;
    studio.announceFrame = true;
    showError("");
    studio.model.imported = result->facts;
    std::string text;
    for (const std::string& warning : studio.model.imported.warnings) {
      text += "• " + warning + "\n";
      if (studio.announceWarnings) say("warning: " + warning);
    }
    // Only openModel sets this again, so the imports that follow each change of an option do not
    // repeat the scene's warnings in the log.
    studio.announceWarnings = false;
    gtk_label_set_text(GTK_LABEL(studio.warnings), text.empty() ? "No warnings." : text.c_str());
    studio.updating = true;
    // Ticks count from 0: 250 frames give the range 0 to 249. A still scene of one frame gets 0 to
    // 1, so that the range keeps some length. The flag is set because a new range may move the
    // slider's value.
    gtk_range_set_range(GTK_RANGE(studio.timeline), 0, std::max<uint32_t>(studio.model.imported.frames, 2) - 1);
    studio.updating = false;
    fillChoosers();
    const char* modes[] = {"dynamics", "scene", "logo"};
    // The names are indexed by options.mode, with min keeping the index inside the array.
    say("showing " + sourceName(studio.model.options) + ": " + std::to_string(studio.model.imported.frames) +
        " frames, " + std::to_string(studio.model.imported.warnings.size()) +
        (studio.model.imported.warnings.size() == 1 ? " warning, " : " warnings, ") +
        modes[std::min(studio.model.options.mode, 2u)] + " mode");
  }
  // The new scene may be due at the very tick shown last, which tick would otherwise skip as
  // already drawn.
  studio.redraw = true;
  refreshCommand();
  gtk_widget_queue_draw(studio.area);
  return G_SOURCE_REMOVE;
}

// Callers write the new value into the model first. The command line then follows at once, while
// the picture waits for the import to end.
void optionsChanged() {
  studio.model.unsaved = true;
  refreshCommand();
  startImport();
}

void setControlsFromOptions() {
  studio.updating = true;
  const PackOptions& options = studio.model.options;
  showUpAxis();
  auto rgba = [](const std::array<float, 3>& c) { return GdkRGBA{c[0], c[1], c[2], 1}; };
  // These are the colours in effect, which may be defaults that nobody chose. Showing them must
  // not turn them into choices, hence the updating flag around the whole method.
  GdkRGBA background = rgba(backgroundOf(options)), ambient = rgba(ambientOf(options));
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(studio.background), &background);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(studio.ambient), &ambient);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(studio.mode), std::to_string(options.mode).c_str());
  bool dynamics = options.mode == 0;
  gtk_label_set_text(GTK_LABEL(studio.firstLabel), dynamics ? "Objects" : "Rotation");
  // One slider serves two settings: the object count in the dynamics mode, the rotation in the
  // logo mode. In the scene mode it receives the logo's values, unseen, as modeSettings is hidden
  // below.
  gtk_range_set_value(GTK_RANGE(studio.first), dynamics ? options.dynamics.objects : options.logo.rotation);
  gtk_range_set_value(GTK_RANGE(studio.speed), dynamics ? options.dynamics.speed : options.logo.speed);
  gtk_range_set_value(GTK_RANGE(studio.size), dynamics ? options.dynamics.size : options.logo.size);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(studio.tumbling), options.dynamics.type == 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(studio.fps), options.fps);
  gtk_widget_set_visible(studio.modeSettings, options.mode != 1);
  gtk_widget_set_visible(studio.tumbling, dynamics);
  // Only the scene mode is drawn at a time asked for; the other two run on their own clock, so a
  // position on the timeline would mean nothing to them.
  gtk_widget_set_sensitive(studio.timeline, options.mode == 1);
  studio.updating = false;
}

// A new model shown: a scene's or the demo's, the preview's own settings kept.
static void openModel(StudioModel model) {
  model.preview.smoothEdges = studio.model.preview.smoothEdges;
  model.preview.shape = studio.model.preview.shape;
  studio.model = std::move(model);
  // A path agreed for the scene before says nothing about this one, so the first Linux save asks
  // again.
  studio.askSavePath = true;
  studio.announceWarnings = true;
  studio.playStart = g_get_monotonic_time();
  setControlsFromOptions();
  // The demo is built upright: it takes no --up.
  gtk_widget_set_sensitive(studio.up, !studio.model.options.demo);
  // The quarter turns work by changing the same up option, which the demo's command line leaves
  // out.
  gtk_widget_set_sensitive(studio.turns, !studio.model.options.demo);
  refreshCommand();
  startImport();
}

static void openScene(const std::string& given) {
  // Absolute, so that the command line shown works from any folder, and a
  // name that starts with '-' is never taken for an option.
  std::string path = std::filesystem::absolute(given).string();
  // Null when the name cannot be made into a URI; the scene is then opened all the same and is
  // only left out of the recent list.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
  g_free(uri);
  openModel(modelForScene(path));
}

// The demo's saver goes into the folder the studio was started in, as the
// tool's would.
static void openDemo() { openModel(modelForDemo(std::filesystem::current_path().string())); }

// The preview's clock: the shown time while paused, else the time the
// player's clock rule gives for the real time played.
static uint32_t currentTime() {
  if (!studio.model.preview.playing) return studio.model.preview.time;
  // Microseconds to the milliseconds previewTime expects. The 32-bit count wraps after about 49
  // days of play.
  auto elapsed = uint32_t((g_get_monotonic_time() - studio.playStart) / 1000);
  return previewTime(studio.model, elapsed);
}

// Pausing stores the time reached; resuming moves playStart into the past so that the clock passes
// that time now. Paused at tick 90 with 30 ticks a second, the start is set 3,000,000 microseconds
// back.
void setPlaying(bool playing) {
  Preview& preview = studio.model.preview;
  if (playing == preview.playing) return;
  if (!playing) {
    // Read while playing is still true: once it is false, currentTime returns preview.time, the
    // value from the pause before.
    preview.time = currentTime();
    say("paused at time " + std::to_string(preview.time));
  }
  else studio.playStart = g_get_monotonic_time() - gint64(preview.time) * 1000000 / std::max(1u, studio.model.imported.fps);
  preview.playing = playing;
  gtk_button_set_label(GTK_BUTTON(studio.play), playing ? "Pause" : "Play");
}

static gboolean tick(gpointer) {
  // The timer keeps running with nothing to show, and picks up the view as soon as an import has
  // made one.
  if (!studio.view.gl) return G_SOURCE_CONTINUE;
  uint32_t time = currentTime();
  // The logo and dynamics modes move by their own clock: every tick is a frame.
  if (time == studio.shownTime && !studio.redraw && !studio.view.mode) return G_SOURCE_CONTINUE;
  // At 30 ticks a second the scene time changes every 33 ms while this runs every 15, so about
  // half the calls find the time unchanged and draw nothing.
  studio.shownTime = time;
  studio.redraw = false;
  std::vector<uint8_t> pixels = drawView(studio.view, time);
  int width = studio.view.width, height = studio.view.height;
  // The surface is kept from frame to frame and made anew only when the monitor shape has changed
  // its size.
  if (!studio.frame || cairo_image_surface_get_width(studio.frame) != width ||
      cairo_image_surface_get_height(studio.frame) != height) {
    if (studio.frame) cairo_surface_destroy(studio.frame);
    studio.frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  }
  // Cairo requires a flush before its pixels are written directly and mark_dirty afterwards;
  // without the pair it may paint from stale copies.
  cairo_surface_flush(studio.frame);
  unsigned char* data = cairo_image_surface_get_data(studio.frame);
  int stride = cairo_image_surface_get_stride(studio.frame);
  // drawView returns no pixels when nothing is shown. The size test then skips the copy, so no
  // read goes past the end of the vector.
  for (int y = 0; y < height && pixels.size() >= size_t(width) * height * 4; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* from = &pixels[(size_t(y) * width + x) * 4];
      // Cairo's pixel is one 32-bit number in the machine's byte order, not four bytes in a row:
      // red 0x10, green 0x20, blue 0x30 become 0xFF102030. Rows are stepped by stride, which may
      // be longer than the pixels need.
      auto* to = reinterpret_cast<uint32_t*>(data + y * stride) + x;
      *to = 0xFF000000u | uint32_t(from[0]) << 16 | uint32_t(from[1]) << 8 | from[2];
    }
  cairo_surface_mark_dirty(studio.frame);
  if (studio.announceFrame) {
    // Where the frame lands in the window, for a script or test to look at.
    studio.announceFrame = false;
    int areaX = 0, areaY = 0;
    gtk_widget_translate_coordinates(studio.area, studio.window, 0, 0, &areaX, &areaY);
    int aw = gtk_widget_get_allocated_width(studio.area), ah = gtk_widget_get_allocated_height(studio.area);
    // Told only when the frame fits at full size; otherwise drawArea shrinks it and these figures
    // would not hold. The centring is the same as there.
    if (aw >= width && ah >= height)
      say("view at " + std::to_string(areaX + (aw - width) / 2) + "," + std::to_string(areaY + (ah - height) / 2) +
          " size " + std::to_string(width) + "x" + std::to_string(height) + " time " + std::to_string(time));
  }
  // Moving the slider along with the clock must not look like the user dragging it to a time.
  studio.updating = true;
  gtk_range_set_value(GTK_RANGE(studio.timeline), time);
  studio.updating = false;
  gtk_widget_queue_draw(studio.area);
  return G_SOURCE_CONTINUE;
}

gboolean drawArea(GtkWidget* widget, cairo_t* cr, gpointer) {
  int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  cairo_set_source_rgb(cr, 0.18, 0.18, 0.2);
  cairo_paint(cr);
  // The frame outlives its view, so the context is tested too: after a failed import the old
  // picture is not painted again.
  if (!studio.frame || !studio.view.gl) return TRUE;
  int fw = cairo_image_surface_get_width(studio.frame), fh = cairo_image_surface_get_height(studio.frame);
  // Drawn one to one, shrunk only when the window is smaller than the frame.
  double scale = std::min({1.0, double(width) / fw, double(height) / fh});
  // Whole pixels keep an unscaled frame sharp: a 640 pixel frame in an area 901 wide starts at
  // 130, not 130.5. The move comes before the scaling because the offset is in the window's
  // pixels.
  cairo_translate(cr, std::floor((width - fw * scale) / 2), std::floor((height - fh * scale) / 2));
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, studio.frame, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// --- Saving ---------------------------------------------------------------

// A run of tessaloom-pack beside the studio: pack for Save, install for
// Install.
struct ToolRun {
  // Also tells toolDone which of the two jobs has ended.
  std::string done;  // "saved" or "installed"
  std::string path;  // the saver
  std::string line;  // the command line run, as a shell would take it
  // A Windows saver is not remembered in savedPath, so Install keeps to the last Linux one.
  bool windows = false;
};

static void toolDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ToolRun> run(static_cast<ToolRun*>(data));
  GSubprocess* process = G_SUBPROCESS(source);
  gchar *output = nullptr, *errors = nullptr;
  GError* failure = nullptr;
  g_subprocess_communicate_utf8_finish(process, result, &output, &errors, &failure);
  // The order of the tests counts: an exit status may be asked for only when the process ended by
  // exiting, not by a signal.
  bool ok = !failure && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
  std::string printed = output ? output : "";
  std::string text = errors ? errors : failure ? failure->message : "";
  g_free(output);
  g_free(errors);
  if (failure) g_error_free(failure);
  // Releases the reference that g_subprocess_newv gave to runTool.
  g_object_unref(process);
  studio.saving = false;
  bool saving = run->done == "saved";
  if (ok) {
    showError("");
    if (saving) studio.model.unsaved = false;
    if (saving && !run->windows) studio.savedPath = run->path;
    std::string status = (saving ? "Saved " : "Installed ") + run->path + ", as " + run->line + " does.";
    if (!printed.empty()) status += "\n" + printed;
    gtk_label_set_text(GTK_LABEL(studio.status), status.c_str());
    say(run->done + " " + run->path + " as " + run->line);
    // Returns at once, since the widgets that refreshCommand would touch go with the window.
    if (saving && studio.closeAfterSave) return gtk_widget_destroy(studio.window);
  } else {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    showError(std::string(saving ? "Saving" : "Installing") + " failed: " + text);
    say(std::string(saving ? "saving" : "installing") + " failed: " + text);
    // A window that was to close after the save stays open, so that the error can be read and the
    // choices are not lost.
    studio.closeAfterSave = false;
  }
  refreshCommand();
}

// Runs the tool with args, no shell between: a scene's or saver's name is
// one argument whatever it holds.
static void runTool(std::vector<std::string> args, ToolRun* run) {
  args.insert(args.begin(), toolPath());
  // The pointers lead into the strings of args, which must therefore not change until the process
  // has been started.
  std::vector<const gchar*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* failure = nullptr;
  GSubprocess* process = g_subprocess_newv(
      argv.data(), GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE), &failure);
  if (!process) {
    showError(std::string("Cannot run ") + args[0] + ": " + failure->message);
    g_error_free(failure);
    // With no process toolDone never runs, and it is toolDone that otherwise frees the run.
    delete run;
    return;
  }
  studio.saving = true;
  startProgress(run->done == "saved" ? "Saving…" : "Installing…");
  refreshCommand();
  // Reads both pipes while the tool runs, so that it cannot stall on a full one, and calls
  // toolDone on this thread once it has ended.
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, toolDone, run);
}

// Where the saver goes: asked the first time, then the same place.
static bool chooseSavePath(PackOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save the saver", GTK_WINDOW(studio.window),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // A bare file name has no parent folder to show in the dialog; the absolute path always has one.
  std::filesystem::path path = std::filesystem::absolute(options.outputPath);
  gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  // gtk_dialog_run keeps the main loop going, so the preview plays on and an import may finish
  // while the dialog is open.
  bool chosen = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  if (chosen) {
    gchar* name = gtk_file_chooser_get_filename(chooser);
    options.outputPath = name ? name : options.outputPath;
    g_free(name);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

void save(bool windows) {
  if (!studio.haveScene || studio.saving) return;
  // A copy, so that a cancelled dialog or a Windows save leaves the model and its command line
  // untouched.
  PackOptions options = studio.model.options;
  options.windows = windows;
  // For Windows /a/cube becomes /a/cube.scr; for Linux a name ending in .scr loses that ending and
  // others stay as they are.
  options.outputPath = saverPathFor(options.outputPath, windows);
  // A Windows save asks every time, as its path is not kept; a Linux one asks until a path has
  // been accepted.
  if ((windows || studio.askSavePath) && !chooseSavePath(options)) {
    studio.closeAfterSave = false;  // a close that waited for this save goes on waiting for the user
    return;
  }
  if (!windows) {
    studio.model.options.outputPath = options.outputPath;
    studio.askSavePath = false;
  }
  // The packer with the very arguments the window shows, so the saver is
  // what `tessaloom-pack pack` makes with them, byte for byte.
  std::vector<std::string> args = packArguments(options);
  args.insert(args.begin(), packSubcommand(options));
  // Given to this run alone: the line shown and reported is made from the options and does not
  // have it.
  args.push_back("--quiet");
  runTool(args, new ToolRun{"saved", options.outputPath, packCommandLine(options), windows});
}

void install() {
  if (studio.savedPath.empty() || studio.saving) return;
  runTool({"install", studio.savedPath}, new ToolRun{"installed", studio.savedPath, installCommandLine(studio.savedPath)});
}

// --- Opening ---------------------------------------------------------------

// The file name patterns of the formats the packer reads, as Assimp lists them.
static std::vector<std::string> scenePatterns() {
  std::string list;
  Assimp::Importer().GetExtensionList(list);  // "*.3ds;*.obj;..."
  std::vector<std::string> patterns;
  for (size_t start = 0; start < list.size();) {
    // The last pattern has no semicolon after it, so find's npos is cut to the list's end. For
    // "*.3ds;*.obj" the pieces run from 0 to 5 and from 6 to 11, and start then becomes 12, which
    // ends the loop.
    size_t end = std::min(list.find(';', start), list.size());
    patterns.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return patterns;
}

static GtkWidget* recentScenesMenu() {
  GtkWidget* menu = gtk_recent_chooser_menu_new();
  GtkRecentFilter* scenes = gtk_recent_filter_new();
  for (const std::string& pattern : scenePatterns()) gtk_recent_filter_add_pattern(scenes, pattern.c_str());
  gtk_recent_chooser_add_filter(GTK_RECENT_CHOOSER(menu), scenes);
  // openScene needs a file name, which a remote URI does not give.
  gtk_recent_chooser_set_local_only(GTK_RECENT_CHOOSER(menu), TRUE);
  gtk_recent_chooser_set_sort_type(GTK_RECENT_CHOOSER(menu), GTK_RECENT_SORT_MRU);
  g_signal_connect(menu, "item-activated", G_CALLBACK(+[](GtkRecentChooser* chooser, gpointer) {
                     gchar* uri = gtk_recent_chooser_get_current_uri(chooser);
                     gchar* name = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
                     if (name) openScene(name);
                     g_free(name);
                     g_free(uri);
                   }),
                   nullptr);
  // The demo is always on offer, after the scenes; the menu keeps items of
  // its own below the recent ones.
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  GtkWidget* demo = gtk_menu_item_new_with_mnemonic("The built-in _demo");
  g_signal_connect(demo, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer) { openDemo(); }), nullptr);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), demo);
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* recentScenesButton() {
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(button), recentScenesMenu());
  gtk_widget_set_tooltip_text(button, "Scenes opened lately, and the built-in demo (Ctrl+R)");
  GtkAccelGroup* keys = gtk_accel_group_new();
  // The window must exist already, so buildWindow has to create it before it asks for this button.
  gtk_window_add_accel_group(GTK_WINDOW(studio.window), keys);
  gtk_widget_add_accelerator(button, "activate", keys, GDK_KEY_r, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE);
  // The window holds its own reference to the group, so the shortcut lives on.
  g_object_unref(keys);
  return button;
}

void chooseScene() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open a scene", GTK_WINDOW(studio.window),
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* scenes = gtk_file_filter_new();
  gtk_file_filter_set_name(scenes, "Scenes the packer reads");
  for (const std::string& pattern : scenePatterns()) gtk_file_filter_add_pattern(scenes, pattern.c_str());
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), scenes);
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, "All files");
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), all);
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name) openScene(name);
    g_free(name);
  }
  gtk_widget_destroy(dialog);
}

void dropped(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  bool opened = false;
  // Of several files dropped together only the first is opened, as the window shows one scene.
  if (uris && uris[0]) {
    gchar* name = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (name) openScene(name), opened = true;
    g_free(name);
  }
  g_strfreev(uris);
  // Called on failure too, since the source waits for an answer; FALSE tells it not to delete what
  // was dragged.
  gtk_drag_finish(context, opened, FALSE, time);
}

static const char* const helpText =
    "Usage: tessaloom-studio [SCENE]\n"
    "       tessaloom-studio --demo\n"
    "\n"
    "Opens a scene as the saver made from it will show it, lets its view be shaped\n"
    "with the mouse, and saves the saver as `tessaloom-pack pack` makes it. The\n"
    "window shows the pack command line of the choices made.\n"
    "\n"
    "  --demo      open the built-in demo, saved as `tessaloom-pack demo` makes it\n"
    "  -h, --help  this text\n";

// Returns 0 after a normal run or the help text, 1 when there is no display and 2 for arguments it
// does not take.
int runStudio(int argc, char** argv) {
  std::string scene;
  bool demo = false, options = true;  // after "--", names only
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (options && (argument == "-h" || argument == "--help")) {
      std::fputs(helpText, stdout);
      return 0;
    }
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && argument == "--demo" && scene.empty() && !demo) {
      demo = true;
      continue;
    }
    // Takes one scene or --demo, not both, in either order. A lone "-" counts as a name, and after
    // "--" so does "--demo".
    if (demo || !scene.empty() || (options && argument.size() > 1 && argument[0] == '-')) {
      std::fprintf(stderr, "tessaloom-studio: unknown argument '%s' (see --help)\n", argument.c_str());
      return 2;
    }
    scene = argument;
  }
  // SDL draws the view offscreen; it must not take SIGINT and SIGTERM from
  // the window's process, which would then not end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only after the arguments, so that --help and a wrong argument are answered without a display
  // as well.
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("tessaloom-studio: cannot open the display\n", stderr);
    return 1;
  }
  try {
    // When the search throws, the path stays empty, which keeps the Windows save button disabled.
    studio.windowsPlayer = findPlayer("", true);
  } catch (const std::exception&) {
  }
  buildWindow();
  refreshCommand();
  showError("");
  gtk_widget_show_all(studio.window);
  // Follows show_all, which would bring back the mode settings this call hides in the scene mode.
  setControlsFromOptions();
  // More than looks: startProgress takes a visible bar as proof that its timer runs, so a bar left
  // shown here would never pulse or go away.
  gtk_widget_hide(studio.progress);
  gtk_widget_hide(studio.error);
  g_timeout_add(15, tick, nullptr);
  if (!scene.empty()) openScene(scene);
  if (demo) openDemo();
  gtk_main();
  // The window can be closed during an import, and importDone then never runs to join the worker.
  // A std::thread destroyed while joinable ends the process abnormally.
  if (studio.worker.joinable()) studio.worker.join();
  closeView(studio.view);
  return 0;
}
