// Preloaded into the player by a test: raises SIGTERM from a shared
// library's constructor, which runs before the player's main, as a daemon's
// signal that comes while the libraries are still being set up.
#include <csignal>

[[gnu::constructor]] static void raiseSigtermWhileLoading() { std::raise(SIGTERM); }
