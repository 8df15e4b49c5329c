// Stands in for logind on a private system bus, so that a test can make an
// idle daemon believe the machine is about to sleep: it owns
// org.freedesktop.login1, hands out sleep inhibitors (the read end of a
// pipe, as logind does), and on SIGUSR1 announces PrepareForSleep(true).
// Prints "ready" once the name is owned. A test program, never shipped.
//
// Usage: tessaloom-fake-logind BUS_ADDRESS
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char* const managerXml =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='h' direction='out'/></method>"
    "<method name='GetSession'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='GetSessionByPID'><arg type='u' direction='in'/><arg type='o' direction='out'/></method>"
    "<signal name='PrepareForSleep'><arg type='b'/></signal>"
    "</interface></node>";

GDBusConnection* bus = nullptr;

void onCall(GDBusConnection*, const char*, const char*, const char*, const char* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer) {
  std::printf("call %s\n", method);
  std::fflush(stdout);
  if (g_strcmp0(method, "Inhibit") == 0) {
    int ends[2];
    if (pipe(ends) != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
      return;
    }
    GUnixFDList* fds = g_unix_fd_list_new_from_array(&ends[0], 1);  // keeps the read end; the write end stays here
    g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), fds);
    g_object_unref(fds);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", "/org/freedesktop/login1/session/test"));
}

gboolean onSleep(gpointer) {
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                "PrepareForSleep", g_variant_new("(b)", TRUE), nullptr);
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  std::printf("sleep announced\n");
  std::fflush(stdout);
  return G_SOURCE_CONTINUE;
}

void onName(GDBusConnection*, const char*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

void onLost(GDBusConnection*, const char*, gpointer loop) { g_main_loop_quit(static_cast<GMainLoop*>(loop)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s BUS_ADDRESS\n", argv[0]);
    return 2;
  }
  GError* error = nullptr;
  bus = g_dbus_connection_new_for_address_sync(
      argv[1],
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "fake logind: %s\n", error->message);
    return 1;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(managerXml, nullptr);
  static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(bus, "org.freedesktop.login1", G_BUS_NAME_OWNER_FLAGS_NONE, onName, onLost, loop,
                               nullptr);
  g_unix_signal_add(SIGUSR1, onSleep, nullptr);
  g_unix_signal_add(SIGTERM, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
                    loop);
  g_main_loop_run(loop);
  return 0;
}
