// DialogBoxParam over GTK 3: the template's controls placed on a fixed grid
// in pixels converted from dialog units, GTK signals turned into the
// procedure's WM_COMMAND and WM_HSCROLL, and the frames of offscreen child
// windows painted where the child sits. The modal loop is a GLib main loop
// that pumps our message queue (and with it SDL's events) every millisecond,
// so a saver window's timer and paint keep running on the one thread.
#include "platform/dialog_box.h"
#include "platform/linux/window_table.h"

#include "platform/linux/gtk_library.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

const char* dialogClass = "TessaloomDialog";

// The template's font is an 8-point sans; controls are compacted so that
// they keep the sizes the template gives them.
const char* dialogCss =
    "* { font: 8pt Sans; }\n"
    "button { padding: 0 4px; min-height: 0; }\n"
    "combobox button { padding: 0 4px; min-height: 0; }\n"
    "scale { padding: 0; min-height: 0; }\n"
    "frame > border { border-radius: 0; }\n";

struct GtkDialogControls final : DialogControls {
  Rect desktopRect() override;
  Rect dialogRect() override;
  void moveDialog(int32_t x, int32_t y) override;
  void addListEntry(int id, const std::string& text) override;
  void selectListEntry(int id, int index) override;
  int selectedListEntry(int id) override;
  void setTrackbarMaximum(int id, int maximum) override;
  void setTrackbarMinimum(int id, int minimum) override;
  void setTrackbarPosition(int id, int position) override;
  int trackbarPosition(int id) override;
  void setChecked(int id, bool checked) override;
  bool isChecked(int id) override;
  void endDialog(intptr_t result) override;

  GtkWidget* control(int id) {
    auto found = widgets.find(id);
    return found == widgets.end() ? nullptr : found->second;
  }
  // Sends a notification to the procedure unless the procedure itself caused
  // the change.
  void notify(uint32_t message, WParam wParam, LParam lParam) {
    if (silent == 0 && !ended) SendMessage(dialog, message, wParam, lParam);
  }

  DialogProc proc = nullptr;
  WindowHandle dialog = 0;
  GtkWidget* window = nullptr;
  GtkWidget* fixed = nullptr;
  GtkWidget* previewArea = nullptr;
  std::map<int, GtkWidget*> widgets;
  std::map<int, GtkWidget*> uncheckedMember;  // radio id: the hidden member of its group
  int silent = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool ended = false;
  intptr_t result = 0;
  GMainLoop* loop = nullptr;
  // The last frame of an offscreen child, where that child sits.
  cairo_surface_t* frame = nullptr;
  WindowHandle frameWindow = 0;
};

// The one modal dialog that is showing.
GtkDialogControls* running = nullptr;
// GTK's functions, once the first dialog has opened the library.
const GtkLibrary* gtk = nullptr;

// GTK's checked casts would name its type functions at link time.
template <typename T>
T* as(void* widget) {
  return static_cast<T*>(widget);
}

struct Silence {
  explicit Silence(GtkDialogControls& controls) : controls(controls) { ++controls.silent; }
  ~Silence() { --controls.silent; }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;
  GtkDialogControls& controls;
};

Rect GtkDialogControls::desktopRect() {
  GdkWindow* root = gtk->gdk_get_default_root_window();
  gint left = 0, top = 0, w = 0, h = 0;
  gtk->gdk_window_get_geometry(root, &left, &top, &w, &h);
  return Rect{left, top, left + w, top + h};
}

Rect GtkDialogControls::dialogRect() { return Rect{x, y, x + width, y + height}; }

void GtkDialogControls::moveDialog(int32_t newX, int32_t newY) {
  x = newX;
  y = newY;
  gtk->gtk_window_move(as<GtkWindow>(window), newX, newY);
}

void GtkDialogControls::addListEntry(int id, const std::string& text) {
  Silence silence(*this);
  if (GtkWidget* list = control(id)) gtk->gtk_combo_box_text_append_text(as<GtkComboBoxText>(list), text.c_str());
}

void GtkDialogControls::selectListEntry(int id, int index) {
  Silence silence(*this);
  if (GtkWidget* list = control(id)) gtk->gtk_combo_box_set_active(as<GtkComboBox>(list), index);
}

int GtkDialogControls::selectedListEntry(int id) {
  GtkWidget* list = control(id);
  return list ? gtk->gtk_combo_box_get_active(as<GtkComboBox>(list)) : -1;
}

namespace {

// Arrow keys move one unit; Page Up and Page Down a tenth of the range, so
// that a few presses cross a slider of a thousand steps.
void setTrackbarRange(GtkWidget* bar, double lower, double upper) {
  gtk->gtk_range_set_range(as<GtkRange>(bar), lower, upper);
  gtk->gtk_range_set_increments(as<GtkRange>(bar), 1, std::max(1.0, std::ceil((upper - lower) / 10)));
}

}  // namespace

void GtkDialogControls::setTrackbarMaximum(int id, int maximum) {
  Silence silence(*this);
  if (GtkWidget* bar = control(id)) {
    GtkAdjustment* adjustment = gtk->gtk_range_get_adjustment(as<GtkRange>(bar));
    setTrackbarRange(bar, gtk->gtk_adjustment_get_lower(adjustment), maximum);
  }
}

void GtkDialogControls::setTrackbarMinimum(int id, int minimum) {
  Silence silence(*this);
  if (GtkWidget* bar = control(id)) {
    GtkAdjustment* adjustment = gtk->gtk_range_get_adjustment(as<GtkRange>(bar));
    setTrackbarRange(bar, minimum, gtk->gtk_adjustment_get_upper(adjustment));
  }
}

void GtkDialogControls::setTrackbarPosition(int id, int position) {
  Silence silence(*this);
  if (GtkWidget* bar = control(id)) gtk->gtk_range_set_value(as<GtkRange>(bar), position);
}

int GtkDialogControls::trackbarPosition(int id) {
  GtkWidget* bar = control(id);
  return bar ? int(gtk->gtk_range_get_value(as<GtkRange>(bar)) + 0.5) : 0;
}

void GtkDialogControls::setChecked(int id, bool checked) {
  Silence silence(*this);
  GtkWidget* button = control(id);
  if (!button) return;
  if (checked) {
    gtk->gtk_toggle_button_set_active(as<GtkToggleButton>(button), TRUE);
  } else if (G_TYPE_CHECK_INSTANCE_TYPE(button, gtk->gtk_radio_button_get_type())) {
    if (gtk->gtk_toggle_button_get_active(as<GtkToggleButton>(button)) && uncheckedMember.count(id))
      gtk->gtk_toggle_button_set_active(as<GtkToggleButton>(uncheckedMember[id]), TRUE);
  } else {
    gtk->gtk_toggle_button_set_active(as<GtkToggleButton>(button), FALSE);
  }
}

bool GtkDialogControls::isChecked(int id) {
  GtkWidget* button = control(id);
  return button && gtk->gtk_toggle_button_get_active(as<GtkToggleButton>(button));
}

void GtkDialogControls::endDialog(intptr_t value) {
  if (ended) return;
  ended = true;
  result = value;
  if (loop) g_main_loop_quit(loop);
}

// ---------------------------------------------------------------------------
// Our window behind the dialog

LResult dialogWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (!running || running->dialog != window) return message == WM_CLOSE ? 0 : DefWindowProc(window, message, wParam, lParam);
  if (running->proc(window, *running, message, wParam, lParam)) return 1;
  // A dialog never closes itself on WM_CLOSE (SIGTERM): it cancels.
  if (message == WM_CLOSE) running->proc(window, *running, WM_COMMAND, WParam(MAKELPARAM(IDCANCEL, BN_CLICKED)), 0);
  return 0;
}

void paintFrame(void* user, const OffscreenFrame& offscreen) {
  auto& controls = *static_cast<GtkDialogControls*>(user);
  WindowEntry* child = findWindow(offscreen.window);
  if (!child || !controls.previewArea) return;
  if (!controls.frame || gtk->cairo_image_surface_get_width(controls.frame) != offscreen.width ||
      gtk->cairo_image_surface_get_height(controls.frame) != offscreen.height) {
    if (controls.frame) gtk->cairo_surface_destroy(controls.frame);
    controls.frame = gtk->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, offscreen.width, offscreen.height);
    gtk->gtk_widget_set_size_request(controls.previewArea, offscreen.width, offscreen.height);
  }
  gtk->cairo_surface_flush(controls.frame);
  unsigned char* pixels = gtk->cairo_image_surface_get_data(controls.frame);
  int stride = gtk->cairo_image_surface_get_stride(controls.frame);
  size_t row = size_t(offscreen.width) * 4;
  for (int32_t line = 0; line < offscreen.height; ++line) {
    unsigned char* target = pixels + size_t(line) * size_t(stride);
    std::memcpy(target, offscreen.pixels + size_t(line) * row, row);
    // The saver's alpha means nothing on screen.
    for (size_t pixel = 3; pixel < row; pixel += 4) target[pixel] = 255;
  }
  gtk->cairo_surface_mark_dirty(controls.frame);
  if (controls.frameWindow != offscreen.window) {
    controls.frameWindow = offscreen.window;
    gtk->gtk_fixed_move(as<GtkFixed>(controls.fixed), controls.previewArea, child->x, child->y);
    gtk->gtk_widget_show(controls.previewArea);
  }
  gtk->gtk_widget_queue_draw(controls.previewArea);
}

gboolean drawPreview(GtkWidget*, cairo_t* cr, gpointer user) {
  auto& controls = *static_cast<GtkDialogControls*>(user);
  if (!controls.frame) return FALSE;
  gtk->cairo_set_source_surface(cr, controls.frame, 0, 0);
  gtk->cairo_paint(cr);
  return TRUE;
}

gboolean pump(gpointer user) {
  auto& controls = *static_cast<GtkDialogControls*>(user);
  pumpMessages();
  // The child went away (Preview, OK, Cancel): its last frame goes with it.
  if (controls.frameWindow && !IsWindow(controls.frameWindow)) {
    controls.frameWindow = 0;
    gtk->gtk_widget_hide(controls.previewArea);
  }
  return G_SOURCE_CONTINUE;
}

// ---------------------------------------------------------------------------
// GTK signals

struct ControlRef {
  GtkDialogControls* controls;
  int id;
};

void buttonClicked(GtkButton*, gpointer user) {
  auto* ref = static_cast<ControlRef*>(user);
  ref->controls->notify(WM_COMMAND, WParam(MAKELPARAM(uint32_t(ref->id), BN_CLICKED)), 0);
}

void radioToggled(GtkToggleButton* button, gpointer user) {
  // Only the button that became checked was clicked.
  if (gtk->gtk_toggle_button_get_active(button)) buttonClicked(nullptr, user);
}

void listChanged(GtkComboBox*, gpointer user) {
  auto* ref = static_cast<ControlRef*>(user);
  ref->controls->notify(WM_COMMAND, WParam(MAKELPARAM(uint32_t(ref->id), CBN_SELCHANGE)), 0);
}

void trackbarMoved(GtkRange*, gpointer user) {
  auto* ref = static_cast<ControlRef*>(user);
  ref->controls->notify(WM_HSCROLL, 0, LParam(ref->id));
}

void cancel(GtkDialogControls& controls) {
  controls.notify(WM_COMMAND, WParam(MAKELPARAM(IDCANCEL, BN_CLICKED)), 0);
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer user) {
  if (event->keyval != GDK_KEY_Escape) return FALSE;
  cancel(*static_cast<GtkDialogControls*>(user));
  return TRUE;
}

gboolean deleteRequested(GtkWidget*, GdkEvent*, gpointer user) {
  cancel(*static_cast<GtkDialogControls*>(user));
  return TRUE;  // the procedure ends the dialog, or keeps it
}

void freeRef(gpointer data, GClosure*) { delete static_cast<ControlRef*>(data); }

template <typename Handler>
void connect(GtkWidget* widget, const char* signal, Handler handler, GtkDialogControls& controls, int id) {
  g_signal_connect_data(widget, signal, G_CALLBACK(handler), new ControlRef{&controls, id}, freeRef, GConnectFlags(0));
}

// Null when GTK runs, else why it cannot.
const char* startGtk() {
  static int state = 0;  // 0 not tried, 1 running, -1 failed
  static std::string failure;
  if (state == 0) {
    gtk = openGtkLibrary(&failure);
    // SDL draws over X11; GTK must share the display the same way.
    if (gtk) setenv("GDK_BACKEND", "x11", 1);
    state = gtk && gtk->gtk_init_check(nullptr, nullptr) ? 1 : -1;
    if (gtk && state == -1) failure = "GTK cannot open the X display for the dialog";
    if (state == 1) {
      GtkCssProvider* css = gtk->gtk_css_provider_new();
      gtk->gtk_css_provider_load_from_data(css, dialogCss, -1, nullptr);
      gtk->gtk_style_context_add_provider_for_screen(gtk->gdk_screen_get_default(), as<GtkStyleProvider>(css),
                                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(css);
    }
  }
  return state == 1 ? nullptr : failure.c_str();
}

// The dialog font's average character width (the usual measure over the
// alphabet, rounded) and its height.
void fontMetrics(GtkWidget* widget, int* averageWidth, int* height) {
  PangoLayout* layout = gtk->gtk_widget_create_pango_layout(widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  int w = 0, h = 0;
  gtk->pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  *averageWidth = std::max(1, (w / 26 + 1) / 2);
  *height = std::max(1, h);
}

GtkWidget* makeControl(const DialogControl& item, GtkDialogControls& controls, GtkWidget** radioGroup) {
  GtkWidget* widget = nullptr;
  if (item.kind != ControlKind::AutoRadioButton) *radioGroup = nullptr;
  switch (item.kind) {
    case ControlKind::DefaultPushButton:
    case ControlKind::PushButton:
      widget = gtk->gtk_button_new_with_label(item.text);
      connect(widget, "clicked", buttonClicked, controls, item.id);
      if (item.kind == ControlKind::DefaultPushButton) gtk->gtk_widget_set_can_default(widget, TRUE);
      break;
    case ControlKind::GroupBox:
      widget = gtk->gtk_frame_new(item.text);
      break;
    case ControlKind::Label:
      widget = gtk->gtk_label_new(item.text);
      gtk->gtk_label_set_xalign(as<GtkLabel>(widget), 0);
      gtk->gtk_label_set_yalign(as<GtkLabel>(widget), 0);
      break;
    case ControlKind::DropDownList:
      widget = gtk->gtk_combo_box_text_new();
      {
        // A list placed narrower than its longest entry cuts the entry short,
        // as the same list does on Windows, instead of widening the dialog.
        GList* cells = gtk->gtk_cell_layout_get_cells(as<GtkCellLayout>(widget));
        for (GList* cell = cells; cell; cell = cell->next)
          g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        g_list_free(cells);
        // The shown entry alone sets the width, not the widest of them all.
        g_object_set(gtk->gtk_bin_get_child(as<GtkBin>(widget)), "fit-model", FALSE, nullptr);
      }
      connect(widget, "changed", listChanged, controls, item.id);
      break;
    case ControlKind::Trackbar:
      widget = gtk->gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
      gtk->gtk_scale_set_draw_value(as<GtkScale>(widget), FALSE);
      connect(widget, "value-changed", trackbarMoved, controls, item.id);
      break;
    case ControlKind::AutoRadioButton:
      // A GTK group always has one button checked; a hidden first member
      // lets the group show none, as a new group of radio buttons does.
      if (!*radioGroup) {
        *radioGroup = gtk->gtk_radio_button_new(nullptr);
        gtk->gtk_widget_set_no_show_all(*radioGroup, TRUE);
        gtk->gtk_fixed_put(as<GtkFixed>(controls.fixed), *radioGroup, 0, 0);
      }
      widget = gtk->gtk_radio_button_new_with_label_from_widget(as<GtkRadioButton>(*radioGroup), item.text);
      controls.uncheckedMember[item.id] = *radioGroup;
      connect(widget, "toggled", radioToggled, controls, item.id);
      break;
    case ControlKind::AutoCheckBox:
      widget = gtk->gtk_check_button_new_with_label(item.text);
      // Either way is a click: the procedure reads the new state.
      connect(widget, "toggled", buttonClicked, controls, item.id);
      break;
  }
  return widget;
}

void stayAboveOwner(GtkWidget* window, WindowHandle owner) {
  if (owner == 0 || owner == DESKTOP_WINDOW || isOurHandle(owner)) return;
  GdkDisplay* display = gtk->gdk_display_get_default();
  gtk->gdk_x11_display_error_trap_push(display);
  GdkWindow* foreign = gtk->gdk_x11_window_foreign_new_for_display(display, Window(owner));
  if (foreign) {
    gtk->gdk_window_set_transient_for(gtk->gtk_widget_get_window(window), foreign);
    g_object_unref(foreign);
  }
  gtk->gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace

int dialogUnitsToPixelsX(int x, int avgCharWidth) { return x * avgCharWidth / 4; }
int dialogUnitsToPixelsY(int y, int charHeight) { return y * charHeight / 8; }

intptr_t DialogBoxParam(const DialogTemplate& layout, WindowHandle owner, DialogProc proc, LParam param) {
  if (running) {
    setLastError("a dialog is already showing");
    return -1;
  }
  if (const char* failure = startGtk()) {
    setLastError(failure);
    return -1;
  }
  GtkDialogControls controls;
  controls.proc = proc;
  controls.window = gtk->gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = as<GtkWindow>(controls.window);
  gtk->gtk_window_set_title(window, layout.caption);
  gtk->gtk_window_set_modal(window, TRUE);
  gtk->gtk_window_set_resizable(window, FALSE);
  gtk->gtk_window_set_deletable(window, FALSE);
  gtk->gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk->gtk_window_move(window, 0, 0);

  int averageWidth = 0, charHeight = 0;
  fontMetrics(controls.window, &averageWidth, &charHeight);
  controls.width = dialogUnitsToPixelsX(layout.width, averageWidth);
  controls.height = dialogUnitsToPixelsY(layout.height, charHeight);
  controls.fixed = gtk->gtk_fixed_new();
  gtk->gtk_widget_set_size_request(controls.fixed, controls.width, controls.height);
  gtk->gtk_container_add(as<GtkContainer>(window), controls.fixed);

  GtkWidget* radioGroup = nullptr;
  for (size_t i = 0; i < layout.controlCount; ++i) {
    const DialogControl& item = layout.controls[i];
    GtkWidget* widget = makeControl(item, controls, &radioGroup);
    int w = dialogUnitsToPixelsX(item.width, averageWidth);
    // A drop-down list's height is that of its open list; closed, it takes
    // the height it needs.
    int h = item.kind == ControlKind::DropDownList ? -1 : dialogUnitsToPixelsY(item.height, charHeight);
    gtk->gtk_widget_set_size_request(widget, w, h);
    gtk->gtk_fixed_put(as<GtkFixed>(controls.fixed), widget, dialogUnitsToPixelsX(item.x, averageWidth),
                  dialogUnitsToPixelsY(item.y, charHeight));
    if (item.id != -1) controls.widgets[item.id] = widget;
  }
  // OK answers Enter, as the template's first default button.
  if (GtkWidget* ok = controls.control(IDOK)) gtk->gtk_widget_grab_default(ok);
  controls.previewArea = gtk->gtk_drawing_area_new();
  gtk->gtk_fixed_put(as<GtkFixed>(controls.fixed), controls.previewArea, 0, 0);
  g_signal_connect(controls.previewArea, "draw", G_CALLBACK(drawPreview), &controls);
  g_signal_connect(controls.window, "key-press-event", G_CALLBACK(keyPressed), &controls);
  g_signal_connect(controls.window, "delete-event", G_CALLBACK(deleteRequested), &controls);
  gtk->gtk_widget_show_all(controls.fixed);
  gtk->gtk_widget_hide(controls.previewArea);
  gtk->gtk_widget_realize(controls.window);
  stayAboveOwner(controls.window, owner);

  // Our window behind the dialog: the parent of the preview, the receiver of
  // its closing notices and of SIGTERM's WM_CLOSE.
  WindowClass windowClass;
  windowClass.style = CS_NOSURFACE;
  windowClass.proc = dialogWindowProc;
  windowClass.name = dialogClass;
  RegisterClass(windowClass);
  running = &controls;
  controls.dialog = CreateWindowEx(0, dialogClass, layout.caption, WS_POPUP, 0, 0, controls.width, controls.height,
                                   owner == DESKTOP_WINDOW ? 0 : owner, nullptr);
  if (controls.dialog == 0) {
    running = nullptr;
    gtk->gtk_widget_destroy(controls.window);
    return -1;
  }
  setOffscreenSink(controls.dialog, paintFrame, &controls);

  SendMessage(controls.dialog, WM_INITDIALOG, 0, param);
  if (!controls.ended) {
    gtk->gtk_widget_show(controls.window);
    controls.loop = g_main_loop_new(nullptr, FALSE);
    // Below GTK's input and redraw: a saver whose frames take longer than
    // the period must not keep the dialog from painting or answering.
    guint timer = g_timeout_add_full(G_PRIORITY_DEFAULT_IDLE, 1, pump, &controls, nullptr);
    g_main_loop_run(controls.loop);
    g_source_remove(timer);
    g_main_loop_unref(controls.loop);
    controls.loop = nullptr;
  }

  setOffscreenSink(controls.dialog, nullptr, nullptr);
  running = nullptr;
  DestroyWindow(controls.dialog);
  UnregisterClass(dialogClass);
  gtk->gtk_widget_destroy(controls.window);
  // Let the window actually leave the screen before anything else happens.
  while (gtk->gtk_events_pending()) gtk->gtk_main_iteration();
  if (controls.frame) gtk->cairo_surface_destroy(controls.frame);
  return controls.result;
}
