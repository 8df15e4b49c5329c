// Desktop integration of a packed saver: xscreensaver's option file and the
// desktop entry that screen-saver settings programs list.
//
// The option file offers no settings of its own: the player's command line
// carries only the run switch, so a slider there would change nothing. Each
// saver's own settings dialog (`SAVER /c`) changes them instead.
#include "platform/console.h"
#include "tools/command_line.h"
#include "tools/pack/importer.h"
#include "tools/install/saver_install.h"

#include <filesystem>

namespace {

std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// A desktop entry's Exec argument: quoted, with the characters the format
// reserves inside quotes escaped, so a path with spaces, '$' or '%' runs as
// is. The entry's string escapes apply first, hence the doubled backslashes.
std::string execQuoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    if (c == '\\') out += "\\\\\\\\";
    else if (c == '"' || c == '`' || c == '$') out += "\\\\" + std::string(1, c);
    else if (c == '%') out += "%%";
    else out += c;
  }
  return out + "\"";
}

// A plain string value: only the backslash is escaped.
std::string stringValue(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

// Values in a desktop entry are one line; a newline would start a new key.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace


std::string optionFileText(const std::string& program, const std::string& label) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<screensaver name=\"" + xmlEscaped(program) + "\" _label=\"" + xmlEscaped(label) + "\">\n"
         "  <command arg=\"-root\"/>\n"
         "  <_description>\n" + xmlEscaped(label) + ": a 3D scene packed with tessaloom-pack.\n"
         "Its settings are made in its own dialog: run '" + xmlEscaped(program) + " /c'.\n"
         "  </_description>\n"
         "</screensaver>\n";
}

std::string desktopEntryText(const std::string& label, const std::string& saverPath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + oneLine(label) + "\n"
         "Comment=A 3D scene screen saver\n"
         "TryExec=" + stringValue(oneLine(saverPath)) + "\n"
         "Exec=" + execQuoted(oneLine(saverPath)) + " -root\n"
         "StartupNotify=false\n"
         "Terminal=false\n"
         "Categories=Screensaver;\n";
}

void writeXscreensaverFiles(const std::string& directory, const std::string& label, const std::string& saverPath) {
  std::string program = textOf(pathOf(saverPath).filename());
  if (program.empty() || program[0] == '.')
    throw std::runtime_error(saverPath + ": a saver's file name must not start with '.'");
  std::filesystem::path folder = pathOf(directory);
  std::error_code error;
  std::filesystem::create_directories(folder / "screensavers", error);
  if (error) throw std::runtime_error(directory + ": cannot create folder: " + error.message());
  writeFileAtomically(textOf(folder / pathOf(program + ".xml")), bytesOf(optionFileText(program, label)));
  writeFileAtomically(textOf(folder / "screensavers" / pathOf(program + ".desktop")),
                      bytesOf(desktopEntryText(label, saverPath)));
}
