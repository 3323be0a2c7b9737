#include "platform/full_path.h"

#include <vector>

namespace platform {
namespace {

// Adds the parts of `path` to `parts`, resolving "." and ".." as it goes.
void addParts(std::string_view path, std::vector<std::string_view>& parts) {
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
}

}  // namespace

std::string resolvePath(std::string_view workingDirectory, std::string_view name,
                        std::size_t maxLength) {
  std::vector<std::string_view> parts;
  if (!name.starts_with('/')) addParts(workingDirectory, parts);
  addParts(name, parts);

  // The length is known before anything is copied: each part with its slash,
  // or the root alone.
  std::size_t length = parts.empty() ? 1 : 0;
  for (std::string_view part : parts) length += 1 + part.size();
  if (length > maxLength) return {};

  // Built by appending only, into room reserved once.
  std::string result;
  result.reserve(length);
  for (std::string_view part : parts) {
    result.push_back('/');
    result.append(part);
  }
  if (parts.empty()) result.push_back('/');
  return result;
}

}  // namespace platform
