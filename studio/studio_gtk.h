// The studio's GTK front end, shared by its two files: the window's state,
// and what the controls call of the window's logic.
#pragma once

#include "studio/studio_model.h"
#include "studio/studio_view.h"

#include <gtk/gtk.h>

#include <string>
#include <thread>

inline constexpr int viewHeight = 360;  // the frame's height in pixels
inline const char* const upAxes[] = {"", "y", "z", "x", "-y", "-z", "-x"};  // "" as the file says

struct Studio {
  StudioModel model;
  StudioView view;
  bool haveScene = false;  // the view shows the model's scene
  std::thread worker;
  bool importing = false;
  bool importAgain = false;  // the options changed while an import ran
  bool progressKnown = false;  // the import has told the bar how far it has come
  bool saving = false;
  bool closeAfterSave = false;
  std::string savedPath;  // the Linux saver saved last, which Install installs
  bool askSavePath = true;  // until the user has chosen where the saver goes
  std::string windowsPlayer;  // empty when no Windows player is found
  gint64 playStart = 0;  // monotonic microseconds at which the clock stood at 0
  uint32_t shownTime = ~0u;
  bool redraw = true;
  bool announceFrame = false;
  bool announceWarnings = false;  // the first import of a scene logs its warnings  // the first frame after an import is logged
  bool updating = false;  // controls set by the program, not by the user
  bool dragging = false;
  double dragX = 0, dragY = 0;
  cairo_surface_t* frame = nullptr;

  GtkWidget *window, *area, *timeline, *progress, *error, *warnings, *command, *status;
  GtkWidget *play, *shape, *camera, *up, *turns, *background, *ambient, *smooth, *save, *saveWindows, *install;
  GtkWidget *mode, *modeSettings, *first, *firstLabel, *speed, *size, *tumbling;
  GtkWidget *animation, *fps;
};

extern Studio studio;

void say(const std::string& line);  // a line on standard output, for scripts and tests
int viewWidth();  // the frame's width at the chosen monitor shape
void showError(const std::string& message);  // empty hides the error line
void refreshCommand();  // the shown command line, title and Save buttons
void optionsChanged();  // an option changed: shown, and imported again
void setControlsFromOptions();
void fillChoosers();  // the camera and animation choosers from the last import
void showUpAxis();  // the up chooser at the model's axis, naming the one the file's import decided
void setPlaying(bool playing);
void save(bool windows);
void install();  // the saver saved last, as `tessaloom-pack install` does
void chooseScene();
// The list beside Open (Ctrl+R): the desktop's recently used scenes, and
// the built-in demo, each opened when chosen.
GtkWidget* recentScenesButton();
gboolean drawArea(GtkWidget* widget, cairo_t* cr, gpointer);
void dropped(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time, gpointer);
// The window and its controls, their signals connected.
void buildWindow();
