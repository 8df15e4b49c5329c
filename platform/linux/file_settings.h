// The settings store where there is no registry: one small file per saver
// under $XDG_CONFIG_HOME/tessaloom/ (default ~/.config/tessaloom/), one
// `name=value` line per 32-bit value, in the order they were set.
//
// Values set on an open key reach the disk together when the key closes,
// through a temporary file that is synced and renamed over the old one: a
// crash or a kill at any moment leaves either the old file or the new one,
// never a mix or half a line.
#pragma once

#include "platform/settings_key.h"

#include <string>

// The folder that holds every saver's file (not created here).
std::string settingsFolder();

// The file name of a saver's key: every byte outside [A-Za-z0-9 ._-]
// percent-encoded, a leading dot encoded too, so the name can never leave
// the folder or hide; ".conf" appended. An empty name is the key of the
// whole product, "(default).conf"; a very long name is cut and given a hash
// of the whole name, so it still fits a file name.
std::string settingsFileName(const std::string& saverName);
