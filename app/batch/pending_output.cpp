#include "app/batch/pending_output.h"

#include <fcntl.h>
#include <sys/stat.h>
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

int create_exclusive(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// As far as the host lets it: a file system without owners or modes keeps
// its own, as it does for every file.
void take_on(int fd, const Ownership& keep) {
    mode_t mode = keep.mode;
    if (::fchown(fd, keep.owner, keep.group) != 0) {
        // A set-id bit must not pass to a file of another owner or group.
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_uid != keep.owner || st.st_gid != keep.group) {
            mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        }
    }
    (void)::fchmod(fd, mode);
}

}  // namespace

int TempRegistry::create(const std::string& path) {
    std::shared_lock gate(gate_);
    const int fd = create_exclusive(path);
    if (fd < 0) return fd;
    std::lock_guard lock(paths_mutex_);
    paths_.insert(path);
    return fd;
}

void TempRegistry::remove(const std::string& path) {
    std::lock_guard lock(paths_mutex_);
    paths_.erase(path);
}

int TempRegistry::commit(const std::string& temp, const std::string& final_path) {
    std::shared_lock gate(gate_);
    if (std::rename(temp.c_str(), final_path.c_str()) != 0) return errno;
    std::lock_guard lock(paths_mutex_);
    paths_.erase(temp);
    return 0;
}

void TempRegistry::remove_all_and_hold() {
    gate_.lock();
    std::lock_guard lock(paths_mutex_);
    for (const auto& path : paths_) ::unlink(path.c_str());
    paths_.clear();
}

std::variant<PendingOutput, int> PendingOutput::create(const std::string& final_path,
                                                       TempRegistry* registry,
                                                       const std::optional<Ownership>& keep) {
    const auto slash = final_path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    const std::size_t room = longest_entry - 2 - random_length;
    if (base.size() > room) base.resize(room);

    for (int attempt = 0; attempt < attempts; ++attempt) {
        std::string temp = directory + "." + base + "." + random_characters();
        const int fd = registry != nullptr ? registry->create(temp) : create_exclusive(temp);
        if (fd >= 0) {
            if (keep) take_on(fd, *keep);
            return PendingOutput(std::move(temp), final_path, fd, registry);
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

PendingOutput::PendingOutput(std::string temp, std::string final_path, int fd,
                             TempRegistry* registry)
    : temp_(std::move(temp)), final_(std::move(final_path)), fd_(fd), registry_(registry) {}

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : temp_(std::move(other.temp_)),
      final_(std::move(other.final_)),
      fd_(other.fd_),
      registry_(other.registry_),
      settled_(other.settled_) {
    other.fd_ = -1;
    other.settled_ = true;
}

PendingOutput::~PendingOutput() {
    abandon();
}

int PendingOutput::take_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

int PendingOutput::commit() {
    if (settled_) return 0;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    const int error = registry_ != nullptr ? registry_->commit(temp_, final_)
                      : std::rename(temp_.c_str(), final_.c_str()) == 0 ? 0
                                                                        : errno;
    if (error != 0) {
        abandon();
        return error;
    }
    settled_ = true;
    return 0;
}

void PendingOutput::abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (settled_) return;
    settled_ = true;
    ::unlink(temp_.c_str());
    if (registry_ != nullptr) registry_->remove(temp_);
}

}  // namespace korvane::batch
