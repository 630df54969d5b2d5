#include "batch/pending_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace korvane::batch {
namespace {

// ".NAME." and six random characters must fit in one directory entry.
constexpr std::size_t longest_entry = 255;
constexpr std::size_t random_length = 6;
constexpr int attempts = 100;

std::string random_characters() {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text(random_length, ' ');
    for (char& c : text) c = alphabet[pick(generator)];
    return text;
}

std::string temporary_name(std::string base) {
    const std::size_t room = longest_entry - 2 - random_length;
    if (base.size() > room) base.resize(room);
    return "." + base + "." + random_characters();
}

bool proc_names_descriptors() {
    static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
    return usable;
}

int open_directory(const std::string& path) {
    return ::open(path.empty() ? "." : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// As far as the host lets it: a file system without owners or modes keeps
// its own, as it does for every file.
void take_on(int fd, const Ownership& keep) {
    mode_t mode = keep.mode;
    if (::fchown(fd, keep.owner, keep.group) != 0) {
        // The group at least, where the user belongs to it (whether it was
        // taken, the fstat below tells).
        if (::fchown(fd, static_cast<uid_t>(-1), keep.group) != 0) {
        }
        // A set-id bit must not pass to a file of another owner or group.
        struct stat st {};
        const bool got = ::fstat(fd, &st) == 0;
        if (!got || st.st_uid != keep.owner) mode &= ~static_cast<mode_t>(S_ISUID);
        if (!got || st.st_gid != keep.group) mode &= ~static_cast<mode_t>(S_ISGID);
    }
    (void)::fchmod(fd, mode);
}

}  // namespace

std::string descriptor_path(int fd) {
    if (!proc_names_descriptors()) return {};
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

void TempRegistry::add(const std::string& path) {
    std::lock_guard lock(paths_mutex_);
    paths_.insert(path);
}

void TempRegistry::remove(const std::string& path) {
    std::lock_guard lock(paths_mutex_);
    paths_.erase(path);
}

void TempRegistry::remove_all_and_hold() {
    gate_.lock();
    std::lock_guard lock(paths_mutex_);
    for (const auto& path : paths_) ::unlink(path.c_str());
    paths_.clear();
}

OutputDirectory::~OutputDirectory() {
    if (fd_ >= 0) ::close(fd_);
}

int OutputDirectory::open(const std::string& path) {
    if (fd_ >= 0 && path == path_) return fd_;
    if (fd_ >= 0) ::close(fd_);
    fd_ = open_directory(path);
    path_ = fd_ >= 0 ? path : std::string();
    return fd_;
}

std::variant<PendingOutput, int> PendingOutput::create(const std::string& final_path,
                                                       TempRegistry* registry, bool replacing,
                                                       const std::optional<Ownership>& keep,
                                                       OutputDirectory* directory) {
    const auto slash = final_path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    const int directory_fd =
        directory != nullptr ? directory->open(folder) : open_directory(folder);
    if (directory_fd < 0) return errno;
    const bool owns_directory = directory == nullptr;
    auto give_up = [&](int error) {
        if (owns_directory) ::close(directory_fd);
        return error;
    };

    // A file of no name is given one through its entry in /proc; without
    // /proc there is no way to, and outputs take temporary names instead.
    if (!replacing && proc_names_descriptors()) {
        const int fd = ::openat(directory_fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            return PendingOutput(directory_fd, {}, final_path, fd, registry, owns_directory);
        }
        // A file system (or a kernel) without files of no name.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return give_up(errno);
    }
    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string temp = temporary_name(base);
        int fd = -1;
        if (registry != nullptr) {
            const auto held = registry->hold();
            fd =
                ::openat(directory_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) registry->add(folder + temp);
        } else {
            fd =
                ::openat(directory_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }
        if (fd >= 0) {
            if (keep) take_on(fd, *keep);
            PendingOutput output(directory_fd, std::move(temp), final_path, fd, registry,
                                 owns_directory);
            output.kept_ = keep;
            return output;
        }
        if (errno != EEXIST) return give_up(errno);
    }
    return give_up(EEXIST);
}

PendingOutput::PendingOutput(int directory_fd, std::string temp, std::string final_path, int fd,
                             TempRegistry* registry, bool owns_directory)
    : directory_fd_(directory_fd),
      temp_(std::move(temp)),
      final_(std::move(final_path)),
      fd_(fd),
      registry_(registry),
      owns_directory_(owns_directory) {
    const auto slash = final_.rfind('/');
    base_ = slash == std::string::npos ? final_ : final_.substr(slash + 1);
}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : directory_fd_(other.directory_fd_),
      temp_(std::move(other.temp_)),
      final_(std::move(other.final_)),
      base_(std::move(other.base_)),
      fd_(other.fd_),
      registry_(other.registry_),
      preserved_(other.preserved_),
      kept_(other.kept_),
      owns_directory_(other.owns_directory_),
      settled_(other.settled_) {
    other.fd_ = -1;
    other.owns_directory_ = false;
    other.settled_ = true;
}

PendingOutput::~PendingOutput() {
    abandon();
}

std::string PendingOutput::temp_path() const {
    if (temp_.empty()) return {};
    const auto slash = final_.rfind('/');
    return (slash == std::string::npos ? std::string() : final_.substr(0, slash + 1)) + temp_;
}

int PendingOutput::commit() {
    if (settled_) return 0;
    if (kept_ && !preserved_ && fd_ >= 0) take_on(fd_, *kept_);
    if (preserved_ && fd_ >= 0) {
        take_on(fd_,
                Ownership{preserved_->st_mode & 07777u, preserved_->st_uid, preserved_->st_gid});
        const timespec times[2] = {preserved_->st_atim, preserved_->st_mtim};
        (void)::futimens(fd_, times);
    }
    std::optional<std::shared_lock<std::shared_mutex>> held;
    if (registry_ != nullptr) held.emplace(registry_->hold());
    const int error = temp_.empty() ? link_unnamed() : rename_over();
    held.reset();
    if (error != 0) {
        abandon();
        return error;
    }
    settled_ = true;
    if (owns_directory_) ::close(directory_fd_);
    owns_directory_ = false;
    return 0;
}

int PendingOutput::link_unnamed() {
    const std::string unnamed = descriptor_path(fd_);
    if (::linkat(AT_FDCWD, unnamed.c_str(), directory_fd_, base_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            const int error = errno;
            ::unlinkat(directory_fd_, base_.c_str(), 0);
            return error;
        }
        return 0;
    }
    return errno;
}

int PendingOutput::rename_over() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return errno;
    if (::renameat(directory_fd_, temp_.c_str(), directory_fd_, base_.c_str()) != 0) return errno;
    if (registry_ != nullptr) registry_->remove(temp_path());
    temp_.clear();
    return 0;
}

void PendingOutput::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!settled_) {
        settled_ = true;
        if (!temp_.empty()) {
            ::unlinkat(directory_fd_, temp_.c_str(), 0);
            if (registry_ != nullptr) registry_->remove(temp_path());
        }
    }
    if (owns_directory_) ::close(directory_fd_);
    owns_directory_ = false;
}

}  // namespace korvane::batch
