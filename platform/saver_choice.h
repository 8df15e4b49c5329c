// The screen saver Windows starts: the one Screen Saver Settings shows, kept
// in HKEY_CURRENT_USER\Control Panel\Desktop. Windows only; Linux's daemons
// keep lists of their own (tools/install/).
#pragma once

#include <string>

// The folder this user's installed savers go in, in UTF-8 and ending in the
// path separator: %LOCALAPPDATA%\Tessaloom\Savers\. Empty when there is no
// such folder and it cannot be made.
std::string userSaverFolder();

// Makes the saver at path (absolute) the current one and turns the screen
// saver on, as choosing it in Screen Saver Settings does; the wait before it
// starts is left as the user set it. False with the reason in failure.
bool setCurrentSaver(const std::string& path, std::string& failure);

// The current saver's path; empty when none is chosen.
std::string currentSaver();

// No saver chosen and the screen saver off, as "(None)" in Screen Saver
// Settings. False with the reason in failure.
bool clearCurrentSaver(std::string& failure);
