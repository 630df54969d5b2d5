// An output file in the making, which appears under its final name only
// when complete, so that a failed or interrupted conversion never leaves a
// half-written file there, and a file already there stays as it was until
// then.
//
// A new output is written into a file of no name in the output's directory
// (O_TMPFILE), which is linked under the final name at the end: nothing is
// left behind whatever ends the program, and the directory is written to
// once, by the link, which never replaces anything. An output that replaces a file, or one on a
// file system without such files, is written under a temporary name beside the final one
// (".NAME.XXXXXX", created exclusively) and renamed over it; only a kill
// that cannot be caught leaves that one behind.
//
// Files get mode 0666 less the umask, or take on the ownership of the file
// they replace.
//
// The temporary names in use are kept in a TempRegistry, so that a
// terminating signal can remove them before the program dies.
#pragma once

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <variant>

#include "batch/plan.h"

namespace korvane::batch {

// The name /proc gives the open descriptor `fd`, through which its file can
// be opened again or linked under a name; empty where there is no /proc.
std::string descriptor_path(int fd);

class TempRegistry {
public:
    // Held (shared) over every creation of a temporary name and every step
    // that gives an output its final name, so that the signal path, which
    // holds it alone, finds every temporary name registered and no output
    // half-named.
    std::shared_lock<std::shared_mutex> hold() { return std::shared_lock(gate_); }
    void add(const std::string& path);
    void remove(const std::string& path);
    // For the signal path: unlinks every registered file and keeps the
    // gate, so that no file is named or registered afterwards.
    void remove_all_and_hold();

private:
    std::shared_mutex gate_;
    std::mutex paths_mutex_;
    std::set<std::string> paths_;
};

// The directory that one worker has open for its outputs: kept from one
// output to the next as long as they go to the same directory.
class OutputDirectory {
public:
    OutputDirectory() = default;
    ~OutputDirectory();
    OutputDirectory(const OutputDirectory&) = delete;
    OutputDirectory& operator=(const OutputDirectory&) = delete;

    // The descriptor of `path` ("" is the current directory), or -1 with
    // errno set.
    int open(const std::string& path);

private:
    std::string path_;
    int fd_ = -1;
};

class PendingOutput {
public:
    // Returns the pending output, or the errno of the failed creation.
    // `registry` and `directory` may be null. `replacing`: something is
    // there under the final name (a file, a link). `keep`: the ownership of
    // the file the output replaces, which the output takes on (the owner
    // and group where the program may give them; without them no set-id
    // bit).
    static std::variant<PendingOutput, int> create(const std::string& final_path,
                                                   TempRegistry* registry, bool replacing = false,
                                                   const std::optional<Ownership>& keep = {},
                                                   OutputDirectory* directory = nullptr);

    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&&) = delete;
    PendingOutput(const PendingOutput&) = delete;
    ~PendingOutput();  // abandons an output not committed

    // The descriptor to write; it stays the pending output's own.
    int fd() const { return fd_; }
    // The temporary name (a path beside the final one); empty for a file
    // of no name.
    std::string temp_path() const;

    // Has the output take the modification and access times, the mode and
    // (where the program may) the owner and group of `input` when it is
    // committed, as cp -p gives them.
    void preserve(const struct stat& input) { preserved_ = input; }
    // Gives the output its final name. Returns 0 or the errno; on failure
    // the output is removed. A new output whose name has been taken since
    // it was created fails with EEXIST and leaves what took it alone.
    int commit();
    // Removes the output.
    void abandon();

private:
    PendingOutput(int directory_fd, std::string temp, std::string final_path, int fd,
                  TempRegistry* registry, bool owns_directory);

    int link_unnamed();
    int rename_over();

    int directory_fd_;
    std::string temp_;   // relative to the directory; empty: no name yet
    std::string final_;  // the full path, as given
    std::string base_;   // the final name within the directory
    int fd_;
    TempRegistry* registry_;
    std::optional<struct stat> preserved_;
    // The ownership of the replaced file, taken on at creation (so the
    // data is never more open than the file it replaces) and again at
    // commit: writing by a user without the right to set ids clears a
    // set-id bit.
    std::optional<Ownership> kept_;
    bool owns_directory_;
    bool settled_ = false;
};

}  // namespace korvane::batch
