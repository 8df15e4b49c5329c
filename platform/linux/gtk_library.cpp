// GTK 3 through dlopen: libgtk-3 brings GDK, cairo and pango with it, so
// every function is found through its handle.
#include "platform/linux/gtk_library.h"

#include <dlfcn.h>

const GtkLibrary* openGtkLibrary(std::string* error) {
  static GtkLibrary library;
  static std::string failure;
  static const bool opened = [] {
    // Global, as if linked: modules that GTK loads itself expect its symbols.
    void* handle = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
      const char* reason = dlerror();
      failure = "GTK 3 could not be loaded: " + std::string(reason ? reason : "libgtk-3.so.0 not found");
      return false;
    }
    bool complete = true;
#define TESSALOOM_GTK_FIND(name)                                                      \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));     \
  if (!library.name && complete) {                                                    \
    failure = "GTK 3 has no " #name;                                                  \
    complete = false;                                                                 \
  }
    TESSALOOM_GTK_FUNCTIONS(TESSALOOM_GTK_FIND)
#undef TESSALOOM_GTK_FIND
    return complete;
  }();
  if (!opened) {
    if (error) *error = failure;
    return nullptr;
  }
  return &library;
}
