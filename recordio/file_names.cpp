#include "recordio/file_names.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "recordio/ascii.h"

namespace recordio {
namespace {

struct ReservedName {
  std::string_view name;
  DeviceKind device;
  bool fileWithExtension;  // an extension makes it an ordinary file name
};

constexpr ReservedName kReservedNames[] = {
    {"CON", DeviceKind::console, false},           {"USER", DeviceKind::console, true},
    {"CONOUT$", DeviceKind::standardOutput, true}, {"CONIN$", DeviceKind::standardInput, true},
    {"ERR", DeviceKind::standardError, true},      {"PRN", DeviceKind::openedLikeFile, false},
    {"NUL", DeviceKind::openedLikeFile, false},    {"AUX", DeviceKind::openedLikeFile, false},
    {"COM1", DeviceKind::openedLikeFile, false},   {"COM2", DeviceKind::openedLikeFile, false},
    {"COM3", DeviceKind::openedLikeFile, false},   {"COM4", DeviceKind::openedLikeFile, false},
    {"LPT1", DeviceKind::openedLikeFile, true},    {"LPT2", DeviceKind::openedLikeFile, true},
    {"LPT3", DeviceKind::openedLikeFile, true},    {"LPT4", DeviceKind::openedLikeFile, true},
    {"LINE", DeviceKind::openedLikeFile, true},
};

std::string_view trimmed(std::string_view text) {
  // The cut comes before the trimming, so leading blanks count towards the 256 characters: a name
  // behind 256 blanks comes out empty.
  text = text.substr(0, std::min(text.size(), kMaxFileName));
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// Stores `text` as the resolved name, cut to kMaxFileName and marked too
// long when it does not fit.
void store(ResolvedName& resolved, std::string_view text) {
  if (text.size() > kMaxFileName) {
    resolved.tooLong = true;
    text = text.substr(0, kMaxFileName);
  }
  // The array starts zeroed and has one byte more than the longest name, so the text stays
  // NUL-terminated.
  std::memcpy(resolved.text, text.data(), text.size());
  resolved.length = text.size();
}

}  // namespace

ResolvedName resolveFileName(std::string_view fileNameText) {
  ResolvedName resolved;
  std::string_view name = trimmed(fileNameText);
  if (name.empty()) return resolved;

  std::size_t dot = name.rfind('.');
  std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  bool hasExtension = dot != std::string_view::npos && dot + 1 < name.size();
  for (const ReservedName& reserved : kReservedNames) {
    if (!equalsIgnoringAsciiCase(base, reserved.name)) continue;
    if (hasExtension && reserved.fileWithExtension) break;
    // A printer or serial name where the platform has no such device is an
    // ordinary file name.
    if (reserved.device == DeviceKind::openedLikeFile && platformDeviceName(reserved.name).empty())
      break;
    // Where files may have these names, the user's file of the name is the
    // one meant.
    if (!platform::reservedNamesAlwaysDevices() && platform::attributesExist(std::string(name)))
      break;
    resolved.device = reserved.device;
    resolved.reserved = reserved.name;
    store(resolved, reserved.name == "USER" ? std::string_view("CON") : base);
    return resolved;
  }

  std::string absolute = platform::fullPath(std::string(name), kMaxFileName);
  store(resolved, absolute.empty() ? name : std::string_view(absolute));
  return resolved;
}

std::string platformDeviceName(std::string_view reserved) {
  // The comparison is case-sensitive: pass the table's upper-case spelling, not typed text.
  if (reserved == "NUL") return platform::nullDeviceName();
  // COM1, AUX and LINE are all the first serial port.
  if (reserved == "AUX" || reserved == "LINE") return platform::deviceName("COM1");
  return platform::deviceName(std::string(reserved));
}

}  // namespace recordio
