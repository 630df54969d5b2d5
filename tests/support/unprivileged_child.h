// in_unprivileged_child: runs a check in a forked child that holds no
// privilege over files, for what root cannot show (a directory's
// permissions bind everyone but root). As root the child takes the user
// and group 65534 first; as anyone else it stays who it is. The check
// tells what it saw as text, which the parent compares; nothing when the
// child could not drop root's privileges (the test then skips).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace korvane {

inline constexpr const char* cannot_drop_privileges =
    "cannot run as an ordinary user here: permissions not tested";

inline std::optional<std::string> in_unprivileged_child(const std::function<std::string()>& check) {
    constexpr int not_dropped = 3;
    int report[2];
    if (::pipe(report) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(report[0]);
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)) {
            ::_exit(not_dropped);
        }
        std::string seen;
        try {
            seen = check();
        } catch (const std::exception& e) {
            seen = std::string("exception: ") + e.what();
        }
        for (std::size_t at = 0; at < seen.size();) {
            const ssize_t n = ::write(report[1], seen.data() + at, seen.size() - at);
            if (n <= 0) ::_exit(1);
            at += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == not_dropped) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) seen += "\n(the child failed)";
    return seen;
}

}  // namespace korvane
