// The command-line programs' side of the system: their arguments, their
// console, file names, and the few questions a program started without a
// console asks in a window instead. Text is UTF-8 throughout.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The program's arguments after its own name, in UTF-8. Windows hands main
// them in the user's code page, where a name in another script is lost; they
// are read wide from the system's command line there.
std::vector<std::string> programArguments(int argc, char** argv);

// Makes the console show UTF-8 output as text (Windows' console reads bytes
// in its own code page otherwise) and lines end in \n on every system;
// nothing where that is so already.
void prepareConsole();

// True when the console the program writes to was made for it alone: on
// Windows a double-click or a file dropped on its icon, with nobody to read
// what it prints. Always false here, where a program without a terminal
// simply has its output go nowhere.
bool consoleOfItsOwn();
// Takes the console window of consoleOfItsOwn off the screen.
void hideConsole();

// A message for a user without a console: a message box on Windows, standard
// error elsewhere. askUser asks a yes-or-no question the same way; false
// where nobody can answer.
void tellUser(const std::string& title, const std::string& text, bool failure);
bool askUser(const std::string& title, const std::string& text);

// True on Windows: the savers this system runs are Windows savers (.scr).
bool windowsSystem();

// File names to and from UTF-8. A std::filesystem::path made from a narrow
// string reads it in Windows' code page, not as UTF-8; these keep every name
// whole on both systems (here a path is its bytes).
inline std::filesystem::path pathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string textOf(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
