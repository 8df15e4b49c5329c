// The current screen saver in the registry: SCRNSAVE.EXE and
// ScreenSaveActive under HKEY_CURRENT_USER\Control Panel\Desktop, read by
// Screen Saver Settings and by the system when the machine is idle.
#include "platform/saver_choice.h"
#include "platform/win32/windows_api.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace {

const wchar_t* const desktopKey = L"Control Panel\\Desktop";

// Takes the code as an argument because registry calls return their error instead of leaving it
// for GetLastError. The system's text ends in a line break, which is trimmed so that the closing
// bracket follows directly; a code without a text shows as its number, such as "(error 5)".
std::string reason(const char* what, LONG code) {
  wchar_t text[256] = {};
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, DWORD(code), 0,
                                text, 256, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' || text[length - 1] == L' '))
    text[--length] = 0;
  return std::string(what) + " (" + (length ? narrow(text, length) : "error " + std::to_string(code)) + ")";
}

bool setString(HKEY key, const wchar_t* name, const std::wstring& value, std::string& failure) {
  // The size is in bytes and includes the terminating zero: a five-character value is stored as (5
  // + 1) * 2 = 12 bytes.
  LONG result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               DWORD((value.size() + 1) * sizeof(wchar_t)));
  if (result != ERROR_SUCCESS) failure = reason("cannot write the screen-saver settings in the registry", result);
  return result == ERROR_SUCCESS;
}

// An empty saver removes the value instead of writing an empty one. On false, failure holds the
// text of the step that failed; on true it is left untouched.
bool changeDesktopKey(const std::wstring& saver, const wchar_t* active, std::string& failure) {
  HKEY key;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, desktopKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
  if (result != ERROR_SUCCESS) {
    failure = reason("cannot open HKEY_CURRENT_USER\\Control Panel\\Desktop", result);
    return false;
  }
  // The comma discards the deletion's result, so clearing a saver that was not set still counts as
  // done.
  bool done = saver.empty() ? (RegDeleteValueW(key, L"SCRNSAVE.EXE"), true)
                            : setString(key, L"SCRNSAVE.EXE", saver, failure);
  // Skipped when the saver's path could not be written, which also keeps that first error's text.
  done = done && setString(key, L"ScreenSaveActive", active, failure);
  RegCloseKey(key);
  // Running programs (and the system's idle watch) read the settings again.
  if (done) SystemParametersInfoW(SPI_SETSCREENSAVEACTIVE, active[0] == L'1', nullptr, SPIF_SENDCHANGE);
  return done;
}

}  // namespace

std::string userSaverFolder() {
  wchar_t* local = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local) == S_OK) {
    std::wstring path = std::wstring(local) + L"\\Tessaloom\\Savers";
    // The result is not needed: the folder may exist already, so the attributes read next decide.
    // A plain file of that name fails the directory test and leaves the result empty.
    SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) folder = narrow(path) + "\\";
  }
  // Reached on failure too, where freeing a null pointer does nothing.
  CoTaskMemFree(local);
  return folder;
}

bool setCurrentSaver(const std::string& path, std::string& failure) {
  return changeDesktopKey(widen(path), L"1", failure);
}

std::string currentSaver() {
  wchar_t value[1024] = {};
  // Offers 2046 of the 2048 bytes, so the last character stays zero and wcslen stops inside the
  // array. A longer value makes the call fail, and the result is empty, as for a missing one.
  DWORD size = sizeof value - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, desktopKey, L"SCRNSAVE.EXE", RRF_RT_REG_SZ, nullptr, value, &size) !=
      ERROR_SUCCESS)
    return "";
  return narrow(value, wcslen(value));
}

bool clearCurrentSaver(std::string& failure) { return changeDesktopKey(L"", L"0", failure); }
