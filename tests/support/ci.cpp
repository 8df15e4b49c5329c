/*
 * Reads CI on each call; unset, empty, "false" and "0" count as no.
 */
#include "tests/support/ci.h"

#include <cstdlib>
#include <cstring>

bool ciRequiresTestEnvironment() {
  const char* value = std::getenv("CI");
  return value && *value && std::strcmp(value, "false") != 0 && std::strcmp(value, "0") != 0;
}
