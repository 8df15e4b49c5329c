// Installing a packed saver where Linux screen-saver daemons look for it:
// xscreensaver's programs list in ~/.xscreensaver, its option file, the
// desktop entry settings programs list, XSecureLock's start script and the
// idle-daemon lines for Wayland compositors.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// A ~/.xscreensaver that cannot safely be edited; the message says where.
struct SettingsFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The programs list of ~/.xscreensaver as xscreensaver reads it: the value
// of its "programs:" line, which runs over continued lines, one saver per
// "\n". The daemon joins a line ending in a backslash to the next, then
// takes each backslash with the character after it as an escape ("\n" a
// newline, "\\" a backslash), so a command's own backslashes are doubled in
// the file.
struct ProgramsList {
  bool found = false;
  size_t lineStart = 0;  // first byte of the "programs:" line
  size_t valueStart = 0;  // just after its ':'
  size_t valueEnd = 0;  // the newline that ends the list, or the end of the text
  std::string value;  // as the daemon reads it: continuations joined, escapes taken
};

// Finds the programs list. Throws SettingsFileError for text that is not a
// resource file (NUL bytes, a line that is neither a comment nor
// "name: value") or that holds two lists, since editing one of them would
// leave the user guessing which one counts.
ProgramsList findProgramsList(const std::string& text);

// The program an entry runs: its command's first word as the shell reads it.
// Entries are "[-] [VISUAL:] [\"Label\"] command args"; "-" marks a
// disabled saver.
std::string entryProgram(const std::string& entry);

// The entries of the list as the daemon splits it, in order: 1-based
// positions are the numbers `xscreensaver-command -select N` takes.
std::vector<std::string> programsEntries(const std::string& text, const ProgramsList& list);

// An entry as the daemon takes it apart; two entries that compare equal run
// the same command under the same name.
struct ProgramsEntry {
  bool enabled = true;
  std::string visual, label, command;
  bool operator==(const ProgramsEntry&) const = default;
};
ProgramsEntry parseEntry(const std::string& entry);

// Every setting of the file as the daemon reads it, in order, as
// "name: value" with the name and value the daemon sees.
std::vector<std::string> settingsOf(const std::string& text);

// The text with program's entry set to entry (the entry as the daemon should
// read it; its backslashes are doubled on the way in): an existing entry for
// program is replaced where it stands (keeping a "-" the user put before
// it) and any second one taken out, otherwise the entry is added at the end
// of the list so that the numbers of the other savers stay. A file without
// a list gets one, started from systemList (the system's default list
// value, may be empty). Every other setting and entry reads as before; the
// user's bytes stay wherever the list's layout allows. position receives
// the entry's 1-based number.
std::string withProgram(const std::string& text, const std::string& program, const std::string& entry,
                        const std::string& systemList, size_t& position);

// The text without program's entries; removed reports whether there was
// one. Undoes withProgram byte for byte when the entry was added after a
// separated last entry or before a blank last line.
std::string withoutProgram(const std::string& text, const std::string& program, bool& removed);

// The value of the "*programs:" resource in the system's app-defaults file
// for xscreensaver, or "" when there is none.
std::string systemProgramsValue(const std::string& appDefaults);

// xscreensaver's option file for a saver whose program name is program.
std::string optionFileText(const std::string& program, const std::string& label);
// The desktop entry that runs the saver at saverPath full screen.
std::string desktopEntryText(const std::string& label, const std::string& saverPath);
