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

// The programs list of an xscreensaver resource file: the value of its
// "programs:" line, which runs over continued lines, one saver per "\n".
struct ProgramsList {
  bool found = false;
  size_t lineStart = 0;  // first byte of the "programs:" line
  size_t valueStart = 0;  // just after its ':'
  size_t valueEnd = 0;  // the newline that ends the list, or the end of the text
};

// Finds the programs list. Throws SettingsFileError for text that is not a
// resource file (NUL bytes, a line that is neither a comment nor
// "name: value") or that holds two lists, since editing one of them would
// leave the user guessing which one counts.
ProgramsList findProgramsList(const std::string& text);

// The program an entry runs: its command's first word, unquoted. Entries are
// "[-] [VISUAL:] [\"Label\"] command args"; "-" marks a disabled saver.
std::string entryProgram(const std::string& entry);

// The entries of the list, blanks left out, in order: 1-based positions are
// the numbers `xscreensaver-command -select N` takes.
std::vector<std::string> programsEntries(const std::string& text, const ProgramsList& list);

// The text with program's entry set to entry (without separators): an
// existing entry for program is replaced where it stands (keeping a "-" the
// user put before it), otherwise the entry is added at the end of the list so
// that the numbers of the other savers stay. A file without a list gets one,
// started from systemList (the system's default list value, may be empty).
// Every other byte is kept. position receives the entry's 1-based number.
std::string withProgram(const std::string& text, const std::string& program, const std::string& entry,
                        const std::string& systemList, size_t& position);

// The text without program's entry; removed reports whether there was one.
// Undoes withProgram byte for byte when the entry was added at the end.
std::string withoutProgram(const std::string& text, const std::string& program, bool& removed);

// The value of the "*programs:" resource in the system's app-defaults file
// for xscreensaver, or "" when there is none.
std::string systemProgramsValue(const std::string& appDefaults);

// xscreensaver's option file for a saver whose program name is program.
std::string optionFileText(const std::string& program, const std::string& label);
// The desktop entry that runs the saver at saverPath full screen.
std::string desktopEntryText(const std::string& label, const std::string& saverPath);
