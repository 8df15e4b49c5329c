// The file store: one file per saver, read whole when the key opens and
// written whole when it closes, so each save replaces the file in one rename.
#include "platform/linux/file_settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

// The open key: where it lives on disk and its values, in file order.
struct RegistryKeyData {
  std::string path;
  std::vector<std::pair<std::string, uint32_t>> values;
  bool dirty = false;  // set since opening, or created: must be written at close
};

namespace {

// Anything larger is not a file this store wrote.
constexpr size_t maxFileBytes = 1 << 20;
// Leaves room for ".conf", ".corrupt" and a temporary suffix within the
// 255 bytes a file name may have.
constexpr size_t maxEncodedName = 200;

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/tmp";
}

bool isSafeByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' ||
         c == '_' || c == '-';
}

void appendEscaped(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

// mkdir -p, the last level private to the user.
bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Damaged: some lines could not be read, the values of the others are
// there. Corrupt: nothing in the file can be trusted.
// NotAFile: a FIFO, device or folder in the file's place, which the store
// neither reads (a FIFO would block start-up) nor replaces.
enum class ReadResult { Read, Damaged, Missing, Unreadable, Corrupt, NotAFile };

bool parseValue(const std::string& text, uint32_t* value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + uint64_t(c - '0');
  }
  if (number > 0xFFFFFFFFu) return false;
  *value = uint32_t(number);
  return true;
}

// Lines "name=value" with a decimal 32-bit value, one a line; blank lines, a
// CR before the newline and a last line without its newline are allowed,
// since people edit these files by hand (the store itself always ends the
// file with a newline and replaces it whole, so a cut file is not a worry).
// A line that breaks these rules is passed over, so that one bad value costs
// only itself. False when any line was passed over.
bool parseSettings(const std::string& text, std::vector<std::pair<std::string, uint32_t>>* values) {
  bool whole = true;
  // Where each name already stands, so that a large file of distinct names
  // is read in one pass rather than searched once per line.
  std::unordered_map<std::string, size_t> places;
  for (size_t i = 0; i < values->size(); ++i) places.emplace((*values)[i].first, i);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t equals = line.find('=');
    uint32_t value = 0;
    if (equals == std::string::npos || equals == 0 || !parseValue(line.substr(equals + 1), &value)) {
      whole = false;
      continue;
    }
    std::string name = line.substr(0, equals);
    auto [place, added] = places.emplace(name, values->size());
    if (added)
      values->emplace_back(std::move(name), value);
    else
      (*values)[place->second].second = value;
  }
  return whole;
}

ReadResult readSettingsFile(const std::string& path, std::vector<std::pair<std::string, uint32_t>>* values) {
  // Non-blocking, so that a FIFO in the file's place cannot hold the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return ReadResult::NotAFile;
  }
  std::string text;
  char buffer[4096];
  bool tooLarge = false;
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return ReadResult::Unreadable;
    }
    if (got == 0) break;
    text.append(buffer, size_t(got));
    if (text.size() > maxFileBytes) {
      tooLarge = true;
      break;
    }
  }
  close(fd);
  if (tooLarge) return ReadResult::Corrupt;
  return parseSettings(text, values) ? ReadResult::Read : ReadResult::Damaged;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += size_t(wrote);
  }
  return true;
}

// The new contents go to a temporary file of their own beside the old one,
// reach the disk, and only then take its name; the folder is synced so the
// rename itself survives a power cut.
bool replaceFile(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool written = writeAll(fd, text) && fsync(fd) == 0;
  written = close(fd) == 0 && written;
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  std::string folder = path.substr(0, path.rfind('/'));
  int folderFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd >= 0) {
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

std::string settingsText(const RegistryKeyData& data) {
  std::string text;
  for (const auto& [name, value] : data.values) text += name + "=" + std::to_string(value) + "\n";
  return text;
}

}  // namespace

RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() { closeKey(*this); }

std::string settingsFolder() {
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty setting is to be ignored, as the base-directory
  // convention says.
  std::string base = configHome && configHome[0] == '/' ? configHome : homeFolder() + "/.config";
  return base + "/tessaloom";
}

std::string settingsFileName(const std::string& saverName) {
  if (saverName.empty()) return "(default).conf";
  std::string encoded;
  for (size_t i = 0; i < saverName.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(saverName[i]);
    if (isSafeByte(c) && !(i == 0 && c == '.'))
      encoded += char(c);
    else
      appendEscaped(encoded, c);
  }
  if (encoded.size() > maxEncodedName) {
    // FNV-1a of the whole name tells apart long names with the same start;
    // '~' never occurs in an encoded name, so this cannot meet a short one.
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : saverName) hash = (hash ^ c) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    encoded.resize(maxEncodedName - 17);
    // Never cut an escape in half.
    size_t percent = encoded.rfind('%');
    if (percent != std::string::npos && percent + 3 > encoded.size()) encoded.resize(percent);
    encoded += tail;
  }
  return encoded + ".conf";
}

void createKey(RegistryKey& key, const std::string& saverName) {
  closeKey(key);
  key.created = false;
  key.report.clear();
  std::string folder = settingsFolder();
  if (!makeFolders(folder)) {
    key.report = "Settings folder " + folder + " could not be created: " + std::strerror(errno);
    return;
  }
  auto data = std::make_unique<RegistryKeyData>();
  data->path = folder + "/" + settingsFileName(saverName);
  switch (readSettingsFile(data->path, &data->values)) {
    case ReadResult::Read:
      break;
    case ReadResult::Damaged:
    case ReadResult::Corrupt: {
      // Kept for whoever wants to look at it. The values that could be read
      // stay and are written back clean; the others keep their defaults.
      std::string aside = data->path + ".corrupt";
      if (rename(data->path.c_str(), aside.c_str()) != 0) {
        key.report = "Settings file " + data->path + " could not be read or moved aside: " + std::strerror(errno);
        return;
      }
      key.report = "Settings file " + data->path + " could not be read and was kept as " + aside;
      // With nothing readable left the saver goes on as on a first run.
      key.created = data->values.empty();
      data->dirty = true;
      break;
    }
    case ReadResult::Missing:
      key.created = true;
      data->dirty = true;
      break;
    case ReadResult::Unreadable:
      key.report = "Settings file " + data->path + " could not be read: " + std::strerror(errno);
      return;
    case ReadResult::NotAFile:
      key.report = "Settings file " + data->path + " is not a regular file and was left alone";
      return;
  }
  key.handle = std::move(data);
}

void setDword(RegistryKey& key, const char* name, uint32_t value) {
  if (!key.handle) return;
  RegistryKeyData& data = *key.handle;
  data.dirty = true;
  for (auto& entry : data.values)
    if (entry.first == name) {
      entry.second = value;
      return;
    }
  data.values.emplace_back(name, value);
}

bool queryDword(const RegistryKey& key, const char* name, void* data, uint32_t* size) {
  if (!key.handle || !size || *size < 4) return false;
  for (const auto& entry : key.handle->values)
    if (entry.first == name) {
      std::memcpy(data, &entry.second, 4);
      *size = 4;
      return true;
    }
  return false;
}

void closeKey(RegistryKey& key) {
  key.report.clear();
  if (!key.handle) return;
  std::unique_ptr<RegistryKeyData> data = std::move(key.handle);
  if (data->dirty && !replaceFile(data->path, settingsText(*data)))
    key.report = "Settings file " + data->path + " could not be written: " + std::strerror(errno);
}

