// HostDisk: drive C: on the start directory, names matched as the record
// services expect them (8.3 forms, aliases, case ignored), every file
// reached through one directory descriptor.
#include "platform/host/host_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace korvane {
namespace {

constexpr std::uint8_t drive_c = 3;  // 1 = A
constexpr std::string_view short_name_forbidden = "\"*+,/:;<=>?[\\]|";

std::uint8_t fold(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return fold(static_cast<std::uint8_t>(x)) == fold(static_cast<std::uint8_t>(y));
           });
}

std::string_view view(const FcbName& name) {
    return {name.data(), name.size()};
}

// Byte order, with bytes as unsigned values.
bool name_less(const FcbName& a, const FcbName& b) {
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

// A host name in the program's own character set. A character with no
// code page 437 code (or a byte that is no UTF-8) becomes "_" and makes
// the name one that cannot stand as it is.
std::string to_cp437(std::string_view host, bool& exact) {
    std::string out;
    exact = true;
    for (std::size_t i = 0; i < host.size();) {
        // A byte that is no UTF-8 is one "_", whatever follows it.
        const Utf8Step step = decode_utf8(host, i);
        i += step.valid ? step.length : 1;
        if (step.valid && step.character < 0x80) {
            out += static_cast<char>(step.character);
            continue;
        }
        const auto code = step.valid ? unicode_to_cp437(step.character) : std::nullopt;
        if (code && *code >= 128) {
            out += static_cast<char>(*code);
        } else {
            out += '_';
            exact = false;
        }
    }
    return out;
}

bool short_name_char(std::uint8_t c) {
    if (c >= 128) return true;
    if (c <= 32 || c == 127 || c == '.') return false;
    return short_name_forbidden.find(static_cast<char>(c)) == std::string_view::npos;
}

FcbName make_fcb(std::string_view name, std::string_view extension) {
    FcbName fcb;
    fcb.fill(' ');
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 8), fcb.begin());
    std::copy_n(extension.begin(), std::min<std::size_t>(extension.size(), 3), fcb.begin() + 8);
    return fcb;
}

// The 8.3 form of a name that fits: at most one dot, 1-8 characters
// before it, 1-3 after, none of them blanks, dots or the excluded ones.
std::optional<FcbName> short_form(std::string_view name) {
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
    if (dot != std::string_view::npos && extension.empty()) return std::nullopt;
    const auto fits = [](char c) { return short_name_char(static_cast<std::uint8_t>(c)); };
    if (!std::all_of(base.begin(), base.end(), fits) ||
        !std::all_of(extension.begin(), extension.end(), fits)) {
        return std::nullopt;
    }
    return make_fcb(base, extension);
}

// A part of a long name as it goes into an alias.
std::string alias_part(std::string_view part) {
    std::string out;
    for (const char ch : part) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c == ' ' || c == '.') continue;
        out += short_name_char(c) ? static_cast<char>(fold(c)) : '_';
    }
    return out;
}

FcbName fold_name(FcbName name) {
    for (char& c : name) c = static_cast<char>(fold(static_cast<std::uint8_t>(c)));
    return name;
}

// The host name that a typed name makes: the name and the extension
// without their trailing blanks, joined by "."; bytes from 128 up become
// the UTF-8 of their code page 437 characters. Empty when the name can
// be no file of this directory.
std::string typed_host_name(const FcbName& name) {
    const auto part = [&](std::size_t from, std::size_t length) {
        std::string_view bytes(name.data() + from, length);
        bytes = bytes.substr(0, bytes.find_last_not_of(' ') + 1);
        std::string out;
        for (const char ch : bytes) {
            const auto c = static_cast<std::uint8_t>(ch);
            if (c < 128) {
                out += ch;
            } else {
                append_utf8(out, cp437_to_unicode(c));
            }
        }
        return out;
    };
    const std::string base = part(0, 8);
    const std::string extension = part(8, 3);
    std::string host = extension.empty() ? base : base + "." + extension;
    if (base.empty() || host.find('/') != std::string::npos ||
        host.find('\0') != std::string::npos) {
        return {};
    }
    return host;
}

bool is_gone(int error) {
    return error == ENOENT || error == ELOOP || error == ENOTDIR || error == EISDIR;
}

// A directory that takes no new file and no rename: read-only to the
// program (its permissions, an immutable directory) or on a read-only
// file system, as a write-protected disk is.
bool write_protected(int error) {
    return error == EACCES || error == EPERM || error == EROFS;
}

// The fault of a failed call that writes to the directory.
DiskFault directory_write_fault(int error) {
    return DiskFault(write_protected(error) ? DiskFault::write_protect : disk_fault_number(error),
                     error);
}

// Errors after which create has simply not made the file ("directory
// full" as the record services know it), rather than a disk failure.
bool cannot_create(int error) {
    switch (error) {
    case EEXIST:
    case EMFILE:
    case ENFILE:
    case ENAMETOOLONG:
    case ENOSPC:
    case EDQUOT:
    case EISDIR:
    case ELOOP:
    case ENOTDIR:
    case EINVAL:
    case EILSEQ:
    case ETXTBSY: return true;
    default: return false;
    }
}

FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

// What create opened is the file it has just made: a regular file, empty,
// under no other name. Whatever a lookup saw before, this is looked at on
// the descriptor that is then written.
bool newly_made(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_size == 0;
}

}  // namespace

HostDisk::HostDisk(const std::string& directory) {
    directory_fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_fd_ < 0) directory_error_ = errno;
}

HostDisk::~HostDisk() {
    if (directory_fd_ >= 0) settle();
    // Outputs never closed were never finished: the files they were to
    // replace stay.
    for (const auto& [handle, replacement] : replacements_) {
        ::unlinkat(directory_fd_, replacement.hidden_name.c_str(), 0);
    }
    files_.clear();
    recent_ = {};
    if (directory_fd_ >= 0) ::close(directory_fd_);
}

int HostDisk::current_drive() {
    return drive_c - 1;
}

void HostDisk::check_drive(std::uint8_t drive) const {
    if (drive != 0 && drive != drive_c) throw DiskFault(DiskFault::not_ready);
    if (directory_fd_ < 0) throw DiskFault(disk_fault_number(directory_error_));
}

namespace {

enum class EntryKind : std::uint8_t { regular, link, other };

// The names in the directory `directory_fd` and what each is, hidden ones
// (and "." and "..") left out, in byte order of the names.
std::vector<std::pair<std::string, EntryKind>> listed_names(int directory_fd) {
    const int fd = ::openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw DiskFault(disk_fault_number(errno));
    DIR* const dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        throw DiskFault(disk_fault_number(error));
    }
    std::vector<std::pair<std::string, EntryKind>> names;
    for (;;) {
        errno = 0;
        const dirent* const d = ::readdir(dir);
        if (d == nullptr) break;
        if (d->d_name[0] == '.') continue;  // hidden, and "." and ".."
        unsigned char type = d->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(directory_fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISREG(st.st_mode) ? DT_REG : S_ISLNK(st.st_mode) ? DT_LNK : DT_DIR;
        }
        names.emplace_back(d->d_name, type == DT_REG   ? EntryKind::regular
                                      : type == DT_LNK ? EntryKind::link
                                                       : EntryKind::other);
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) throw DiskFault(disk_fault_number(error));
    std::sort(names.begin(), names.end());
    return names;
}

// The alias of a name (in code page 437) that has no 8.3 form of its own:
// the first STEM~N.EXT no entry holds yet, counting on from the last number
// its stem was given; it is then taken.
FcbName numbered_alias(const std::string& name, std::set<FcbName>& taken,
                       std::map<std::string, unsigned>& next_number) {
    const std::size_t dot = name.rfind('.');
    std::string base = alias_part(name.substr(0, dot));
    const std::string extension =
        dot == std::string::npos ? std::string{} : alias_part(name.substr(dot + 1)).substr(0, 3);
    if (base.empty()) base = "_";
    const std::string stem = base.substr(0, 6);
    unsigned& n = next_number.try_emplace(stem, 1).first->second;
    FcbName alias{};
    for (;; ++n) {
        const std::string number = "~" + std::to_string(n);
        alias = make_fcb(stem.substr(0, 8 - number.size()) + number, extension);
        if (taken.insert(alias).second) break;
    }
    ++n;
    return alias;
}

}  // namespace

std::vector<HostDisk::Entry> HostDisk::read_directory() const {
    const auto names = listed_names(directory_fd_);
    // Aliases are numbered in byte order of the host names, and none may
    // take a name that some entry holds as its own 8.3 form.
    std::set<FcbName> taken;
    std::vector<Entry> entries;
    struct LongName {
        const std::string* host;
        std::string name;  // in code page 437
        bool regular;
    };
    std::vector<LongName> long_names;
    for (const auto& [host, kind] : names) {
        bool exact = false;
        std::string name = to_cp437(host, exact);
        const auto form = exact ? short_form(name) : std::nullopt;
        if (form) taken.insert(fold_name(*form));
        if (kind == EntryKind::other) continue;
        if (form) {
            entries.push_back(Entry{host, *form, kind == EntryKind::regular});
        } else {
            long_names.push_back(LongName{&host, std::move(name), kind == EntryKind::regular});
        }
    }
    std::map<std::string, unsigned> next_number;  // by stem
    for (const auto& [host, name, regular] : long_names) {
        entries.push_back(Entry{*host, numbered_alias(name, taken, next_number), regular});
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return name_less(a.name, b.name); });
    return entries;
}

HostDisk::Found HostDisk::find(const FcbName& name, bool links_too) const {
    // The typed name is also tried as the host name it would create, so
    // that a name the 8.3 forms cannot hold (a blank in it, say) finds
    // again the file that was written under it. Ranks 0 and 1 are exact
    // matches, 2 and 3 matches without regard to case.
    const std::string host = typed_host_name(name);
    Found found;
    std::optional<Entry>& best = found.entry;
    int best_rank = 4;
    int case_matches = 0;
    for (Entry& e : read_directory()) {
        if (!e.regular && !links_too) continue;
        int rank = 4;
        if (e.name == name) {
            rank = 0;
        } else if (!host.empty() && e.host_name == host) {
            rank = 1;
        } else if (same_ignoring_case(view(e.name), view(name))) {
            rank = 2;
        } else if (!host.empty() && same_ignoring_case(e.host_name, host)) {
            rank = 3;
        }
        if (rank >= 2 && rank < 4) ++case_matches;
        if (rank < best_rank) {
            best_rank = rank;
            best = std::move(e);
        }
    }
    found.ambiguous = best_rank >= 2 && case_matches > 1;
    return found;
}

std::optional<Disk::Handle> HostDisk::open(std::uint8_t& drive, const FcbName& name) {
    check_drive(drive);
    settle();
    if (drive == 0) drive = drive_c;
    const auto entry = find(name, false).entry;
    if (!entry) return std::nullopt;
    // No link is followed and no pipe waited on, even if the name has
    // changed since the directory was read.
    const int fd = ::openat(directory_fd_, entry->host_name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (is_gone(errno) || errno == ENXIO) return std::nullopt;
        throw DiskFault(disk_fault_number(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const Handle handle = next_handle_++;
    files_.emplace(handle, std::make_unique<RecordFile>(fd, RecordFile::Direction::input));
    return handle;
}

HostDisk::Target& HostDisk::target(const FcbName& name, bool look_again) {
    if (!look_again && target_ && target_->typed == name) return *target_;
    settle();
    Target t;
    t.typed = name;
    Found found = find(name, true);
    if (found.ambiguous) return target_.emplace(std::move(t));  // no entry, no host name
    t.entry = std::move(found.entry);
    if (t.entry) {
        struct stat st {};
        if (::fstatat(directory_fd_, t.entry->host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            t.entry_id = identity_of(st);
            t.host_name = t.entry->host_name;
        } else if (is_gone(errno)) {
            t.entry.reset();
        } else {
            throw DiskFault(disk_fault_number(errno));
        }
    }
    if (!t.entry) t.host_name = typed_host_name(name);
    return target_.emplace(std::move(t));
}

bool HostDisk::unchanged(const Target& t) const {
    struct stat st {};
    return ::fstatat(directory_fd_, t.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           identity_of(st) == t.entry_id;
}

void HostDisk::settle() noexcept {
    const std::optional<Target> t = std::exchange(target_, std::nullopt);
    // A removal that cannot be done leaves the file where it is, as a
    // remove that failed always has; a link goes as a link.
    if (t && t->removing && t->entry && unchanged(*t)) {
        ::unlinkat(directory_fd_, t->host_name.c_str(), 0);
    }
}

void HostDisk::remove(std::uint8_t drive, const FcbName& name) {
    check_drive(drive);
    target(name).removing = true;
}

std::optional<Disk::Handle> HostDisk::create(std::uint8_t drive, const FcbName& name) {
    check_drive(drive);
    // Writing to an alias or to a case variant replaces that file under its
    // own host name.
    const Target t = std::move(target(name));
    target_.reset();
    if (t.host_name.empty() || (t.entry && !t.removing)) return std::nullopt;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    // A new file is made under its own name; one that replaces a file or a
    // link under a hidden name, which takes the old one's place at close.
    std::string made = t.host_name;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0; ++attempt) {
        if (t.entry) {
            made = ".korvane-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        }
        fd = ::openat(directory_fd_, made.c_str(), flags, 0666);
        if (fd < 0 && (!t.entry || errno != EEXIST || attempt == 100)) {
            if (write_protected(errno)) throw directory_write_fault(errno);
            if (cannot_create(errno)) return std::nullopt;
            throw DiskFault(disk_fault_number(errno), errno);
        }
    }
    // An entry that has changed since it was looked up is not the file
    // that was tested against the open slots.
    if ((t.entry && !unchanged(t)) || !newly_made(fd)) {
        ::unlinkat(directory_fd_, made.c_str(), 0);
        ::close(fd);
        return std::nullopt;
    }
    const Handle handle = next_handle_++;
    files_.emplace(handle, std::make_unique<RecordFile>(fd, RecordFile::Direction::output));
    if (t.entry) replacements_.emplace(handle, Replacement{made, t.host_name});
    return handle;
}

RecordFile& HostDisk::file_of(Handle file) {
    if (recent_[0].file != nullptr && recent_[0].handle == file) return *recent_[0].file;
    if (recent_[1].file != nullptr && recent_[1].handle == file) {
        std::swap(recent_[0], recent_[1]);
        return *recent_[0].file;
    }
    const auto it = files_.find(file);
    if (it == files_.end()) throw DiskFault(DiskFault::media_error);
    recent_[1] = recent_[0];
    recent_[0] = {file, it->second.get()};
    return *it->second;
}

Disk::ReadResult HostDisk::read_record(Handle file, std::uint32_t n,
                                       std::span<std::uint8_t, record_size> buffer) {
    return file_of(file).read_record(n, buffer);
}

Disk::WriteResult HostDisk::write_record(Handle file, std::uint32_t n,
                                         std::span<const std::uint8_t, record_size> buffer) {
    return file_of(file).write_record(n, buffer);
}

// (No more records than the buffer holds.)
Disk::BlockRead HostDisk::read_block(Handle file, std::uint32_t n, std::uint32_t count,
                                     std::span<std::uint8_t> buffer) {
    return file_of(file).read_block(
        n, static_cast<std::uint32_t>(std::min<std::size_t>(count, buffer.size() / record_size)),
        buffer);
}

Disk::BlockWrite HostDisk::write_block(Handle file, std::uint32_t n, std::uint32_t count,
                                       std::span<const std::uint8_t> buffer) {
    return file_of(file).write_block(
        n, static_cast<std::uint32_t>(std::min<std::size_t>(count, buffer.size() / record_size)),
        buffer);
}

std::unique_ptr<RecordFile> HostDisk::take_file(Handle file) {
    const auto it = files_.find(file);
    if (it == files_.end()) return nullptr;
    std::unique_ptr<RecordFile> taken = std::move(it->second);
    files_.erase(it);
    for (Recent& r : recent_) {
        if (r.handle == file) r = {};
    }
    return taken;
}

void HostDisk::close(Handle file) {
    // The handle is given back whether or not the close succeeds.
    const std::unique_ptr<RecordFile> closing = take_file(file);
    if (!closing) return;
    const auto r = replacements_.find(file);
    if (r == replacements_.end()) {
        closing->close();
        return;
    }
    const Replacement replacement = std::move(r->second);
    replacements_.erase(r);
    // A replacement whose data did not all go out replaces nothing.
    try {
        closing->close();
    } catch (const DiskFault&) {
        ::unlinkat(directory_fd_, replacement.hidden_name.c_str(), 0);
        throw;
    }
    if (::renameat(directory_fd_, replacement.hidden_name.c_str(), directory_fd_,
                   replacement.host_name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(directory_fd_, replacement.hidden_name.c_str(), 0);
        throw directory_write_fault(error);
    }
}

bool HostDisk::abandon(Handle file) {
    const auto r = replacements_.find(file);
    if (r == replacements_.end()) return false;
    ::unlinkat(directory_fd_, r->second.hidden_name.c_str(), 0);
    replacements_.erase(r);
    const std::unique_ptr<RecordFile> closing = take_file(file);
    try {
        if (closing) closing->close();
    } catch (const DiskFault&) {
        // Nothing of it is kept, so nothing of its failure matters.
    }
    return true;
}

std::optional<FileIdentity> HostDisk::identity(std::uint8_t drive, const FcbName& name) {
    check_drive(drive);
    // The first step of an open for output: the name is looked up afresh.
    const Target& t = target(name, true);
    if (!t.entry) return std::nullopt;
    struct stat st {};
    if (::fstatat(directory_fd_, t.host_name.c_str(), &st, 0) != 0) {
        if (is_gone(errno)) return std::nullopt;  // a dangling link, say
        throw DiskFault(disk_fault_number(errno));
    }
    return identity_of(st);
}

FileIdentity HostDisk::identity(Handle file) {
    return file_of(file).identity();
}

std::optional<DirEntry> HostDisk::search_first(std::uint8_t drive, const FcbName& pattern) {
    check_drive(drive);
    settle();
    found_.clear();
    next_found_ = 0;
    for (const Entry& e : read_directory()) {
        if (e.regular && matches(pattern, e.name)) found_.push_back(e.name);
    }
    return search_next();
}

std::optional<DirEntry> HostDisk::search_next() {
    if (next_found_ >= found_.size()) return std::nullopt;
    return DirEntry{found_[next_found_++]};
}

}  // namespace korvane
