// Editing the programs list of ~/.xscreensaver in place. The file is the
// user's: their comments, spacing, disabled savers and every other setting
// stay byte for byte, and only the one entry changes.
#include "tools/install/saver_install.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The resource a "name: value" line sets: "programs", "*programs" and
// "XScreenSaver.programs" all set the list.
bool namesProgramsList(const std::string& name) {
  size_t last = name.find_last_of(".*");
  std::string leaf = last == std::string::npos ? name : name.substr(last + 1);
  return leaf == "programs";
}

// One entry of the list: the bytes between two "\n" separators.
struct EntrySpan {
  size_t start = 0, end = 0;  // the entry's text, blanks and continuations trimmed
  size_t separatorEnd = 0;  // just after its "\n", or the end of the list
  bool separated = false;  // a "\n" follows it
};

// Splits the value at each "\n" escape; a backslash before a newline only
// continues the line.
std::vector<EntrySpan> entrySpans(const std::string& text, const ProgramsList& list) {
  std::vector<EntrySpan> spans;
  size_t start = list.valueStart;
  auto close = [&](size_t end, size_t separatorEnd, bool separated) {
    size_t a = start, b = end;
    for (;;) {
      while (a < b && isBlank(text[a])) ++a;
      if (a + 1 < b && text[a] == '\\' && text[a + 1] == '\n') a += 2;
      else break;
    }
    for (;;) {
      while (b > a && (isBlank(text[b - 1]) || text[b - 1] == '\n')) --b;
      if (b > a && text[b - 1] == '\\') --b;
      else break;
    }
    if (a < b) spans.push_back({a, b, separatorEnd, separated});
    start = separatorEnd;
  };
  for (size_t i = list.valueStart; i < list.valueEnd; ++i) {
    if (text[i] != '\\' || i + 1 >= list.valueEnd) continue;
    if (text[i + 1] == 'n') close(i, i + 2, true);
    ++i;
  }
  close(list.valueEnd, list.valueEnd, false);
  return spans;
}

// The entry's text as xscreensaver reads it: continuations taken out.
std::string entryText(const std::string& text, const EntrySpan& span) {
  std::string out;
  for (size_t i = span.start; i < span.end; ++i) {
    if (text[i] == '\\' && i + 1 < span.end && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

size_t lineStartOf(const std::string& text, size_t at) {
  size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  return newline == std::string::npos ? 0 : newline + 1;
}

size_t lineEndOf(const std::string& text, size_t at) {
  size_t newline = text.find('\n', at);
  return newline == std::string::npos ? text.size() : newline;
}

int findEntry(const std::string& text, const std::vector<EntrySpan>& spans, const std::string& program) {
  for (size_t i = 0; i < spans.size(); ++i)
    if (entryProgram(entryText(text, spans[i])) == program) return int(i);
  return -1;
}

}  // namespace

ProgramsList findProgramsList(const std::string& text) {
  if (text.find('\0') != std::string::npos)
    throw SettingsFileError("holds NUL bytes: it is not a settings file");
  ProgramsList list;
  size_t at = 0;
  int lineNumber = 0;
  while (at < text.size()) {
    ++lineNumber;
    size_t start = at;
    int firstLine = lineNumber;
    // A logical line runs on while its physical lines end with a backslash.
    size_t end = lineEndOf(text, at);
    while (end < text.size() && end > start && text[end - 1] == '\\') {
      ++lineNumber;
      end = lineEndOf(text, end + 1);
    }
    at = end + 1;
    size_t first = start;
    while (first < end && isBlank(text[first])) ++first;
    if (first == end || text[first] == '#' || text[first] == '!') continue;
    size_t colon = text.find(':', first);
    if (colon == std::string::npos || colon >= end)
      throw SettingsFileError("line " + std::to_string(firstLine) + " is neither a comment nor 'name: value'");
    std::string name = text.substr(first, colon - first);
    while (!name.empty() && isBlank(name.back())) name.pop_back();
    if (!namesProgramsList(name)) continue;
    if (list.found)
      throw SettingsFileError("line " + std::to_string(firstLine) +
                              " starts a second programs list; keep one and install again");
    list = {true, start, colon + 1, end};
  }
  return list;
}

std::string entryProgram(const std::string& entry) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < entry.size() && (isBlank(entry[i]) || entry[i] == '\n')) ++i;
  };
  skipBlanks();
  if (i < entry.size() && entry[i] == '-') ++i;
  skipBlanks();
  // A visual ("GL:", "default:") is one word ending in ':'.
  size_t word = i;
  while (word < entry.size() && !isBlank(entry[word]) && entry[word] != '"' && entry[word] != ':') ++word;
  if (word < entry.size() && entry[word] == ':' && word > i) i = word + 1;
  skipBlanks();
  if (i < entry.size() && entry[i] == '"') {
    size_t close = entry.find('"', i + 1);
    i = close == std::string::npos ? entry.size() : close + 1;
  }
  skipBlanks();
  std::string program;
  char quote = 0;
  for (; i < entry.size(); ++i) {
    char c = entry[i];
    if (quote) {
      if (c == quote) quote = 0;
      else program += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (isBlank(c) || c == '\n') {
      break;
    } else {
      program += c;
    }
  }
  return program;
}

std::vector<std::string> programsEntries(const std::string& text, const ProgramsList& list) {
  std::vector<std::string> entries;
  if (!list.found) return entries;
  for (const EntrySpan& span : entrySpans(text, list)) entries.push_back(entryText(text, span));
  return entries;
}

std::string withProgram(const std::string& text, const std::string& program, const std::string& entry,
                        const std::string& systemList, size_t& position) {
  ProgramsList list = findProgramsList(text);
  if (!list.found) {
    // No list of the user's own: xscreensaver shows the system's, so the new
    // list starts from it or every other saver would vanish.
    std::string start = text;
    if (!start.empty() && start.back() != '\n') start += '\n';
    start += "programs:" + systemList + "\n";
    return withProgram(start, program, entry, systemList, position);
  }
  std::vector<EntrySpan> spans = entrySpans(text, list);
  int found = findEntry(text, spans, program);
  if (found >= 0) {
    const EntrySpan& span = spans[size_t(found)];
    position = size_t(found) + 1;
    std::string disabled = text[span.start] == '-' ? "-  " : "";
    return text.substr(0, span.start) + disabled + entry + text.substr(span.end);
  }
  position = spans.size() + 1;
  size_t lastLine = lineStartOf(text, list.valueEnd);
  bool lastLineBlank = lastLine > list.lineStart;
  for (size_t i = lastLine; i < list.valueEnd && lastLineBlank; ++i) lastLineBlank = isBlank(text[i]);
  std::string line = "  " + entry + "  \\n";
  if (lastLineBlank) {
    // The list ends in a line of blanks: the entry goes just before it.
    return text.substr(0, lastLine) + line + "\\\n" + text.substr(lastLine);
  }
  // The entry becomes the last line: the line before it gets the
  // continuation, and a separator when the user's last entry had none.
  std::string joint;
  if (!spans.empty() && !spans.back().separated) joint = "\\n";
  return text.substr(0, list.valueEnd) + joint + "\\\n" + line + text.substr(list.valueEnd);
}

std::string withoutProgram(const std::string& text, const std::string& program, bool& removed) {
  ProgramsList list = findProgramsList(text);
  removed = false;
  if (!list.found) return text;
  std::vector<EntrySpan> spans = entrySpans(text, list);
  int found = findEntry(text, spans, program);
  if (found < 0) return text;
  removed = true;
  const EntrySpan& span = spans[size_t(found)];
  size_t lineStart = lineStartOf(text, span.start);
  size_t lineEnd = lineEndOf(text, span.separatorEnd);
  // Alone on its line (as withProgram writes it): the whole line goes.
  bool alone = lineStart > list.lineStart && lineEnd <= list.valueEnd;
  for (size_t i = lineStart; i < span.start && alone; ++i) alone = isBlank(text[i]);
  size_t after = span.separatorEnd;
  while (alone && after < lineEnd && isBlank(text[after])) ++after;
  bool continued = alone && after + 1 == lineEnd && text[after] == '\\';
  if (alone && !(after == lineEnd || continued)) alone = false;
  if (alone && continued) return text.substr(0, lineStart) + text.substr(lineEnd + 1);
  if (alone && lineStart >= 2 && text[lineStart - 2] == '\\')
    // The list's last line: the line before it loses the continuation added
    // with the entry and ends the list again.
    return text.substr(0, lineStart - 2) + text.substr(lineEnd);
  return text.substr(0, span.start) + text.substr(span.separatorEnd);
}

std::string systemProgramsValue(const std::string& appDefaults) {
  try {
    ProgramsList list = findProgramsList(appDefaults);
    if (list.found) return appDefaults.substr(list.valueStart, list.valueEnd - list.valueStart);
  } catch (const SettingsFileError&) {
  }
  return "";
}
