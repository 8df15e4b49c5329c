// The test process's own environment, changed the same way on Linux and
// Windows (whose C library has no setenv).
#pragma once

// Sets name to value; a null value removes the variable.
void setEnvironment(const char* name, const char* value);
