// The file slots over the real host disk, in a fresh temporary directory
// for every input. The input first fills the directory from a pool of
// awkward names (case variants, long names and their aliases, dot files)
// as regular files, hard links, symbolic links (to files, to nothing, to a
// directory), directories and pipes; then it plays a sequence of opens for
// input and output, lines written and closes on three slots.
//
// Checked after every step against a simple model of the directory (each
// entry's type, inode, bytes or link target):
// - an open for input, and any refused open, leaves the directory as it was;
// - an open for output adds one empty regular file and changes nothing
//   else: the new file under the name typed, or a hidden one beside the
//   file that the output is to replace; a name that matches several files
//   without regard to case, none exactly, is refused;
// - a line written changes at most the output's own file;
// - a close of an output changes only the entry the name stands for (a
//   name equal to it without regard to case, or a long name behind an
//   alias; the exact name when it exists), never a directory, a pipe or a
//   file that an open slot holds, and takes the hidden file away; the same
//   name then reads back what was written;
// - at the end the slots still open are closed as a program that ends
//   early closes them: the files that outputs were to replace stay as
//   they were, hidden files go, new files keep what was written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/cp437.h"
#include "platform/fake/fake_printer.h"
#include "platform/host/host_disk.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"

using namespace korvane;

namespace {

// Host names the directory is made of.
constexpr std::array<std::string_view, 20> host_pool = {
    "Dup.txt",      "DUP.TXT",           "dup.TXT",         "x.txt",
    "X.TXT",        "my long name.txt",  "MYLONG~1.TXT",    "My Long Name.TXT",
    "mylong~2.txt", ".hidden",           ".DUP.TXT",        "a b.txt",
    "A B.TXT",      "caf\xC3\xA9.txt",   "CAF\xC3\x89.TXT", "noext",
    "NOEXT",        "report.final.text", "REPORT~1.TEX",    "sub",
};

// Names as a user types them at a question.
constexpr std::array<std::string_view, 24> typed_pool = {
    "Dup.txt", "DUP.TXT",      "dup.TXT",      "dup.txt",      "x.txt",        "X.TXT",
    "x.TXT",   "MYLONG~1.TXT", "mylong~1.txt", "MYLONG~2.TXT", "MYLONG~3.TXT", "mylong~4.txt",
    ".HIDDEN", ".DUP.TXT",     "A B.TXT",      "CAF\x82.TXT",  "caf\x90.txt",  "NOEXT",
    "noext",   "REPORT~1.TEX", "report~2.tex", "SUB",          "NEW.TXT",      "New.Txt",
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

enum class Kind : std::uint8_t { regular, link, directory, other };

struct State {
    Kind kind = Kind::other;
    ino_t inode = 0;
    ino_t target = 0;   // of a link: the inode it leads to, 0 if none
    std::string bytes;  // a file's bytes, a link's target
    // A link that leads to a replaced file is the same link.
    friend bool operator==(const State& a, const State& b) {
        return a.kind == b.kind && a.inode == b.inode && a.bytes == b.bytes;
    }
};
using Snapshot = std::map<std::string, State>;

std::string read_all(int fd) {
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
}

Snapshot snapshot(int dir_fd) {
    Snapshot s;
    const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const dir = ::fdopendir(fd);
    fuzz::check(dir != nullptr, "the directory cannot be read");
    while (const dirent* d = ::readdir(dir)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        fuzz::check(::fstatat(dir_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0, "lstat failed");
        State state;
        state.inode = st.st_ino;
        if (S_ISREG(st.st_mode)) {
            state.kind = Kind::regular;
            const int file = ::openat(dir_fd, d->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            fuzz::check(file >= 0, "a file of the directory cannot be read");
            state.bytes = read_all(file);
            ::close(file);
        } else if (S_ISLNK(st.st_mode)) {
            state.kind = Kind::link;
            char target[4096];
            const ssize_t n = ::readlinkat(dir_fd, d->d_name, target, sizeof target);
            state.bytes.assign(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            struct stat to {};
            if (::fstatat(dir_fd, d->d_name, &to, 0) == 0) state.target = to.st_ino;
        } else {
            state.kind = S_ISDIR(st.st_mode) ? Kind::directory : Kind::other;
        }
        s.emplace(name, state);
    }
    ::closedir(dir);
    return s;
}

std::string describe(const Snapshot& s) {
    std::string out;
    for (const auto& [name, state] : s) {
        out += "  " + name + " kind " + std::to_string(static_cast<int>(state.kind)) + " inode " +
               std::to_string(state.inode) + ": " + fuzz::codes(state.bytes, 40) + "\n";
    }
    return out;
}

void fail_with(std::string_view what, const Snapshot& before, const Snapshot& after,
               std::string_view step) {
    fuzz::fail(what,
               std::string(step) + "\nbefore:\n" + describe(before) + "after:\n" + describe(after));
}

// The names whose entries differ between two snapshots.
std::vector<std::string> changed(const Snapshot& before, const Snapshot& after) {
    std::set<std::string> names;
    for (const auto& [name, state] : before) {
        const auto it = after.find(name);
        if (it == after.end() || !(it->second == state)) names.insert(name);
    }
    for (const auto& [name, state] : after) {
        if (!before.contains(name)) names.insert(name);
    }
    return {names.begin(), names.end()};
}

char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// A plain ASCII 8.3 name: one that stands as it is, with no alias.
bool plain_short(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string_view::npos && ext.empty()) return false;
    for (const std::string_view part : {base, ext}) {
        for (const char c : part) {
            const auto b = static_cast<unsigned char>(c);
            if (b <= 32 || b >= 127 ||
                std::string_view("\"*+,/:;<=>?[\\]|.").find(c) != std::string_view::npos) {
                return false;
            }
        }
    }
    return true;
}

// The host name a typed name is written under: its bytes from 128 up as
// the UTF-8 of their code page 437 characters.
std::string typed_host(std::string_view typed) {
    std::string out;
    for (const char c : typed) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 128) {
            out += c;
            continue;
        }
        const char32_t u = cp437_to_unicode(b);
        if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        }
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

// The inodes of the regular files this process holds open.
std::set<ino_t> open_inodes() {
    std::set<ino_t> inodes;
    DIR* const dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return inodes;
    while (const dirent* d = ::readdir(dir)) {
        struct stat st {};
        if (d->d_name[0] != '.' && ::fstat(std::atoi(d->d_name), &st) == 0 && S_ISREG(st.st_mode)) {
            inodes.insert(st.st_ino);
        }
    }
    ::closedir(dir);
    return inodes;
}

struct OpenSlot {
    SlotMode mode = SlotMode::shut;
    std::string typed;
    std::string host;     // the entry the output is written to
    bool hidden = false;  // that is a hidden file, to replace another at close
    std::string written;  // the text written so far
    ino_t inode = 0;      // of the file the slot holds
    // When the output was opened: the directory, and the files the other
    // slots held.
    Snapshot at_open;
    std::set<ino_t> held;
};

void remove_tree(int parent_fd, const char* name) {
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        DIR* const dir = ::fdopendir(fd);
        std::vector<std::string> names;
        while (const dirent* d = ::readdir(dir)) {
            if (std::string_view(d->d_name) != "." && std::string_view(d->d_name) != "..") {
                names.emplace_back(d->d_name);
            }
        }
        for (const std::string& n : names) {
            if (::unlinkat(::dirfd(dir), n.c_str(), 0) != 0) remove_tree(::dirfd(dir), n.c_str());
        }
        ::closedir(dir);
    }
    ::unlinkat(parent_fd, name, AT_REMOVEDIR);
}

void build_directory(Input& in, int dir_fd) {
    const int count = 1 + in.next() % 10;
    std::vector<std::string> made;
    for (int i = 0; i < count; ++i) {
        const std::string name(host_pool[in.next() % host_pool.size()]);
        const std::uint8_t kind = in.next() % 8;
        const std::string earlier = made.empty() ? "nowhere" : made[in.next() % made.size()];
        bool ok = false;
        switch (kind) {
        case 0:
        case 1:
        case 2: {
            const int fd = ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) {
                const std::string content = "file " + name;
                ok = ::write(fd, content.data(), content.size()) ==
                     static_cast<ssize_t>(content.size());
                ::close(fd);
            }
            break;
        }
        case 3: ok = ::linkat(dir_fd, earlier.c_str(), dir_fd, name.c_str(), 0) == 0; break;
        case 4: ok = ::symlinkat(earlier.c_str(), dir_fd, name.c_str()) == 0; break;
        case 5: ok = ::symlinkat("nowhere", dir_fd, name.c_str()) == 0; break;
        case 6: ok = ::mkdirat(dir_fd, name.c_str(), 0755) == 0; break;
        default: ok = ::mkfifoat(dir_fd, name.c_str(), 0644) == 0; break;
        }
        if (ok) made.push_back(name);
    }
}

// The entry of exactly the typed name is a file or a link.
bool exact_entry(const Snapshot& before, const std::string& typed) {
    const auto it = before.find(typed_host(typed));
    return it != before.end() &&
           (it->second.kind == Kind::regular || it->second.kind == Kind::link);
}

// Files and links whose names equal the typed one without regard to case.
int case_variants(const Snapshot& before, const std::string& typed) {
    int count = 0;
    for (const auto& [name, state] : before) {
        if (name[0] != '.' && (state.kind == Kind::regular || state.kind == Kind::link) &&
            same_ignoring_case(name, typed_host(typed))) {
            ++count;
        }
    }
    return count;
}

// Some file or link that the typed name may stand for is there: one of its
// case variants, or a long name that an alias may stand for.
bool replaces_something(const Snapshot& before, const std::string& typed) {
    if (case_variants(before, typed) > 0) return true;
    for (const auto& [name, state] : before) {
        if (name[0] != '.' && (state.kind == Kind::regular || state.kind == Kind::link) &&
            !plain_short(name)) {
            return true;  // the model does not make aliases: a file may be behind one
        }
    }
    return false;
}

std::set<ino_t> held_by(const std::array<OpenSlot, 4>& open) {
    std::set<ino_t> held;
    for (const OpenSlot& o : open) {
        if (o.mode != SlotMode::shut && o.inode != 0) held.insert(o.inode);
    }
    return held;
}

// The entry `host` that a closed output has replaced is one its name may
// stand for, and was no directory, pipe or file that a slot held, when the
// output was opened (`before`, `held`).
void check_replaced(const Snapshot& before, const Snapshot& after, const std::string& host,
                    const std::string& typed, const std::set<ino_t>& held, std::string_view step) {
    const auto old = before.find(host);
    if (old == before.end()) {
        if (host != typed_host(typed)) {
            fail_with("an output under another name than the one typed", before, after, step);
        }
        return;
    }
    const bool exact = exact_entry(before, typed);
    if (exact ? host != typed_host(typed)
              : !same_ignoring_case(host, typed_host(typed)) && plain_short(host)) {
        fail_with("an output replaced a file its name does not stand for", before, after, step);
    }
    if (old->second.kind == Kind::directory || old->second.kind == Kind::other) {
        fail_with("an output replaced a directory or a pipe", before, after, step);
    }
    if (held.contains(old->second.inode) || held.contains(old->second.target)) {
        fail_with("an output replaced a file that a slot holds", before, after, step);
    }
}

void play(Input& in, const std::string& path, int dir_fd) {
    HostDisk disk(path);
    FakePrinterPort printers;
    FileSlots slots(disk, printers, nullptr);
    std::array<OpenSlot, 4> open{};  // slots 1-3
    int lines = 0;
    while (!in.empty()) {
        const std::uint8_t op = in.next();
        const int slot = 1 + op % 3;
        const std::string typed(typed_pool[in.next() % typed_pool.size()]);
        OpenSlot& s = open[static_cast<std::size_t>(slot)];
        const Snapshot before = snapshot(dir_fd);
        std::string step;
        switch ((op / 3) % 4) {
        case 0: {  // open for input
            step = "open for input, slot " + std::to_string(slot) + ", " + typed;
            const std::set<ino_t> held_before = open_inodes();
            bool refused = false;
            try {
                slots.open_input(slot, typed);
            } catch (const Error&) {
                refused = true;
            }
            const Snapshot after = snapshot(dir_fd);
            if (after != before)
                fail_with("an open for input changed the directory", before, after, step);
            if (refused) break;
            s = OpenSlot{SlotMode::input, typed, {}, false, {}, 0, {}, {}};
            for (const ino_t inode : open_inodes()) {
                if (!held_before.contains(inode)) s.inode = inode;
            }
            break;
        }
        case 1: {  // open for output
            step = "open for output, slot " + std::to_string(slot) + ", " + typed;
            const std::set<ino_t> held = held_by(open);
            bool refused = false;
            try {
                slots.open_output(slot, typed);
            } catch (const Error&) {
                refused = true;
            }
            const Snapshot after = snapshot(dir_fd);
            const std::vector<std::string> names = changed(before, after);
            if (refused) {
                if (!names.empty())
                    fail_with("a refused open changed the directory", before, after, step);
                break;
            }
            if (names.size() != 1)
                fail_with("an open for output changed other entries", before, after, step);
            const std::string& host = names.front();
            const auto now = after.find(host);
            if (before.contains(host) || now == after.end() || now->second.kind != Kind::regular) {
                fail_with("an open for output made no new regular file", before, after, step);
            }
            if (!now->second.bytes.empty()) {
                fail_with("an output does not start empty", before, after, step);
            }
            const bool hidden = host.starts_with(".korvane-");
            if (!hidden && host != typed_host(typed)) {
                fail_with("a new output under another name than the one typed", before, after,
                          step);
            }
            if (hidden && !replaces_something(before, typed)) {
                fail_with("a hidden output where no file is to be replaced", before, after, step);
            }
            if (!hidden && (exact_entry(before, typed) || case_variants(before, typed) > 0)) {
                fail_with("an output over a file, not beside it", before, after, step);
            }
            if (!exact_entry(before, typed) && case_variants(before, typed) > 1) {
                fail_with("an output name of several case variants, none exact, was taken", before,
                          after, step);
            }
            s = OpenSlot{SlotMode::output, typed, host, hidden, {}, now->second.inode, {}, held};
            s.at_open = before;
            break;
        }
        case 2: {  // a line written
            if (s.mode != SlotMode::output) break;
            const std::string line = "line " + std::to_string(++lines);
            step = "line written, slot " + std::to_string(slot);
            slots.write_line(slot, line);
            s.written += line + "\r\n";
            const Snapshot after = snapshot(dir_fd);
            for (const std::string& name : changed(before, after)) {
                if (name != s.host) fail_with("a write changed another entry", before, after, step);
            }
            break;
        }
        default: {  // close, and an output read back under its name
            if (s.mode == SlotMode::shut) break;
            step = "close, slot " + std::to_string(slot);
            const OpenSlot closing = std::exchange(s, OpenSlot{});
            slots.close(slot);
            const Snapshot after = snapshot(dir_fd);
            const std::vector<std::string> names = changed(before, after);
            std::string host = closing.host;
            if (closing.hidden) {
                // The hidden file has gone, into the place of the one file
                // the name stands for.
                if (after.contains(closing.host) || names.size() != 2) {
                    fail_with("a close did not take the place of one file", before, after, step);
                }
                host = names[0] == closing.host ? names[1] : names[0];
                check_replaced(closing.at_open, after, host, closing.typed, closing.held, step);
            } else {
                for (const std::string& name : names) {
                    if (name != closing.host) {
                        fail_with("a close changed another entry", before, after, step);
                    }
                }
            }
            if (closing.mode != SlotMode::output) break;
            const auto file = after.find(host);
            fuzz::check(file != after.end() && file->second.kind == Kind::regular,
                        "a closed output is gone");
            fuzz::check_bytes(file->second.bytes, fuzz::closed_output(closing.written),
                              "the closed output");
            const int spare = slot % 3 + 1;
            if (open[static_cast<std::size_t>(spare)].mode != SlotMode::shut) break;
            try {
                slots.open_input(spare, closing.typed);
            } catch (const Error&) {
                fail_with("a name just written does not open", before, after, step);
            }
            std::string text;
            while (!slots.end_test(spare)) text += slots.line_read(spare) + "\r\n";
            slots.close(spare);
            fuzz::check_bytes(text, closing.written, "the output read back under its name");
            break;
        }
        }
    }

    // The program ends before its conversion has.
    const Snapshot before = snapshot(dir_fd);
    try {
        slots.close_all_unfinished();
    } catch (const Error&) {
        fuzz::fail("the last close failed", describe(before));
    }
    const Snapshot after = snapshot(dir_fd);
    std::set<std::string> hidden;
    std::map<std::string, std::string> kept;  // new outputs and their text
    for (const OpenSlot& o : open) {
        if (o.mode != SlotMode::output) continue;
        if (o.hidden) {
            hidden.insert(o.host);
        } else {
            kept[o.host] = o.written;
        }
    }
    for (const std::string& name : changed(before, after)) {
        if (hidden.contains(name) && !after.contains(name)) continue;
        if (!kept.contains(name)) {
            fail_with("an unfinished end changed another entry", before, after, "the end");
        }
    }
    for (const std::string& name : hidden) {
        if (after.contains(name)) fail_with("a hidden output was left", before, after, "the end");
    }
    for (const auto& [name, text] : kept) {
        const auto file = after.find(name);
        fuzz::check(file != after.end(), "a new output is gone at the end");
        fuzz::check_bytes(file->second.bytes, fuzz::closed_output(text), "a new output at the end");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh directory for each input (left behind when a check fails).
    const char* const tmp = std::getenv("TMPDIR");
    std::string path =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/korvane-host-disk-fuzz-XXXXXX";
    fuzz::check(::mkdtemp(path.data()) != nullptr, "mkdtemp failed");
    const int dir_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Input in(data, size);
    build_directory(in, dir_fd);
    play(in, path, dir_fd);
    ::close(dir_fd);
    remove_tree(AT_FDCWD, path.c_str());
    return 0;
}
