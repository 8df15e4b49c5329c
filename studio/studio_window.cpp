// The studio's GTK 3 window over the model: the scene imported on a worker
// thread as pack imports it, its package drawn by the player's renderer and
// painted at the monitor shape chosen, the controls turned into pack
// options, and Save running `tessaloom-pack pack` with the line shown.
#include "studio/studio_window.h"

#include "platform/platform.h"
#include "studio/studio_model.h"
#include "studio/studio_view.h"
#include "tools/player_file.h"

#include <SDL.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace {

constexpr int viewHeight = 360;
const char* const upAxes[] = {"", "y", "z", "x", "-y", "-z", "-x"};

// An import's outcome, handed from the worker to the window's thread.
struct ImportResult {
  std::vector<uint8_t> payload;
  ImportedFacts facts;
  std::string error;
};

struct Studio {
  StudioModel model;
  StudioView view;
  bool haveScene = false;  // the view shows the model's scene
  std::thread worker;
  bool importing = false;
  bool importAgain = false;  // the options changed while an import ran
  bool saving = false;
  bool closeAfterSave = false;
  std::string savingLine;  // the command line of the save running
  bool askSavePath = true;  // until the user has chosen where the saver goes
  std::string windowsPlayer;  // empty when no Windows player is found
  gint64 playStart = 0;  // monotonic microseconds at which the clock stood at 0
  uint32_t shownTime = ~0u;
  bool redraw = true;
  bool announceFrame = false;  // the first frame after an import is logged
  bool updating = false;  // controls set by the program, not by the user
  bool dragging = false;
  double dragX = 0, dragY = 0;
  cairo_surface_t* frame = nullptr;

  GtkWidget *window, *area, *timeline, *progress, *error, *warnings, *command, *status;
  GtkWidget *play, *shape, *camera, *up, *background, *ambient, *smooth, *save, *saveWindows;
  GtkWidget *mode, *modeSettings, *first, *firstLabel, *speed, *size, *tumbling;
};

Studio studio;

void say(const std::string& line) {
  std::printf("tessaloom-studio: %s\n", line.c_str());
  std::fflush(stdout);
}

std::string toolPath() {
  return (std::filesystem::path(GetModuleFileName()).parent_path() / "tessaloom-pack").string();
}

void refreshTitle() {
  std::string name = studio.model.options.scenePath.empty()
                         ? std::string()
                         : std::filesystem::path(studio.model.options.scenePath).filename().string() + " – ";
  std::string title = (studio.model.unsaved ? "*" : "") + name + "Tessaloom Studio";
  gtk_window_set_title(GTK_WINDOW(studio.window), title.c_str());
}

void refreshCommand() {
  std::string line = studio.model.options.scenePath.empty() ? "" : packCommandLine(studio.model.options);
  gtk_entry_set_text(GTK_ENTRY(studio.command), line.c_str());
  bool ready = studio.haveScene && !studio.saving;
  gtk_widget_set_sensitive(studio.save, ready);
  gtk_widget_set_sensitive(studio.saveWindows, ready && !studio.windowsPlayer.empty());
  refreshTitle();
}

void showError(const std::string& message) {
  studio.model.error = message;
  gtk_label_set_text(GTK_LABEL(studio.error), message.c_str());
  gtk_widget_set_visible(studio.error, !message.empty());
}

int viewWidth() { return int(std::lround(viewHeight * shapeAspect(studio.model.preview.shape))); }

gboolean pulse(gpointer) {
  if (!studio.importing && !studio.saving) {
    gtk_widget_hide(studio.progress);
    return G_SOURCE_REMOVE;
  }
  gtk_progress_bar_pulse(GTK_PROGRESS_BAR(studio.progress));
  return G_SOURCE_CONTINUE;
}

void startProgress(const char* text) {
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(studio.progress), text);
  if (!gtk_widget_get_visible(studio.progress)) g_timeout_add(100, pulse, nullptr);
  gtk_widget_show(studio.progress);
}

gboolean importDone(gpointer data);

// Imports the model's scene with its options; a change while one runs
// starts one more when it ends, so a drag never queues up imports.
void startImport() {
  if (studio.model.options.scenePath.empty()) return;
  if (studio.importing) {
    studio.importAgain = true;
    return;
  }
  studio.importing = true;
  startProgress("Importing…");
  PackOptions options = studio.model.options;
  studio.worker = std::thread([options] {
    auto* result = new ImportResult;
    try {
      Import import;
      result->payload = importPreview(options, import);
      result->facts = factsOf(import, options);
    } catch (const std::exception& error) {
      result->error = error.what();
    }
    g_idle_add(importDone, result);
  });
}

void fillCameras() {
  studio.updating = true;
  GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(studio.camera);
  gtk_combo_box_text_remove_all(combo);
  gtk_combo_box_text_append(combo, "", "Camera: as the packer chooses");
  gtk_combo_box_text_append(combo, "auto", "Camera: automatic");
  for (size_t c = 0; c < studio.model.imported.fileCameras; ++c)
    gtk_combo_box_text_append(combo, std::to_string(c).c_str(),
                              ("Camera: " + studio.model.imported.cameras[c]).c_str());
  if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(combo), studio.model.options.camera.c_str()))
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), 0);
  studio.updating = false;
}

gboolean importDone(gpointer data) {
  std::unique_ptr<ImportResult> result(static_cast<ImportResult*>(data));
  studio.worker.join();
  studio.importing = false;
  if (studio.importAgain) {
    studio.importAgain = false;
    startImport();
    return G_SOURCE_REMOVE;  // this result is already out of date
  }
  if (result->error.empty()) {
    try {
      showPayload(studio.view, std::move(result->payload), viewWidth(), viewHeight, studio.model.preview.smoothEdges);
    } catch (const std::exception& error) {
      result->error = error.what();
    }
  }
  if (!result->error.empty()) {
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
    for (const std::string& warning : studio.model.imported.warnings) text += "• " + warning + "\n";
    gtk_label_set_text(GTK_LABEL(studio.warnings), text.empty() ? "No warnings." : text.c_str());
    studio.updating = true;
    gtk_range_set_range(GTK_RANGE(studio.timeline), 0, std::max<uint32_t>(studio.model.imported.frames, 2) - 1);
    studio.updating = false;
    fillCameras();
    say("showing " + studio.model.options.scenePath + ": " + std::to_string(studio.model.imported.frames) +
        " frames, " + std::to_string(studio.model.imported.warnings.size()) + " warnings");
  }
  studio.redraw = true;
  refreshCommand();
  gtk_widget_queue_draw(studio.area);
  return G_SOURCE_REMOVE;
}

void optionsChanged() {
  studio.model.unsaved = true;
  refreshCommand();
  startImport();
}

void setControlsFromOptions() {
  studio.updating = true;
  const PackOptions& options = studio.model.options;
  int up = 0;
  for (int i = 0; i < 7; ++i)
    if (options.up == upAxes[i]) up = i;
  gtk_combo_box_set_active(GTK_COMBO_BOX(studio.up), up);
  auto rgba = [](const std::optional<std::array<float, 3>>& colour, float fallback) {
    std::array<float, 3> c = colour.value_or(std::array<float, 3>{fallback, fallback, fallback});
    return GdkRGBA{c[0], c[1], c[2], 1};
  };
  GdkRGBA background = rgba(options.background, 0), ambient = rgba(options.ambient, 0.2f);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(studio.background), &background);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(studio.ambient), &ambient);
  gtk_combo_box_set_active_id(GTK_COMBO_BOX(studio.mode), std::to_string(options.mode).c_str());
  bool dynamics = options.mode == 0;
  gtk_label_set_text(GTK_LABEL(studio.firstLabel), dynamics ? "Objects" : "Rotation");
  gtk_range_set_value(GTK_RANGE(studio.first), dynamics ? options.dynamics.objects : options.logo.rotation);
  gtk_range_set_value(GTK_RANGE(studio.speed), dynamics ? options.dynamics.speed : options.logo.speed);
  gtk_range_set_value(GTK_RANGE(studio.size), dynamics ? options.dynamics.size : options.logo.size);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(studio.tumbling), options.dynamics.type == 1);
  gtk_widget_set_visible(studio.modeSettings, options.mode != 1);
  gtk_widget_set_visible(studio.tumbling, dynamics);
  gtk_widget_set_sensitive(studio.timeline, options.mode == 1);
  studio.updating = false;
}

void openScene(const std::string& path) {
  bool smooth = studio.model.preview.smoothEdges;
  MonitorShape shape = studio.model.preview.shape;
  studio.model = modelForScene(path);
  studio.model.preview.smoothEdges = smooth;
  studio.model.preview.shape = shape;
  studio.askSavePath = true;
  studio.playStart = g_get_monotonic_time();
  setControlsFromOptions();
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, nullptr);
  if (uri) gtk_recent_manager_add_item(gtk_recent_manager_get_default(), uri);
  g_free(uri);
  refreshCommand();
  startImport();
}

// The preview's clock: the shown time while paused, else the time the
// player's clock rule gives for the real time played.
uint32_t currentTime() {
  if (!studio.model.preview.playing) return studio.model.preview.time;
  auto elapsed = uint32_t((g_get_monotonic_time() - studio.playStart) / 1000);
  return previewTime(studio.model, elapsed);
}

void setPlaying(bool playing) {
  Preview& preview = studio.model.preview;
  if (playing == preview.playing) return;
  if (!playing) preview.time = currentTime();
  else studio.playStart = g_get_monotonic_time() - gint64(preview.time) * 1000000 / std::max(1u, studio.model.imported.fps);
  preview.playing = playing;
  gtk_button_set_label(GTK_BUTTON(studio.play), playing ? "Pause" : "Play");
}

gboolean tick(gpointer) {
  if (!studio.view.gl) return G_SOURCE_CONTINUE;
  uint32_t time = currentTime();
  // The logo and dynamics modes move by their own clock: every tick is a frame.
  if (time == studio.shownTime && !studio.redraw && !studio.view.mode) return G_SOURCE_CONTINUE;
  studio.shownTime = time;
  studio.redraw = false;
  std::vector<uint8_t> pixels = drawView(studio.view, time);
  int width = studio.view.width, height = studio.view.height;
  if (!studio.frame || cairo_image_surface_get_width(studio.frame) != width ||
      cairo_image_surface_get_height(studio.frame) != height) {
    if (studio.frame) cairo_surface_destroy(studio.frame);
    studio.frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  }
  cairo_surface_flush(studio.frame);
  unsigned char* data = cairo_image_surface_get_data(studio.frame);
  int stride = cairo_image_surface_get_stride(studio.frame);
  for (int y = 0; y < height && pixels.size() >= size_t(width) * height * 4; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* from = &pixels[(size_t(y) * width + x) * 4];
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
    if (aw >= width && ah >= height)
      say("view at " + std::to_string(areaX + (aw - width) / 2) + "," + std::to_string(areaY + (ah - height) / 2) +
          " size " + std::to_string(width) + "x" + std::to_string(height) + " time " + std::to_string(time));
  }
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
  if (!studio.frame || !studio.view.gl) return TRUE;
  int fw = cairo_image_surface_get_width(studio.frame), fh = cairo_image_surface_get_height(studio.frame);
  // Drawn one to one, shrunk only when the window is smaller than the frame.
  double scale = std::min({1.0, double(width) / fw, double(height) / fh});
  cairo_translate(cr, std::floor((width - fw * scale) / 2), std::floor((height - fh * scale) / 2));
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, studio.frame, 0, 0);
  cairo_paint(cr);
  return TRUE;
}

// --- Saving ---------------------------------------------------------------

void saved(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> output(static_cast<std::string*>(data));
  GSubprocess* process = G_SUBPROCESS(source);
  gchar* errors = nullptr;
  GError* failure = nullptr;
  g_subprocess_communicate_utf8_finish(process, result, nullptr, &errors, &failure);
  bool ok = !failure && g_subprocess_get_if_exited(process) && g_subprocess_get_exit_status(process) == 0;
  std::string text = errors ? errors : failure ? failure->message : "";
  g_free(errors);
  if (failure) g_error_free(failure);
  g_object_unref(process);
  studio.saving = false;
  if (ok) {
    studio.model.unsaved = false;
    showError("");
    gtk_label_set_text(GTK_LABEL(studio.status), ("Saved " + *output + ", as " + studio.savingLine + " makes it").c_str());
    say("saved " + *output + " as " + studio.savingLine);
    if (studio.closeAfterSave) return gtk_widget_destroy(studio.window);
  } else {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    showError("Saving failed: " + text);
    say("saving failed: " + text);
    studio.closeAfterSave = false;
  }
  refreshCommand();
}

// Runs the packer with the very arguments the window shows, so the saver
// is what `tessaloom-pack pack` makes with them, byte for byte.
void runSave(const PackOptions& options) {
  std::vector<std::string> args = packArguments(options);
  args.insert(args.begin(), {toolPath(), "pack"});
  args.push_back("--quiet");
  std::vector<const gchar*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* failure = nullptr;
  GSubprocess* process = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDERR_PIPE, &failure);
  if (!process) {
    showError(std::string("Saving failed: ") + failure->message);
    g_error_free(failure);
    return;
  }
  studio.saving = true;
  studio.savingLine = packCommandLine(options);
  startProgress("Saving…");
  refreshCommand();
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, saved, new std::string(options.outputPath));
}

// Where the saver goes: asked the first time, then the same place.
bool chooseSavePath(PackOptions& options) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save the saver", GTK_WINDOW(studio.window),
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  std::filesystem::path path = std::filesystem::absolute(options.outputPath);
  gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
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
  PackOptions options = studio.model.options;
  options.windows = windows;
  options.outputPath = saverPathFor(options.outputPath, windows);
  if ((windows || studio.askSavePath) && !chooseSavePath(options)) return;
  if (!windows) {
    studio.model.options.outputPath = options.outputPath;
    studio.askSavePath = false;
  }
  runSave(options);
}

// --- Opening ---------------------------------------------------------------

void chooseScene() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open a scene", GTK_WINDOW(studio.window),
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileFilter* scenes = gtk_file_filter_new();
  gtk_file_filter_set_name(scenes, "Scenes the packer reads");
  std::string list;
  Assimp::Importer().GetExtensionList(list);  // "*.3ds;*.obj;..."
  for (size_t start = 0; start < list.size();) {
    size_t end = std::min(list.find(';', start), list.size());
    gtk_file_filter_add_pattern(scenes, list.substr(start, end - start).c_str());
    start = end + 1;
  }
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
  if (uris && uris[0]) {
    gchar* name = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (name) openScene(name), opened = true;
    g_free(name);
  }
  g_strfreev(uris);
  gtk_drag_finish(context, opened, FALSE, time);
}

// --- The controls ------------------------------------------------------------

gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button != 1 || !studio.haveScene) return FALSE;
  studio.dragging = true;
  studio.dragX = event->x, studio.dragY = event->y;
  return TRUE;
}

gboolean released(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button == 1) studio.dragging = false;
  return TRUE;
}

// Half a degree per pixel across, a third of one per pixel down: a drag
// across the view turns the scene by about a half turn.
gboolean moved(GtkWidget*, GdkEventMotion* event, gpointer) {
  if (!studio.dragging) return FALSE;
  double dx = event->x - studio.dragX, dy = event->y - studio.dragY;
  if (std::fabs(dx) + std::fabs(dy) < 2) return TRUE;
  studio.dragX = event->x, studio.dragY = event->y;
  orbitBy(studio.model, float(-dx * 0.5), float(dy / 3));
  optionsChanged();
  if (studio.model.options.camera == "auto") fillCameras();
  return TRUE;
}

gboolean scrolled(GtkWidget*, GdkEventScroll* event, gpointer) {
  if (!studio.haveScene) return FALSE;
  double steps = event->direction == GDK_SCROLL_UP ? -1 : event->direction == GDK_SCROLL_DOWN ? 1 : 0;
  if (event->direction == GDK_SCROLL_SMOOTH) steps = event->delta_y;
  if (steps == 0) return TRUE;
  zoomBy(studio.model, float(std::pow(1.1, steps)));
  optionsChanged();
  return TRUE;
}

void scrubbed(GtkRange* range, gpointer) {
  if (studio.updating) return;
  setPlaying(false);
  studio.model.preview.time = uint32_t(std::max(0.0, gtk_range_get_value(range)));
  studio.redraw = true;
}

void choseShape(GtkComboBox* combo, gpointer) {
  studio.model.preview.shape = monitorShapes[std::max(0, gtk_combo_box_get_active(combo))];
  gtk_widget_set_size_request(studio.area, viewWidth(), viewHeight);
  try {
    reshapeView(studio.view, viewWidth(), viewHeight, studio.model.preview.smoothEdges);
  } catch (const std::exception& error) {
    showError(error.what());
  }
  studio.redraw = true;
}

void choseCamera(GtkComboBox* combo, gpointer) {
  if (studio.updating) return;
  const gchar* id = gtk_combo_box_get_active_id(combo);
  studio.model.options.camera = id ? id : "";
  optionsChanged();
}

void choseUp(GtkComboBox* combo, gpointer) {
  if (studio.updating) return;
  studio.model.options.up = upAxes[std::clamp(gtk_combo_box_get_active(combo), 0, 6)];
  optionsChanged();
}

void choseColour(GtkColorButton* button, gpointer) {
  if (studio.updating) return;
  GdkRGBA rgba;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
  std::array<float, 3> colour{float(rgba.red), float(rgba.green), float(rgba.blue)};
  (GTK_WIDGET(button) == studio.background ? studio.model.options.background : studio.model.options.ambient) = colour;
  optionsChanged();
}

void choseMode(GtkComboBox* combo, gpointer) {
  if (studio.updating) return;
  const gchar* id = gtk_combo_box_get_active_id(combo);
  studio.model.options.mode = uint32_t(std::atoi(id ? id : "1"));
  setControlsFromOptions();
  optionsChanged();
}

// A mode setting moved: the dynamics mode's objects, speed and size, or the
// logo's rotation, speed and size, as the packed mode has them.
void choseModeSetting(GtkWidget*, gpointer) {
  if (studio.updating) return;
  PackOptions& options = studio.model.options;
  auto value = [](GtkWidget* scale) { return float(gtk_range_get_value(GTK_RANGE(scale))); };
  if (options.mode == 0) {
    options.dynamics.objects = value(studio.first);
    options.dynamics.speed = value(studio.speed);
    options.dynamics.size = value(studio.size);
    options.dynamics.type = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(studio.tumbling)) ? 1 : 0;
  } else {
    options.logo.rotation = value(studio.first);
    options.logo.speed = value(studio.speed);
    options.logo.size = value(studio.size);
  }
  optionsChanged();
}

void toggledSmooth(GtkToggleButton* button, gpointer) {
  studio.model.preview.smoothEdges = gtk_toggle_button_get_active(button);
  choseShape(GTK_COMBO_BOX(studio.shape), nullptr);
}

void reset(GtkButton*, gpointer) {
  resetView(studio.model);
  setControlsFromOptions();
  fillCameras();
  optionsChanged();
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer) {
  bool control = event->state & GDK_CONTROL_MASK;
  if (control && (event->keyval == GDK_KEY_o || event->keyval == GDK_KEY_O)) return chooseScene(), TRUE;
  if (control && (event->keyval == GDK_KEY_s || event->keyval == GDK_KEY_S)) return save(false), TRUE;
  // Ctrl+1, 2 and 3: the scene, logo and dynamics modes.
  const char* modes[] = {"1", "2", "0"};
  if (control && event->keyval >= GDK_KEY_1 && event->keyval <= GDK_KEY_3)
    return gtk_combo_box_set_active_id(GTK_COMBO_BOX(studio.mode), modes[event->keyval - GDK_KEY_1]), TRUE;
  if (!control && event->keyval == GDK_KEY_space) return setPlaying(!studio.model.preview.playing), TRUE;
  return FALSE;
}

gboolean closing(GtkWidget*, GdkEvent*, gpointer) {
  if (!studio.model.unsaved || !studio.haveScene) return FALSE;
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(studio.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "Save the saver before closing?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "The changes since the last save are lost otherwise.");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "Close _without saving", GTK_RESPONSE_REJECT, "_Cancel",
                         GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  int answer = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  if (answer == GTK_RESPONSE_REJECT) return FALSE;
  if (answer == GTK_RESPONSE_ACCEPT) {
    studio.closeAfterSave = true;
    save(false);
  }
  return TRUE;
}

GtkWidget* button(const char* label, void (*clicked)(GtkButton*, gpointer)) {
  GtkWidget* b = gtk_button_new_with_mnemonic(label);
  g_signal_connect(b, "clicked", G_CALLBACK(clicked), nullptr);
  return b;
}

void buildWindow() {
  studio.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(studio.window), 940, 720);
  g_signal_connect(studio.window, "delete-event", G_CALLBACK(closing), nullptr);
  g_signal_connect(studio.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(studio.window, "key-press-event", G_CALLBACK(keyPressed), nullptr);
  GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(studio.window, GTK_DEST_DEFAULT_ALL, &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(studio.window, "drag-data-received", G_CALLBACK(dropped), nullptr);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(column), 6);
  gtk_container_add(GTK_CONTAINER(studio.window), column);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), button("_Open…", [](GtkButton*, gpointer) { chooseScene(); }), FALSE, FALSE, 0);
  studio.save = button("_Save", [](GtkButton*, gpointer) { save(false); });
  studio.saveWindows = button("Save for _Windows…", [](GtkButton*, gpointer) { save(true); });
  gtk_widget_set_tooltip_text(studio.saveWindows, studio.windowsPlayer.empty()
                                                      ? "No Windows player (tessaloom.scr) was found"
                                                      : "A .scr saver for Windows");
  gtk_box_pack_start(GTK_BOX(bar), studio.save, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), studio.saveWindows, FALSE, FALSE, 0);

  studio.shape = gtk_combo_box_text_new();
  for (MonitorShape shape : monitorShapes) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(studio.shape), shapeLabel(shape));
  gtk_combo_box_set_active(GTK_COMBO_BOX(studio.shape), 0);
  g_signal_connect(studio.shape, "changed", G_CALLBACK(choseShape), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), studio.shape, FALSE, FALSE, 0);
  studio.camera = gtk_combo_box_text_new();
  g_signal_connect(studio.camera, "changed", G_CALLBACK(choseCamera), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), studio.camera, FALSE, FALSE, 0);
  studio.up = gtk_combo_box_text_new();
  for (const char* axis : {"Up: as the file says", "Up: +y", "Up: +z", "Up: +x", "Up: -y", "Up: -z", "Up: -x"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(studio.up), axis);
  g_signal_connect(studio.up, "changed", G_CALLBACK(choseUp), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), studio.up, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), button("_Reset view", reset), FALSE, FALSE, 0);
  GdkRGBA black = {0, 0, 0, 1}, grey = {0.2, 0.2, 0.2, 1};
  studio.background = gtk_color_button_new_with_rgba(&black);
  studio.ambient = gtk_color_button_new_with_rgba(&grey);
  gtk_widget_set_tooltip_text(studio.background, "Background colour (--background)");
  gtk_widget_set_tooltip_text(studio.ambient, "Ambient light (--ambient)");
  for (GtkWidget* colour : {studio.background, studio.ambient}) {
    g_signal_connect(colour, "color-set", G_CALLBACK(choseColour), nullptr);
    gtk_box_pack_start(GTK_BOX(bar), colour, FALSE, FALSE, 0);
  }
  studio.smooth = gtk_check_button_new_with_label("Smooth edges");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(studio.smooth), TRUE);
  g_signal_connect(studio.smooth, "toggled", G_CALLBACK(toggledSmooth), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), studio.smooth, FALSE, FALSE, 0);

  GtkWidget* modeRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  studio.mode = gtk_combo_box_text_new();
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(studio.mode), "1", "Mode: scene");
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(studio.mode), "2", "Mode: logo");
  gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(studio.mode), "0", "Mode: dynamics");
  g_signal_connect(studio.mode, "changed", G_CALLBACK(choseMode), nullptr);
  gtk_box_pack_start(GTK_BOX(modeRow), studio.mode, FALSE, FALSE, 0);
  studio.modeSettings = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  studio.firstLabel = gtk_label_new("Rotation");
  gtk_box_pack_start(GTK_BOX(studio.modeSettings), studio.firstLabel, FALSE, FALSE, 0);
  auto setting = [](GtkWidget*& scale, const char* label) {
    if (label) gtk_box_pack_start(GTK_BOX(studio.modeSettings), gtk_label_new(label), FALSE, FALSE, 0);
    scale = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 0.05);
    gtk_widget_set_size_request(scale, 120, -1);
    g_signal_connect(scale, "value-changed", G_CALLBACK(choseModeSetting), nullptr);
    gtk_box_pack_start(GTK_BOX(studio.modeSettings), scale, FALSE, FALSE, 0);
  };
  setting(studio.first, nullptr);
  setting(studio.speed, "Speed");
  setting(studio.size, "Size");
  studio.tumbling = gtk_check_button_new_with_label("Tumbling");
  g_signal_connect(studio.tumbling, "toggled", G_CALLBACK(choseModeSetting), nullptr);
  gtk_box_pack_start(GTK_BOX(studio.modeSettings), studio.tumbling, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(modeRow), studio.modeSettings, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), modeRow, FALSE, FALSE, 0);

  studio.area = gtk_drawing_area_new();
  gtk_widget_set_size_request(studio.area, viewWidth(), viewHeight);
  gtk_widget_add_events(studio.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(studio.area, "draw", G_CALLBACK(drawArea), nullptr);
  g_signal_connect(studio.area, "button-press-event", G_CALLBACK(pressed), nullptr);
  g_signal_connect(studio.area, "button-release-event", G_CALLBACK(released), nullptr);
  g_signal_connect(studio.area, "motion-notify-event", G_CALLBACK(moved), nullptr);
  g_signal_connect(studio.area, "scroll-event", G_CALLBACK(scrolled), nullptr);
  gtk_box_pack_start(GTK_BOX(column), studio.area, TRUE, TRUE, 0);

  GtkWidget* timeRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  studio.play = button("Pause", [](GtkButton*, gpointer) { setPlaying(!studio.model.preview.playing); });
  gtk_box_pack_start(GTK_BOX(timeRow), studio.play, FALSE, FALSE, 0);
  studio.timeline = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
  gtk_scale_set_digits(GTK_SCALE(studio.timeline), 0);
  g_signal_connect(studio.timeline, "value-changed", G_CALLBACK(scrubbed), nullptr);
  gtk_box_pack_start(GTK_BOX(timeRow), studio.timeline, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), timeRow, FALSE, FALSE, 0);

  studio.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(studio.progress), TRUE);
  gtk_box_pack_start(GTK_BOX(column), studio.progress, FALSE, FALSE, 0);
  studio.error = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(studio.error), TRUE);
  gtk_label_set_selectable(GTK_LABEL(studio.error), TRUE);
  gtk_widget_set_name(studio.error, "error");
  gtk_box_pack_start(GTK_BOX(column), studio.error, FALSE, FALSE, 0);
  GtkWidget* warnings = gtk_expander_new("The packer's warnings");
  gtk_expander_set_expanded(GTK_EXPANDER(warnings), TRUE);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_size_request(scroller, -1, 80);
  studio.warnings = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(studio.warnings), TRUE);
  gtk_label_set_selectable(GTK_LABEL(studio.warnings), TRUE);
  gtk_label_set_xalign(GTK_LABEL(studio.warnings), 0);
  gtk_container_add(GTK_CONTAINER(scroller), studio.warnings);
  gtk_container_add(GTK_CONTAINER(warnings), scroller);
  gtk_box_pack_start(GTK_BOX(column), warnings, FALSE, FALSE, 0);
  studio.command = gtk_entry_new();
  gtk_editable_set_editable(GTK_EDITABLE(studio.command), FALSE);
  gtk_widget_set_tooltip_text(studio.command, "The same saver from a script");
  gtk_box_pack_start(GTK_BOX(column), studio.command, FALSE, FALSE, 0);
  studio.status = gtk_label_new("Open a scene (Ctrl+O) or drop one here.");
  gtk_label_set_xalign(GTK_LABEL(studio.status), 0);
  gtk_box_pack_start(GTK_BOX(column), studio.status, FALSE, FALSE, 0);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "#error { color: #c01c28; font-weight: bold; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

const char* const helpText =
    "Usage: tessaloom-studio [SCENE]\n"
    "\n"
    "Opens a scene as the saver made from it will show it, lets its view be shaped\n"
    "with the mouse, and saves the saver as `tessaloom-pack pack` makes it. The\n"
    "window shows the pack command line of the choices made.\n";

}  // namespace

int runStudio(int argc, char** argv) {
  std::string scene;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      std::fputs(helpText, stdout);
      return 0;
    }
    if (!scene.empty() || (argument.size() > 1 && argument[0] == '-' && argument != "--")) {
      std::fprintf(stderr, "tessaloom-studio: unknown argument '%s' (see --help)\n", argument.c_str());
      return 2;
    }
    if (argument != "--") scene = argument;
  }
  // SDL draws the view offscreen; it must not take SIGINT and SIGTERM from
  // the window's process, which would then not end on them.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("tessaloom-studio: cannot open the display\n", stderr);
    return 1;
  }
  try {
    studio.windowsPlayer = findPlayer("", true);
  } catch (const std::exception&) {
  }
  buildWindow();
  refreshCommand();
  showError("");
  gtk_widget_show_all(studio.window);
  setControlsFromOptions();
  gtk_widget_hide(studio.progress);
  gtk_widget_hide(studio.error);
  g_timeout_add(15, tick, nullptr);
  if (!scene.empty()) openScene(scene);
  gtk_main();
  if (studio.worker.joinable()) studio.worker.join();
  closeView(studio.view);
  return 0;
}
