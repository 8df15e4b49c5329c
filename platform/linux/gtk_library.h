// GTK 3, opened when the first dialog shows. Only the configuration dialog
// needs it, and linking it would load its fifty-odd libraries at every start
// of the saver: time before the first frame, and time in which a daemon's
// SIGTERM finds no handler yet.
#pragma once

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#define TESSALOOM_GTK_FUNCTIONS(F) \
  F(cairo_image_surface_create) \
  F(cairo_image_surface_get_data) \
  F(cairo_image_surface_get_height) \
  F(cairo_image_surface_get_stride) \
  F(cairo_image_surface_get_width) \
  F(cairo_paint) \
  F(cairo_set_source_surface) \
  F(cairo_surface_destroy) \
  F(cairo_surface_flush) \
  F(cairo_surface_mark_dirty) \
  F(gdk_display_get_default) \
  F(gdk_get_default_root_window) \
  F(gdk_screen_get_default) \
  F(gdk_window_get_geometry) \
  F(gdk_window_set_transient_for) \
  F(gdk_x11_display_error_trap_pop_ignored) \
  F(gdk_x11_display_error_trap_push) \
  F(gdk_x11_window_foreign_new_for_display) \
  F(gtk_adjustment_get_lower) \
  F(gtk_adjustment_get_upper) \
  F(gtk_button_new_with_label) \
  F(gtk_combo_box_get_active) \
  F(gtk_combo_box_set_active) \
  F(gtk_combo_box_text_append_text) \
  F(gtk_bin_get_child) \
  F(gtk_cell_layout_get_cells) \
  F(gtk_combo_box_text_new) \
  F(gtk_container_add) \
  F(gtk_css_provider_load_from_data) \
  F(gtk_css_provider_new) \
  F(gtk_drawing_area_new) \
  F(gtk_events_pending) \
  F(gtk_fixed_move) \
  F(gtk_fixed_new) \
  F(gtk_fixed_put) \
  F(gtk_frame_new) \
  F(gtk_init_check) \
  F(gtk_label_new) \
  F(gtk_label_set_xalign) \
  F(gtk_label_set_yalign) \
  F(gtk_main_iteration) \
  F(gtk_check_button_new_with_label) \
  F(gtk_radio_button_get_type) \
  F(gtk_radio_button_new) \
  F(gtk_radio_button_new_with_label_from_widget) \
  F(gtk_range_get_adjustment) \
  F(gtk_range_get_value) \
  F(gtk_range_set_increments) \
  F(gtk_range_set_range) \
  F(gtk_range_set_value) \
  F(gtk_scale_new_with_range) \
  F(gtk_scale_set_draw_value) \
  F(gtk_style_context_add_provider_for_screen) \
  F(gtk_toggle_button_get_active) \
  F(gtk_toggle_button_set_active) \
  F(gtk_widget_create_pango_layout) \
  F(gtk_widget_destroy) \
  F(gtk_widget_get_window) \
  F(gtk_widget_grab_default) \
  F(gtk_widget_hide) \
  F(gtk_widget_queue_draw) \
  F(gtk_widget_realize) \
  F(gtk_widget_set_can_default) \
  F(gtk_widget_set_no_show_all) \
  F(gtk_widget_set_size_request) \
  F(gtk_widget_show) \
  F(gtk_widget_show_all) \
  F(gtk_window_move) \
  F(gtk_window_new) \
  F(gtk_window_set_deletable) \
  F(gtk_window_set_modal) \
  F(gtk_window_set_resizable) \
  F(gtk_window_set_title) \
  F(gtk_window_set_type_hint) \
  F(pango_layout_get_pixel_size)

struct GtkLibrary {
#define TESSALOOM_GTK_POINTER(name) decltype(&::name) name = nullptr;
  TESSALOOM_GTK_FUNCTIONS(TESSALOOM_GTK_POINTER)
#undef TESSALOOM_GTK_POINTER
};

// Opens GTK (once) and finds every function; null when the library or one of
// its functions is missing, with the reason in *error.
const GtkLibrary* openGtkLibrary(std::string* error);
