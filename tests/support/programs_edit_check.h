// The promise of the programs-list editor, checked on any text: after
// install every entry the user had reads as the same program and flags,
// plus ours once; after uninstall the list reads as the user's again; no
// other setting changes. Shared by the table tests and the fuzz target.
#pragma once

#include "tools/install/saver_install.h"

#include <cctype>
#include <string>
#include <vector>

// An installed saver's path with a quote in it, and its entry as install
// writes it (the path quoted for the shell).
inline const std::string quotedHomeSaver = "/home/o'brien/.local/libexec/tessaloom/robot";
inline const std::string quotedHomeEntry = "\"Robot\"  '/home/o'\\''brien/.local/libexec/tessaloom/robot' --root";

// What went wrong, or "" when the editor kept its promise (or refused a
// text that is not a settings file, as it must).
inline std::string programsEditFault(const std::string& text, const std::string& program = quotedHomeSaver,
                                     const std::string& entry = quotedHomeEntry) {
  auto parsedWithout = [&](const std::vector<std::string>& entries, size_t& ours) {
    std::vector<ProgramsEntry> kept;
    ours = 0;
    for (const std::string& e : entries) {
      if (entryProgram(e) == program) ++ours;
      else kept.push_back(parseEntry(e));
    }
    return kept;
  };
  auto otherSettings = [](const std::string& t) {
    std::vector<std::string> settings = settingsOf(t);
    std::erase_if(settings, [](const std::string& s) {
      std::string name = s.substr(0, s.find(':'));
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      return name == "programs";
    });
    return settings;
  };
  if (entryProgram(entry) != program) return "the entry does not run its own program";
  ProgramsList list;
  try {
    list = findProgramsList(text);
  } catch (const SettingsFileError&) {
    return "";
  }
  size_t oursBefore = 0, ours = 0;
  std::vector<ProgramsEntry> user = parsedWithout(programsEntries(text, list), oursBefore);
  std::vector<std::string> settings = otherSettings(text);
  std::string installed;
  size_t position = 0;
  try {
    installed = withProgram(text, program, entry, "", position);
  } catch (const SettingsFileError& error) {
    return std::string("install refused a settings file: ") + error.what();
  }
  std::vector<std::string> entries = programsEntries(installed, findProgramsList(installed));
  if (parsedWithout(entries, ours) != user) return "install changed the user's entries";
  if (ours != 1) return "install left " + std::to_string(ours) + " entries of ours";
  if (position == 0 || position > entries.size() || entryProgram(entries[position - 1]) != program)
    return "install reported the wrong position";
  ProgramsEntry written = parseEntry(entries[position - 1]), expected = parseEntry(entry);
  written.enabled = expected.enabled;
  if (written != expected) return "install wrote another entry than ours";
  if (otherSettings(installed) != settings) return "install changed another setting";
  if (oursBefore == 0 && position != user.size() + 1) return "a new entry did not come last";

  size_t again = 0;
  if (withProgram(installed, program, entry, "", again) != installed || again != position)
    return "installing again changed the file";
  bool removed = false;
  std::string uninstalled = withoutProgram(installed, program, removed);
  if (!removed) return "uninstall found no entry";
  if (parsedWithout(programsEntries(uninstalled, findProgramsList(uninstalled)), ours) != user || ours != 0)
    return "uninstall did not give the user's list back";
  if (otherSettings(uninstalled) != settings) return "uninstall changed another setting";
  return "";
}
