// The names a process has for its own open files (/dev/stdin, /dev/fd/N,
// /proc/self/fd/N, ...): an output named so is written into as "-" is,
// never replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::batch {

// The descriptor that `name` names when it is one of the names a process
// has for its own open files (/dev/stdin, /dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N).
std::optional<int> descriptor_name(std::string_view name);

// The descriptor that a chain of symbolic links starting at `path` reaches
// through one of those names, if it does.
std::optional<int> linked_descriptor(std::string path);

}  // namespace korvane::batch
