#include "batch/descriptor_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <utility>

namespace korvane::batch {
namespace {

std::optional<int> descriptor_number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return {};
    int fd = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return {};
        fd = fd * 10 + (c - '0');
    }
    return fd;
}

}  // namespace

std::optional<int> descriptor_name(std::string_view name) {
    if (name == "/dev/stdin") return 0;
    if (name == "/dev/stdout") return 1;
    if (name == "/dev/stderr") return 2;
    static const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (std::string_view folder :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/"),
          std::string_view("/proc/thread-self/fd/"), std::string_view(own)}) {
        if (name.starts_with(folder)) return descriptor_number(name.substr(folder.size()));
    }
    return {};
}

std::optional<int> linked_descriptor(std::string path) {
    constexpr int most_links = 40;  // as the kernel follows at most
    for (int hop = 0; hop < most_links; ++hop) {
        if (auto fd = descriptor_name(path)) return fd;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return {};
        std::string next(target, static_cast<std::size_t>(length));
        if (!next.starts_with('/')) {
            const auto slash = path.rfind('/');
            if (slash != std::string::npos) next.insert(0, path, 0, slash + 1);
        }
        path = std::move(next);
    }
    return {};
}

}  // namespace korvane::batch
