// SmallDisk: a small tmpfs of its own mounted over a directory, so that a
// disk really fills up. Mounting needs root; where it fails, mounted() is
// false and the test skips. The file system goes with the object (lazily,
// whatever still holds it open) unless unmount() took it away before.
#pragma once

#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace korvane {

class SmallDisk {
public:
    // `size` as tmpfs takes it: "64k", "200k".
    SmallDisk(const std::filesystem::path& directory, const std::string& size)
        : directory_(directory),
          mounted_(::mount("tmpfs", directory.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0) {
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(directory_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Unmounts at once, as only a file system that nothing holds open can
    // be: 0, or the errno of the failure (it then stays mounted).
    int unmount() {
        if (!mounted_) return 0;
        if (::umount2(directory_.c_str(), 0) != 0) return errno;
        mounted_ = false;
        return 0;
    }

    static constexpr const char* cannot_mount =
        "cannot mount a small tmpfs here (needs root): disk-full not tested";

private:
    std::filesystem::path directory_;
    bool mounted_;
};

}  // namespace korvane
