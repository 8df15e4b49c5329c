// The studio's controls: the mouse on the view, the choosers, the keys and
// the window's layout, each turning into the model's options.
#include "studio/studio_gtk.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// --- The controls ------------------------------------------------------------

gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer) {
  // A drag begins only with the left button and a scene in view. FALSE leaves the other presses to
  // GTK's further handlers, and moved then does nothing, since dragging stays as it was.
  if (event->button != 1 || !studio.haveScene) return FALSE;
  studio.dragging = true;
  studio.dragX = event->x, studio.dragY = event->y;
  return TRUE;
}

// Ends the drag without asking for a scene, so dragging cannot stay set if the scene has gone
// while the button was held.
gboolean released(GtkWidget*, GdkEventButton* event, gpointer) {
  if (event->button == 1) studio.dragging = false;
  return TRUE;
}

// Half a degree per pixel across, a third of one per pixel down: a drag
// across the view turns the scene by about a half turn.
gboolean moved(GtkWidget*, GdkEventMotion* event, gpointer) {
  if (!studio.dragging) return FALSE;
  double dx = event->x - studio.dragX, dy = event->y - studio.dragY;
  // Moves of less than 2 pixels in all are left to add up: dragX and dragY stay put, so 1 pixel
  // and then 1 more count together as a move of 2.
  if (std::fabs(dx) + std::fabs(dy) < 2) return TRUE;
  studio.dragX = event->x, studio.dragY = event->y;
  // 10 pixels to the right turn by -5 degrees and 30 pixels down by 10.
  orbitBy(studio.model, float(-dx * 0.5), float(dy / 3));
  optionsChanged();
  if (studio.model.options.camera == "auto") fillChoosers();
  return TRUE;
}

// Turns wheel steps into a zoom factor of 1.1 to the power of steps: one notch up gives about
// 0.91, one down 1.1, so the two cancel out. A smooth device reports fractions in delta_y,
// positive downwards as for the notches. A sideways scroll counts as 0 steps and is swallowed
// without a change.
gboolean scrolled(GtkWidget*, GdkEventScroll* event, gpointer) {
  if (!studio.haveScene) return FALSE;
  double steps = event->direction == GDK_SCROLL_UP ? -1 : event->direction == GDK_SCROLL_DOWN ? 1 : 0;
  if (event->direction == GDK_SCROLL_SMOOTH) steps = event->delta_y;
  if (steps == 0) return TRUE;
  zoomBy(studio.model, float(std::pow(1.1, steps)));
  optionsChanged();
  return TRUE;
}

// The range sends value-changed for moves made by code as well as by the mouse. Code that moves
// the timeline has to hold studio.updating, or its own move would pause the playing here.
void scrubbed(GtkRange* range, gpointer) {
  if (studio.updating) return;
  setPlaying(false);
  // Held at 0 or above before the cast, since converting a negative double to an unsigned integer
  // is undefined.
  studio.model.preview.time = uint32_t(std::max(0.0, gtk_range_get_value(range)));
  studio.redraw = true;
}

// Resizes the view for the chosen monitor shape. toggledSmooth calls it too, with the shape
// unchanged, to have the view rebuilt with the new smoothEdges. An index of -1, when nothing is
// active, falls back to the first shape.
void choseShape(GtkComboBox* combo, gpointer) {
  studio.model.preview.shape = monitorShapes[std::max(0, gtk_combo_box_get_active(combo))];
  gtk_widget_set_size_request(studio.area, viewWidth(), viewHeight);
  // GTK calls this handler from C code, which an exception must not unwind through, so a failed
  // reshape ends here as a message.
  try {
    reshapeView(studio.view, viewWidth(), viewHeight, studio.model.preview.smoothEdges);
  } catch (const std::exception& error) {
    showError(error.what());
  }
  studio.redraw = true;
}

// A chooser whose entries' ids are the option's values (--camera, --animation).
void choseValue(GtkComboBox* combo, gpointer option) {
  // The option pointer was fixed when buildWindow connected the signal and points into
  // studio.model.options, so that object has to stay at its address for as long as the window
  // lives.
  if (studio.updating) return;
  // The id is null when no entry is active, for instance while the chooser is emptied. The option
  // then becomes an empty string, since a std::string cannot be assigned from null.
  const gchar* id = gtk_combo_box_get_active_id(combo);
  *static_cast<std::string*>(option) = id ? id : "";
  optionsChanged();
}

// The entry's position is the index into upAxes, so the entries buildWindow appends must keep that
// array's order. With nothing active, -1 is clamped to 0, the file's own axis.
void choseUp(GtkComboBox* combo, gpointer) {
  if (studio.updating) return;
  studio.model.options.up = upAxes[std::clamp(gtk_combo_box_get_active(combo), 0, 6)];
  optionsChanged();
}

// Serves both the four turn buttons and Ctrl with an arrow, which passes a null button. The UpTurn
// travels as an integer inside the user data pointer. A shownTime of ~0u is not passed on as a
// time: the turn is then made as at time 0.
void turned(GtkButton*, gpointer turn) {
  // The demo is built upright and takes no --up.
  if (!studio.haveScene || studio.model.options.demo) return;
  // As the view shows the scene now: the automatic camera's orbit has gone round.
  turnUp(studio.model, UpTurn(GPOINTER_TO_INT(turn)), studio.shownTime == ~0u ? 0 : studio.shownTime);
  // showUpAxis moves the chooser with studio.updating set, so choseUp stays silent and the change
  // has to be announced by the optionsChanged call here.
  showUpAxis();
  optionsChanged();
  if (studio.model.options.camera == "auto") fillChoosers();
}

// One handler for both colour buttons: the widget tells which option is meant, the background or
// otherwise the ambient light. The alpha is dropped, as the options hold three floats.
void choseColour(GtkColorButton* button, gpointer) {
  if (studio.updating) return;
  GdkRGBA rgba;
  gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(button), &rgba);
  std::array<float, 3> colour{float(rgba.red), float(rgba.green), float(rgba.blue)};
  (GTK_WIDGET(button) == studio.background ? studio.model.options.background : studio.model.options.ambient) = colour;
  optionsChanged();
}

// The ids are the mode numbers as text and differ from the positions in the list: the third entry
// has the id "0", the dynamics mode.
void choseMode(GtkComboBox* combo, gpointer) {
  if (studio.updating) return;
  const gchar* id = gtk_combo_box_get_active_id(combo);
  studio.model.options.mode = uint32_t(std::atoi(id ? id : "1"));
  // The modes share their sliders, and choseModeSetting stores all of them whenever one moves. The
  // controls must therefore follow the new mode first, or the next move would write the old mode's
  // values into it.
  setControlsFromOptions();
  optionsChanged();
}

// A mode setting moved: the dynamics mode's objects, speed and size, or the
// logo's rotation, speed and size, as the packed mode has them.
void choseModeSetting(GtkWidget*, gpointer) {
  // Every slider is read whichever one moved. Code that sets them one after another must hold
  // studio.updating, or the first signal would store the others' old values over the options still
  // to be shown.
  if (studio.updating) return;
  PackOptions& options = studio.model.options;
  auto value = [](GtkWidget* scale) { return float(gtk_range_get_value(GTK_RANGE(scale))); };
  // The first slider means the number of objects in mode 0 and the rotation in any other mode. The
  // tumbling box is read for mode 0 alone.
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

// The cast is sound because the spin button keeps its value between 1 and 1000.
void choseFps(GtkSpinButton* spin, gpointer) {
  if (studio.updating) return;
  studio.model.options.fps = uint32_t(gtk_spin_button_get_value_as_int(spin));
  optionsChanged();
}

void toggledSmooth(GtkToggleButton* button, gpointer) {
  bool smooth = gtk_toggle_button_get_active(button);
  // Stored before choseShape runs, which reads it to reshape the view. The samples are asked for
  // afterwards, so the message tells what the new setting brought.
  studio.model.preview.smoothEdges = smooth;
  choseShape(GTK_COMBO_BOX(studio.shape), nullptr);
  // What the view's context got, which a driver without multisampling
  // leaves at none.
  uint32_t samples = studio.view.gl ? studio.view.gl->smoothing.samples : 0;
  if (!smooth) say("smooth edges off");
  else if (!studio.view.gl) say("smooth edges on");
  else say("smooth edges on: " + (samples ? std::to_string(samples) + " samples" : std::string("the driver has none")));
}

// The model is reset first because the controls are then filled from it. optionsChanged comes
// last, once both agree.
void reset(GtkButton*, gpointer) {
  resetView(studio.model);
  setControlsFromOptions();
  fillChoosers();
  optionsChanged();
}

// Connected to the window, this runs before the focused widget sees the key. TRUE keeps the key
// from it, so the space bar starts or stops the preview instead of pressing a focused button.
gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer) {
  bool control = event->state & GDK_CONTROL_MASK;
  // Shift or Caps Lock turns the key value into the capital, hence the test for both letters.
  if (control && (event->keyval == GDK_KEY_o || event->keyval == GDK_KEY_O)) return chooseScene(), TRUE;
  if (control && (event->keyval == GDK_KEY_s || event->keyval == GDK_KEY_S)) return save(false), TRUE;
  if (control && (event->keyval == GDK_KEY_i || event->keyval == GDK_KEY_I)) return install(), TRUE;
  // Ctrl+1, 2 and 3: the scene, logo and dynamics modes.
  const char* modes[] = {"1", "2", "0"};
  // Only the chooser is moved; its changed signal makes choseMode do the rest. Ctrl+3 gives index
  // 2, the id "0", dynamics. Asking for the mode already active sends no signal and changes
  // nothing.
  if (control && event->keyval >= GDK_KEY_1 && event->keyval <= GDK_KEY_3)
    return gtk_combo_box_set_active_id(GTK_COMBO_BOX(studio.mode), modes[event->keyval - GDK_KEY_1]), TRUE;
  // Ctrl and an arrow: the up axis turned the way the arrow points.
  const guint arrows[] = {GDK_KEY_Down, GDK_KEY_Up, GDK_KEY_Left, GDK_KEY_Right};
  // The position in arrows is the UpTurn itself, so this order must match the turn buttons in
  // buildWindow: Ctrl+Left is 2, the anticlockwise roll.
  for (int turn = 0; turn < 4; ++turn)
    if (control && event->keyval == arrows[turn]) return turned(nullptr, GINT_TO_POINTER(turn)), TRUE;
  if (!control && event->keyval == GDK_KEY_space) return setPlaying(!studio.model.preview.playing), TRUE;
  return FALSE;
}

// FALSE lets GTK destroy the window, which ends the main loop; TRUE keeps it open. With nothing
// unsaved or no scene there is no question. Escape or closing the dialog gives neither answer
// tested below and so counts as Cancel.
gboolean closing(GtkWidget*, GdkEvent*, gpointer) {
  if (!studio.model.unsaved || !studio.haveScene) return FALSE;
  GtkWidget* ask = gtk_message_dialog_new(GTK_WINDOW(studio.window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "Save the saver before closing?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(ask), "The changes since the last save are lost otherwise.");
  gtk_window_set_title(GTK_WINDOW(ask), "Unsaved changes");
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "Close _without saving", GTK_RESPONSE_REJECT, "_Cancel",
                         GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  // Runs a main loop of its own, so timers and drawing carry on while the question is open and
  // studio's state may change before the answer comes.
  int answer = gtk_dialog_run(GTK_DIALOG(ask));
  gtk_widget_destroy(ask);
  if (answer == GTK_RESPONSE_REJECT) return FALSE;
  if (answer == GTK_RESPONSE_ACCEPT) {
    // Set before the save starts, so that the flag is already there however soon the save ends.
    // The window stays open for now, since TRUE is returned below.
    studio.closeAfterSave = true;
    save(false);
  }
  return TRUE;
}

// Takes a plain function pointer, which a lambda without captures converts to. The new widget's
// reference is floating until a container takes it, so each caller has to pack it.
GtkWidget* button(const char* label, void (*clicked)(GtkButton*, gpointer)) {
  GtkWidget* b = gtk_button_new_with_mnemonic(label);
  g_signal_connect(b, "clicked", G_CALLBACK(clicked), nullptr);
  return b;
}

}  // namespace

// Renames the first entry to show the axis the import settled on, then selects the entry of the
// current option. Called again whenever that axis or options.up may have changed.
void showUpAxis() {
  bool updating = studio.updating;
  // Removing the active entry sends changed with nothing active, which choseUp would take as entry
  // 0 and store over the user's axis. The old value is put back at the end, so a caller that
  // already held the flag keeps it.
  studio.updating = true;
  GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(studio.up);
  // Short, since the chooser is as wide as its longest entry.
  std::string decided = std::string("Up: ") + upAxisName(studio.model.imported.up) + " (file)";
  gtk_combo_box_text_remove(combo, 0);
  gtk_combo_box_text_prepend_text(combo, studio.haveScene ? decided.c_str() : "Up: file");
  // An option that matches none of the seven axes shows as the file's own.
  int active = 0;
  for (int i = 0; i < 7; ++i)
    if (studio.model.options.up == upAxes[i]) active = i;
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), active);
  studio.updating = updating;
}

// Creates every control, connects its signal and packs it, from the top row down. Starting values
// are set before the signal is connected, so no handler runs while widgets it uses are still
// missing. GTK must be initialised and studio.windowsPlayer settled beforehand, as its tooltip is
// chosen once, here.
void buildWindow() {
  studio.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(studio.window), 940, 720);
  // delete-event is the request to close, which closing may refuse; destroy comes when the window
  // really goes and ends the main loop.
  g_signal_connect(studio.window, "delete-event", G_CALLBACK(closing), nullptr);
  g_signal_connect(studio.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(studio.window, "key-press-event", G_CALLBACK(keyPressed), nullptr);
  GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
  // With the default behaviours GTK answers the drag's motion, asks for the data and finishes the
  // drop, so the one handler for the received data is enough.
  gtk_drag_dest_set(studio.window, GTK_DEST_DEFAULT_ALL, &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(studio.window, "drag-data-received", G_CALLBACK(dropped), nullptr);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(column), 6);
  gtk_container_add(GTK_CONTAINER(studio.window), column);
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), button("_Open…", [](GtkButton*, gpointer) { chooseScene(); }), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), recentScenesButton(), FALSE, FALSE, 0);
  studio.save = button("_Save", [](GtkButton*, gpointer) { save(false); });
  studio.saveWindows = button("Save for _Windows…", [](GtkButton*, gpointer) { save(true); });
  gtk_widget_set_tooltip_text(studio.saveWindows, studio.windowsPlayer.empty()
                                                      ? "No Windows player (tessaloom.scr) was found"
                                                      : "A .scr saver for Windows");
  gtk_box_pack_start(GTK_BOX(bar), studio.save, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar), studio.saveWindows, FALSE, FALSE, 0);
  studio.install = button("_Install", [](GtkButton*, gpointer) { install(); });
  gtk_widget_set_tooltip_text(studio.install, "Installs the saver saved last for this user's desktop, as "
                                              "tessaloom-pack install does (Ctrl+I)");
  gtk_box_pack_start(GTK_BOX(bar), studio.install, FALSE, FALSE, 0);

  studio.shape = gtk_combo_box_text_new();
  // choseShape uses the entry's position as the index into monitorShapes, so both must keep the
  // same order.
  for (MonitorShape shape : monitorShapes) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(studio.shape), shapeLabel(shape));
  // Selected before the signal is connected: choseShape would resize studio.area, which is created
  // further down. The model is not told, so its preview has to start with the first shape.
  gtk_combo_box_set_active(GTK_COMBO_BOX(studio.shape), 0);
  g_signal_connect(studio.shape, "changed", G_CALLBACK(choseShape), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), studio.shape, FALSE, FALSE, 0);
  studio.camera = gtk_combo_box_text_new();
  // A long camera name is cut short rather than widening the window.
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(studio.camera));
  for (GList* cell = cells; cell; cell = cell->next)
    g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 26, nullptr);
  // The list belongs to the caller, the renderers in it to the combo box.
  g_list_free(cells);
  g_signal_connect(studio.camera, "changed", G_CALLBACK(choseValue), &studio.model.options.camera);
  gtk_box_pack_start(GTK_BOX(bar), studio.camera, FALSE, FALSE, 0);
  studio.up = gtk_combo_box_text_new();
  gtk_widget_set_tooltip_text(studio.up, "The scene's up axis (--up): as the file says or as the import decides, or one of the six");
  // In the order of upAxes, which choseUp and showUpAxis index by position. The first text is a
  // placeholder that showUpAxis replaces.
  for (const char* axis : {"Up: file", "Up: +y", "Up: +z", "Up: +x", "Up: -y", "Up: -z", "Up: -x"})
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(studio.up), axis);
  g_signal_connect(studio.up, "changed", G_CALLBACK(choseUp), nullptr);
  gtk_box_pack_start(GTK_BOX(bar), studio.up, FALSE, FALSE, 0);
  // The turns as small buttons side by side, in UpTurn's order.
  GtkWidget* turns = studio.turns = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_style_context_add_class(gtk_widget_get_style_context(turns), GTK_STYLE_CLASS_LINKED);
  struct TurnButton {
    const char* icon;
    const char* tip;
  };
  const TurnButton turnButtons[] = {
      {"go-down-symbolic", "Tip the scene forward, its top towards you (Ctrl+Down; --up)"},
      {"go-up-symbolic", "Tip the scene back, its top away from you (Ctrl+Up; --up)"},
      {"object-rotate-left-symbolic", "Roll the scene anticlockwise (Ctrl+Left; --up)"},
      {"object-rotate-right-symbolic", "Roll the scene clockwise (Ctrl+Right; --up)"},
  };
  // The index becomes the handler's user data and is read back there as an UpTurn.
  for (int turn = 0; turn < 4; ++turn) {
    GtkWidget* b = gtk_button_new_from_icon_name(turnButtons[turn].icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(b, turnButtons[turn].tip);
    g_signal_connect(b, "clicked", G_CALLBACK(turned), GINT_TO_POINTER(turn));
    gtk_box_pack_start(GTK_BOX(turns), b, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(bar), turns, FALSE, FALSE, 0);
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
  // Takes the member by reference so that it can store the new scale in it. The first scale gets
  // no label here, as its label is kept in studio.firstLabel, apart from the fixed texts. No value
  // may be set at this point without studio.updating, since choseModeSetting reads all the
  // controls and the later ones do not exist yet.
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
  studio.animation = gtk_combo_box_text_new();
  g_signal_connect(studio.animation, "changed", G_CALLBACK(choseValue), &studio.model.options.animation);
  // Packed from the right edge inwards, so the row ends with the label, the tick count and then
  // the animation chooser, the reverse of the calls.
  gtk_box_pack_end(GTK_BOX(modeRow), studio.animation, FALSE, FALSE, 0);
  studio.fps = gtk_spin_button_new_with_range(1, 1000, 1);
  gtk_widget_set_tooltip_text(studio.fps, "Animation ticks per second (--fps)");
  g_signal_connect(studio.fps, "value-changed", G_CALLBACK(choseFps), nullptr);
  gtk_box_pack_end(GTK_BOX(modeRow), studio.fps, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(modeRow), gtk_label_new("Ticks per second"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), modeRow, FALSE, FALSE, 0);

  studio.area = gtk_drawing_area_new();
  // This is the least size; the area is packed to expand and can grow beyond it with the window.
  gtk_widget_set_size_request(studio.area, viewWidth(), viewHeight);
  // A drawing area receives none of these events unless asked, and the mouse handlers below would
  // stay silent. With the smooth mask, a wheel may report deltas instead of up and down, which
  // scrolled allows for.
  gtk_widget_add_events(studio.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect(studio.area, "draw", G_CALLBACK(drawArea), nullptr);
  // The frame moves with the view's size: where it lies is told again.
  g_signal_connect(studio.area, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer) {
                     studio.announceFrame = true;
                     studio.redraw = true;
                   }),
                   nullptr);
  g_signal_connect(studio.area, "button-press-event", G_CALLBACK(pressed), nullptr);
  g_signal_connect(studio.area, "button-release-event", G_CALLBACK(released), nullptr);
  g_signal_connect(studio.area, "motion-notify-event", G_CALLBACK(moved), nullptr);
  g_signal_connect(studio.area, "scroll-event", G_CALLBACK(scrolled), nullptr);
  gtk_box_pack_start(GTK_BOX(column), studio.area, TRUE, TRUE, 0);

  GtkWidget* timeRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  // The label is that of a running preview, so the model has to start out playing.
  studio.play = button("Pause", [](GtkButton*, gpointer) { setPlaying(!studio.model.preview.playing); });
  gtk_box_pack_start(GTK_BOX(timeRow), studio.play, FALSE, FALSE, 0);
  studio.timeline = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 1, 1);
  // No decimals also makes the scale round its value to whole numbers, which suits the integer
  // time scrubbed stores.
  gtk_scale_set_digits(GTK_SCALE(studio.timeline), 0);
  g_signal_connect(studio.timeline, "value-changed", G_CALLBACK(scrubbed), nullptr);
  gtk_box_pack_start(GTK_BOX(timeRow), studio.timeline, TRUE, TRUE, 0);
  // The preview's own setting, beside its playing: the rows above are full.
  studio.smooth = gtk_check_button_new_with_mnemonic("Smooth _edges");
  // Ticked before the signal is connected, so toggledSmooth does not run and preview.smoothEdges
  // has to start as true to agree.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(studio.smooth), TRUE);
  g_signal_connect(studio.smooth, "toggled", G_CALLBACK(toggledSmooth), nullptr);
  gtk_box_pack_end(GTK_BOX(timeRow), studio.smooth, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), timeRow, FALSE, FALSE, 0);

  studio.progress = gtk_progress_bar_new();
  gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(studio.progress), TRUE);
  gtk_box_pack_start(GTK_BOX(column), studio.progress, FALSE, FALSE, 0);
  studio.error = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(studio.error), TRUE);
  gtk_label_set_selectable(GTK_LABEL(studio.error), TRUE);
  // The name is what the #error rule of the style sheet below selects.
  gtk_widget_set_name(studio.error, "error");
  gtk_box_pack_start(GTK_BOX(column), studio.error, FALSE, FALSE, 0);
  GtkWidget* warnings = gtk_expander_new("The packer's warnings");
  gtk_expander_set_expanded(GTK_EXPANDER(warnings), TRUE);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // A fixed height of 80 with the width left free: a long list of warnings scrolls instead of
  // pushing the window taller.
  gtk_widget_set_size_request(scroller, -1, 80);
  studio.warnings = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(studio.warnings), TRUE);
  gtk_label_set_selectable(GTK_LABEL(studio.warnings), TRUE);
  gtk_label_set_xalign(GTK_LABEL(studio.warnings), 0);
  gtk_container_add(GTK_CONTAINER(scroller), studio.warnings);
  gtk_container_add(GTK_CONTAINER(warnings), scroller);
  gtk_box_pack_start(GTK_BOX(column), warnings, FALSE, FALSE, 0);
  studio.command = gtk_entry_new();
  // Read-only, yet the text can still be selected and copied.
  gtk_editable_set_editable(GTK_EDITABLE(studio.command), FALSE);
  gtk_widget_set_tooltip_text(studio.command, "The same saver from a script");
  gtk_box_pack_start(GTK_BOX(column), studio.command, FALSE, FALSE, 0);
  studio.status = gtk_label_new("Open a scene (Ctrl+O) or drop one here; the list beside Open (Ctrl+R) has the demo.");
  gtk_label_set_xalign(GTK_LABEL(studio.status), 0);
  gtk_box_pack_start(GTK_BOX(column), studio.status, FALSE, FALSE, 0);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "#error { color: #c01c28; font-weight: bold; }", -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen keeps its own reference to the provider, so the one from its creation is given up
  // here.
  g_object_unref(css);
}
