#include "batch/stream_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "batch/pending_output.h"

namespace korvane::batch {
namespace {

// What is at the name now, as `st` shows it; a stream only when it is the
// one the survey found.
StreamOpening judge(const struct stat& st, const Survey& survey) {
    StreamOpening opening;
    if (S_ISLNK(st.st_mode)) {
        // A link where the survey found none: replaced, not followed.
        opening.kind = OutputKind::regular;
    } else if (S_ISREG(st.st_mode)) {
        opening.kind = OutputKind::regular;
        opening.replaced = identity_of(st);
        opening.ownership = Ownership{st.st_mode & 07777u, st.st_uid, st.st_gid};
    } else if (S_ISDIR(st.st_mode)) {
        opening.error = EISDIR;
    } else if (identity_of(st) != survey.stream) {
        opening.refusal = stream_changed;
    }
    return opening;
}

bool in_place(const StreamOpening& opening) {
    return opening.kind == OutputKind::stream && opening.error == 0 && opening.refusal.empty();
}

constexpr int write_flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;

}  // namespace

StreamOpening open_stream(const std::string& path, const Survey& survey) {
    const int follow = survey.stream_through_link ? 0 : O_NOFOLLOW;
    // A descriptor that only names the file: opening it so runs no
    // device's open, waits for no pipe's reader and needs no permission.
    const int named = ::open(path.c_str(), O_PATH | O_CLOEXEC | follow);
    if (named < 0) {
        StreamOpening opening;
        if (errno == ENOENT) {
            opening.kind = OutputKind::absent;
        } else {
            opening.error = errno;
        }
        return opening;
    }
    struct stat st {};
    StreamOpening opening;
    if (::fstat(named, &st) != 0) {
        opening.error = errno;
    } else {
        opening = judge(st, survey);
    }
    if (in_place(opening)) {
        // Opened for writing through the descriptor, the very file looked
        // at; without /proc by its name again, and looked at once more.
        const std::string again = descriptor_path(named);
        opening.fd = again.empty() ? ::open(path.c_str(), write_flags | follow)
                                   : ::open(again.c_str(), write_flags);
        struct stat opened {};
        if (opening.fd < 0) {
            opening.error = errno;
        } else if (again.empty() &&
                   (::fstat(opening.fd, &opened) != 0 || identity_of(opened) != identity_of(st))) {
            // Something else has taken the name since it was looked at.
            ::close(opening.fd);
            opening = judge(opened, survey);
        }
    }
    ::close(named);
    return opening;
}

}  // namespace korvane::batch
