// Editing the programs list of ~/.xscreensaver in place. The file is the
// user's: their comments, spacing, disabled savers and every other setting
// stay, and only the one entry changes.
//
// The reading below follows the daemon's own reader, quirks included (a
// last line without its newline loses a final backslash pair, a continued
// line's backslash escapes the next line's first character), because what
// counts is what the daemon will run. Every edit is checked against that
// reading before it is returned; an edit of the user's layout that would
// change another entry or setting gives way to a plain rewrite of the list.
#include "tools/install/saver_install.h"

#include <cctype>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// One line as the daemon reads it: physical lines joined where one ends in
// a backslash, then the escapes taken. origin[i] is the byte of the text
// that buffer[i] came from (the backslash, for an escape).
struct LogicalLine {
  size_t start = 0;  // first byte
  size_t end = 0;  // the newline that ends it, or the end of the text
  size_t next = 0;  // first byte of the next line
  std::string buffer;
  std::vector<size_t> origin;
};

LogicalLine readLine(const std::string& text, size_t at) {
  LogicalLine line;
  line.start = at;
  auto readPhysical = [&] {
    size_t newline = text.find('\n', at);
    size_t stop = newline == std::string::npos ? text.size() : newline + 1;
    for (; at < stop; ++at) line.buffer += text[at], line.origin.push_back(at);
  };
  readPhysical();
  std::string& b = line.buffer;
  // Joined while the line ends in backslash-newline; a last line without
  // its newline loses its last two characters when the first of them is a
  // backslash, as the daemon's reader mistakes them for a continuation.
  while (b.size() > 2 && (b.back() != '\n' || b[b.size() - 2] == '\\')) {
    if (b[b.size() - 2] == '\\') {
      b.resize(b.size() - 2);
      line.origin.resize(b.size());
    }
    if (at >= text.size()) break;
    readPhysical();
  }
  line.next = at;
  line.end = at > line.start && text[at - 1] == '\n' ? at - 1 : at;
  std::string decoded;
  std::vector<size_t> origin;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != '\\') {
      decoded += b[i], origin.push_back(line.origin[i]);
      continue;
    }
    if (i + 1 == b.size()) break;  // a backslash at the very end ends the line
    char c = b[i + 1];
    decoded += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
    origin.push_back(line.origin[i]);
    ++i;
  }
  line.buffer = decoded;
  line.origin = origin;
  return line;
}

std::string stripped(const std::string& s) {
  size_t a = 0, b = s.size();
  auto strippable = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (a < b && strippable(s[a])) ++a;
  while (b > a && strippable(s[b - 1])) --b;
  return s.substr(a, b - a);
}

// A setting line: its name as the daemon compares it and where its value
// begins. Comment and blank lines have no name.
struct Setting {
  bool isSetting = false;
  std::string name, value;
  size_t colon = 0;  // index of the ':' in the line's buffer
};

Setting settingOf(const LogicalLine& line, int lineNumber) {
  Setting setting;
  const std::string& b = line.buffer;
  size_t first = 0;
  while (first < b.size() && (b[first] == ' ' || b[first] == '\t' || b[first] == '\r' || b[first] == '\n')) ++first;
  std::string key = stripped(b);
  if (key.empty() || key[0] == '#' || key[0] == '!' || key[0] == ';') return setting;
  size_t colon = b.find(':', first);
  if (colon == std::string::npos)
    throw SettingsFileError("line " + std::to_string(lineNumber) + " is neither a comment nor 'name: value'");
  setting = {true, b.substr(first, colon - first), stripped(b.substr(colon + 1)), colon};
  return setting;
}

// The daemon compares names without case and as they stand: "*programs" or
// "programs :" set nothing it reads from this file.
bool namesProgramsList(const std::string& name) {
  static const char programs[] = "programs";
  if (name.size() != sizeof programs - 1) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != programs[i]) return false;
  return true;
}

template <class Visit>
void forEachLine(const std::string& text, Visit visit) {
  size_t at = 0;
  int lineNumber = 1;
  while (at < text.size()) {
    LogicalLine line = readLine(text, at);
    visit(line, lineNumber);
    for (size_t i = line.start; i < line.next; ++i) lineNumber += text[i] == '\n';
    at = line.next;
  }
}

// The list's entries as the daemon splits them: at each newline, blanks and
// empty entries before an entry skipped.
std::vector<std::string> splitEntries(const std::string& value) {
  std::vector<std::string> entries;
  size_t start = 0;
  while (start < value.size()) {
    while (start < value.size() && (value[start] == ' ' || value[start] == '\t' || value[start] == '\n')) ++start;
    size_t end = value.find('\n', start);
    if (end == std::string::npos) end = value.size();
    entries.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// An entry as the file must hold it for the daemon to read it back.
std::string escaped(const std::string& entry) {
  std::string out;
  for (char c : entry) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::vector<ProgramsEntry> parsed(const std::vector<std::string>& entries) {
  std::vector<ProgramsEntry> out;
  for (const std::string& e : entries) out.push_back(parseEntry(e));
  return out;
}

// Whether an edited text reads as intended: the same settings but the list,
// and the list holding exactly the expected entries.
bool readsAs(const std::string& edited, const std::vector<std::string>& settingsBefore,
             const std::vector<ProgramsEntry>& expected) {
  try {
    ProgramsList list = findProgramsList(edited);
    if (!list.found) return false;
    std::vector<std::string> settings = settingsOf(edited), before = settingsBefore;
    auto withoutList = [](std::vector<std::string>& all) {
      std::erase_if(all, [](const std::string& s) { return namesProgramsList(s.substr(0, s.find(':'))); });
    };
    withoutList(settings), withoutList(before);
    return settings == before && parsed(splitEntries(list.value)) == expected;
  } catch (const SettingsFileError&) {
    return false;
  }
}

// The list written afresh, one entry a line, after the user's own name.
std::string rewrittenList(const std::string& text, const ProgramsList& list, const std::vector<std::string>& entries) {
  std::string value = "\t\t\t\\\n";
  // Nothing after an entry: a label left open runs to the separator.
  for (const std::string& e : entries) value += "  " + escaped(e) + "\\n\\\n";
  std::string tail = text.substr(list.valueEnd);
  if (tail.empty()) tail = "\n";
  return text.substr(0, list.valueStart) + value + tail;
}

// The text made ready for a line after it, with its last line's meaning
// kept: a missing newline added, a continuation at the end closed. The
// daemon drops a last backslash pair, so the same bytes with a newline may
// read differently.
bool terminated(const std::string& text, std::string& out) {
  // The candidate must leave a line added after it alone: a last line
  // ending in a backslash would take it in.
  std::vector<std::string> settings = settingsOf(text);
  settings.push_back("next:");
  auto fits = [&](const std::string& candidate) {
    try {
      return settingsOf(candidate + "next:\n") == settings;
    } catch (const SettingsFileError&) {
      return false;
    }
  };
  out = text;
  if (text.empty() || (text.back() == '\n' && fits(text))) return true;
  for (size_t drop = 0; drop <= 3 && drop <= text.size(); ++drop) {
    for (const char* pad : {"", " ", "\n"}) {
      out = text.substr(0, text.size() - drop) + pad + "\n";
      if (fits(out)) return true;
    }
  }
  return false;
}

// The first edit of several that reads as intended, or else the rewritten list.
std::string firstThatReads(const std::vector<std::string>& candidates, const std::string& text, const ProgramsList& list,
                           const std::vector<std::string>& entries) {
  std::vector<std::string> settings = settingsOf(text);
  std::vector<ProgramsEntry> expected = parsed(entries);
  for (const std::string& candidate : candidates)
    if (readsAs(candidate, settings, expected)) return candidate;
  std::string rewritten = rewrittenList(text, list, entries);
  if (!readsAs(rewritten, settings, expected))
    throw SettingsFileError("the programs list cannot be edited safely; nothing was changed");
  return rewritten;
}

// Leading and trailing white space, which the daemon's parse of an entry skips.
std::string trimmed(const std::string& entry) {
  size_t a = 0, b = entry.size();
  while (a < b && isSpace(entry[a])) ++a;
  while (b > a && isSpace(entry[b - 1])) --b;
  return entry.substr(a, b - a);
}

size_t lineStartOf(const std::string& text, size_t at) {
  size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  return newline == std::string::npos ? 0 : newline + 1;
}

}  // namespace

ProgramsList findProgramsList(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    throw SettingsFileError("holds NUL bytes: it is not a settings file");
  ProgramsList list;
  int listLine = 0;
  forEachLine(text, [&](const LogicalLine& line, int lineNumber) {
    Setting setting = settingOf(line, lineNumber);
    if (!setting.isSetting || !namesProgramsList(setting.name)) return;
    if (list.found)
      throw SettingsFileError("line " + std::to_string(lineNumber) +
                              " starts a second programs list (the first is on line " + std::to_string(listLine) +
                              "); keep one and install again");
    size_t colon = line.origin[setting.colon];
    list = {true, line.start, colon + (text[colon] == '\\' ? 2 : 1), line.end, setting.value};
    listLine = lineNumber;
  });
  return list;
}

std::vector<std::string> settingsOf(const std::string& text) {
  std::vector<std::string> settings;
  forEachLine(text, [&](const LogicalLine& line, int lineNumber) {
    Setting setting = settingOf(line, lineNumber);
    if (setting.isSetting) settings.push_back(setting.name + ":" + setting.value);
  });
  return settings;
}

ProgramsEntry parseEntry(const std::string& entry) {
  ProgramsEntry out;
  size_t i = 0;
  auto skipSpaces = [&] {
    while (i < entry.size() && isSpace(entry[i])) ++i;
  };
  skipSpaces();
  if (i < entry.size() && entry[i] == '-') out.enabled = false, ++i, skipSpaces();
  // A visual ("GL:", "default:") is one word ending in ':'.
  size_t word = i;
  while (word < entry.size() && entry[word] != ':' && entry[word] != '"' && !isSpace(entry[word])) ++word;
  if (word < entry.size() && entry[word] == ':') {
    out.visual = entry.substr(i, word - i);
    i = word + 1;
    skipSpaces();
  }
  if (i < entry.size() && entry[i] == '"') {
    size_t close = entry.find('"', i + 1);
    if (close == std::string::npos) close = entry.size();
    out.label = entry.substr(i + 1, close - i - 1);
    // A label left open runs to the end of the entry; its trailing blanks,
    // which only a later entry keeps, show nothing.
    if (close == entry.size())
      while (!out.label.empty() && isSpace(out.label.back())) out.label.pop_back();
    i = close + 1;
    skipSpaces();
  }
  out.command = i < entry.size() ? entry.substr(i) : "";
  while (!out.command.empty() && isSpace(out.command.back())) out.command.pop_back();
  return out;
}

std::string entryProgram(const std::string& entry) {
  // The command's first word as /bin/sh reads it.
  std::string command = parseEntry(entry).command, program;
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else program += c;
    } else if (quote == '"') {
      if (c == '"') quote = 0;
      else if (c == '\\' && i + 1 < command.size() && std::string("$`\"\\\n").find(command[i + 1]) != std::string::npos) {
        if (command[++i] != '\n') program += command[i];
      } else program += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      if (i + 1 < command.size() && command[++i] != '\n') program += command[i];
    } else if (isSpace(c) || std::string(";&|<>()").find(c) != std::string::npos) {
      break;
    } else {
      program += c;
    }
  }
  return program;
}

std::vector<std::string> programsEntries(const std::string&, const ProgramsList& list) {
  if (!list.found) return {};
  return splitEntries(list.value);
}

std::string withProgram(const std::string& original, const std::string& program, const std::string& entry,
                        const std::string& systemList, size_t& position) {
  ProgramsList list = findProgramsList(original);
  if (!list.found) {
    // No list of the user's own: xscreensaver shows the system's, so the new
    // list starts from it or every other saver would vanish.
    // After the user's lines, or before them where the last line would take
    // in what follows.
    std::string ended, lines = "programs:" + systemList + "\n";
    bool after = terminated(original, ended);
    std::string start = after ? ended + lines : lines + original;
    if (!findProgramsList(start).found) start = after ? ended + "programs:\n" : "programs:\n" + original;
    return withProgram(start, program, entry, systemList, position);
  }
  std::vector<std::string> entries = splitEntries(list.value);
  std::vector<std::string> wanted;
  int found = -1, ours = 0;
  for (const std::string& e : entries) {
    ours += entryProgram(e) == program;
    if (entryProgram(e) != program) {
      wanted.push_back(e);
    } else if (found < 0) {
      found = int(wanted.size());
      wanted.push_back(parseEntry(e).enabled ? entry : "-  " + entry);
    }
  }
  bool adding = found < 0;
  if (adding) {
    found = int(wanted.size());
    wanted.push_back(entry);
  }
  position = size_t(found) + 1;

  std::vector<std::string> candidates;
  const std::string line = "  " + escaped(entry) + "  \\n";
  if (!adding) {
    // Replaced where it stands: the old entry's bytes are the last ones in
    // the list that read as it.
    std::string old = escaped(trimmed(entries[size_t(found)]));
    size_t at = original.rfind(old, list.valueEnd);
    if (ours == 1 && at != std::string::npos && at >= list.valueStart) {
      std::string replacement = parseEntry(entries[size_t(found)]).enabled ? escaped(entry) : "-  " + escaped(entry);
      candidates.push_back(original.substr(0, at) + replacement + original.substr(at + old.size()));
    }
  } else {
    // A list whose last line cannot be continued is written afresh.
    std::string text;
    if (!terminated(original, text)) return firstThatReads({}, original, list, wanted);
    list = findProgramsList(text);
    size_t lastLine = lineStartOf(text, list.valueEnd);
    bool lastLineBlank = lastLine > list.lineStart;
    for (size_t i = lastLine; i < list.valueEnd && lastLineBlank; ++i) lastLineBlank = isBlank(text[i]);
    // The list ends in a line of blanks, as xscreensaver writes it: the
    // entry goes just before it.
    if (lastLineBlank) candidates.push_back(text.substr(0, lastLine) + line + "\\\n" + text.substr(lastLine));
    // Or the entry becomes the last line: the line before it gets the
    // continuation, and a separator when the user's last entry had none.
    std::string after = text.substr(0, list.valueEnd) + "\\\n" + line + text.substr(list.valueEnd);
    std::string joined = text.substr(0, list.valueEnd) + "\\n\\\n" + line + text.substr(list.valueEnd);
    candidates.push_back(after);
    candidates.push_back(joined);
    // The blanks that ended the list are inside it now: a label the user
    // left open would take them in.
    size_t kept = list.valueEnd;
    while (kept > list.valueStart && isBlank(text[kept - 1])) --kept;
    candidates.push_back(text.substr(0, kept) + "\\n\\\n" + line + text.substr(list.valueEnd));
    return firstThatReads(candidates, text, list, wanted);
  }
  return firstThatReads(candidates, original, list, wanted);
}

std::string withoutProgram(const std::string& text, const std::string& program, bool& removed) {
  ProgramsList list = findProgramsList(text);
  removed = false;
  if (!list.found) return text;
  std::vector<std::string> entries = splitEntries(list.value), wanted;
  for (const std::string& e : entries)
    if (entryProgram(e) != program) wanted.push_back(e);
  if (wanted.size() == entries.size()) return text;
  removed = true;
  // Taken out line by line where each of ours has a line of its own (as
  // withProgram writes it); each step must read as the list without it.
  std::string edited = text;
  for (const std::string& e : entries) {
    if (entryProgram(e) != program) continue;
    ProgramsList now = findProgramsList(edited);
    std::vector<std::string> nowEntries = splitEntries(now.value), nowWanted;
    bool skipped = false;
    for (const std::string& n : nowEntries) {
      if (!skipped && n == e) skipped = true;
      else nowWanted.push_back(n);
    }
    std::vector<std::string> candidates;
    std::string old = escaped(trimmed(e));
    for (size_t at = edited.find(old, now.valueStart); at != std::string::npos && at < now.valueEnd;
         at = edited.find(old, at + 1)) {
      size_t lineStart = lineStartOf(edited, at);
      size_t lineEnd = edited.find('\n', at);
      if (lineEnd == std::string::npos) lineEnd = edited.size();
      if (lineStart <= now.lineStart) continue;
      bool continued = lineEnd > 0 && edited[lineEnd - 1] == '\\';
      std::string whole = edited.substr(0, lineStart) + edited.substr(std::min(lineEnd + 1, edited.size()));
      std::string withJoint = lineStart >= 2 ? edited.substr(0, lineStart - 2) + edited.substr(lineEnd) : whole;
      if (continued) candidates.push_back(whole), candidates.push_back(withJoint);
      else candidates.push_back(withJoint), candidates.push_back(whole);
    }
    edited = firstThatReads(candidates, edited, now, nowWanted);
  }
  return edited;
}

std::string systemProgramsValue(const std::string& appDefaults) {
  // The app-defaults file names the resource with its class ("*programs").
  if (appDefaults.find('\0') != std::string::npos) return "";
  std::string value;
  size_t at = 0;
  while (at < appDefaults.size()) {
    LogicalLine line = readLine(appDefaults, at);
    at = line.next;
    size_t first = line.start;
    while (first < line.end && isBlank(appDefaults[first])) ++first;
    if (first < line.end && (appDefaults[first] == '!' || appDefaults[first] == '#')) continue;
    size_t colon = appDefaults.find(':', first);
    if (colon == std::string::npos || colon >= line.end) continue;
    std::string name = appDefaults.substr(first, colon - first);
    while (!name.empty() && isBlank(name.back())) name.pop_back();
    size_t dot = name.find_last_of(".*");
    if (namesProgramsList(dot == std::string::npos ? name : name.substr(dot + 1)))
      value = appDefaults.substr(colon + 1, line.end - colon - 1);
  }
  return value;
}
