// An output file in the making: written under a temporary name beside its
// final name (".NAME.XXXXXX", created exclusively with mode 0666 less the
// umask) and renamed over the final name only when complete, so that a
// failed or interrupted conversion never leaves a half-written file under
// the final name, and an existing file there stays as it was until then.
//
// The temporary names in use are kept in a TempRegistry, so that a
// terminating signal can remove them before the program dies.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <variant>

#include "app/batch/plan.h"

namespace korvane::batch {

class TempRegistry {
public:
    // Creates `path` exclusively (mode 0666 less the umask) and registers
    // it, as one step with respect to remove_all_and_hold(). Returns the
    // descriptor, or -1 with errno set.
    int create(const std::string& path);
    void remove(const std::string& path);
    // Rename `temp` over `final_path` and forget it, as one step with
    // respect to remove_all_and_hold(). Returns 0 or the errno.
    int commit(const std::string& temp, const std::string& final_path);
    // For the signal path: unlinks every registered file and keeps the
    // lock, so that no file is registered or renamed afterwards.
    void remove_all_and_hold();

private:
    // Creations and renames hold the gate shared, so that workers do them
    // side by side; the signal path holds it alone, and waits for those
    // under way.
    std::shared_mutex gate_;
    std::mutex paths_mutex_;
    std::set<std::string> paths_;
};

class PendingOutput {
public:
    // Returns the pending output, or the errno of the failed creation.
    // `registry` may be null. `keep`: the ownership of the file the output
    // replaces, which the output takes on (the owner and group where the
    // program may give them; without them no set-id bit).
    static std::variant<PendingOutput, int> create(const std::string& final_path,
                                                   TempRegistry* registry,
                                                   const std::optional<Ownership>& keep = {});

    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&&) = delete;
    PendingOutput(const PendingOutput&) = delete;
    ~PendingOutput();  // abandons an output not committed

    // The descriptor, for whoever writes and closes it; taken once.
    int take_fd();
    const std::string& temp_path() const { return temp_; }

    // Renames over the final name. Returns 0 or the errno; on failure the
    // temporary file is removed.
    int commit();
    // Removes the temporary file.
    void abandon();

private:
    PendingOutput(std::string temp, std::string final_path, int fd, TempRegistry* registry);

    std::string temp_;
    std::string final_;
    int fd_;
    TempRegistry* registry_;
    bool settled_ = false;
};

}  // namespace korvane::batch
