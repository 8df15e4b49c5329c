// A window that drags one file's URI as a file manager does (text/uri-list
// by XDND), so that a test can drop a file on another program's window
// with the pointer alone. Prints "drag from X,Y" (the middle of its window
// on the screen) once it shows, then "drag ended" or "drag failed". A test
// program, never shipped.
//
// Usage: tessaloom-drag-source FILE X Y   (the window's place on the screen)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

namespace {

gchar* uri = nullptr;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

void dataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  gchar* list[] = {uri, nullptr};
  gtk_selection_data_set_uris(data, list);
}

gboolean mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  char line[64];
  std::snprintf(line, sizeof line, "drag from %d,%d", x + gtk_widget_get_allocated_width(widget) / 2,
                y + gtk_widget_get_allocated_height(widget) / 2);
  say(line);
  return FALSE;
}

gboolean failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer) {
  say("drag failed");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc != 4) {
    std::fputs("usage: tessaloom-drag-source FILE X Y (on a display)\n", stderr);
    return 2;
  }
  uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (!uri) {
    std::fprintf(stderr, "tessaloom-drag-source: %s is not an absolute path\n", argv[1]);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("drag me"));
  GtkTargetEntry uris = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(window, GDK_BUTTON1_MASK, &uris, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(dataGet), nullptr);
  g_signal_connect(window, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer) { say("drag ended"); }),
                   nullptr);
  g_signal_connect(window, "drag-failed", G_CALLBACK(failed), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_free(uri);
  return 0;
}
