#include "platform/fake/fake_disk.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

namespace korvane {

namespace {

char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool same_ignoring_case(const FcbName& a, const FcbName& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

FcbName FakeDisk::fcb(std::string_view name) {
    FcbName out;
    out.fill(' ');
    if (name.size() == out.size() && name.find('.') == std::string_view::npos) {
        std::copy(name.begin(), name.end(), out.begin());
        return out;
    }
    const std::size_t dot = name.find('.');
    const std::string_view base = name.substr(0, dot);
    const std::string_view ext =
        dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (base.size() > 8 || ext.size() > 3) {
        throw std::invalid_argument("FakeDisk: name does not fit 8.3");
    }
    std::copy(base.begin(), base.end(), out.begin());
    std::copy(ext.begin(), ext.end(), out.begin() + 8);
    return out;
}

void FakeDisk::add_file(std::string_view name, std::string_view bytes) {
    const FcbName n = fcb(name);
    auto node = std::make_shared<Node>();
    node->bytes.assign(bytes);
    node->id = FileIdentity{1, next_inode_++};
    auto exact =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == n; });
    if (exact != entries_.end()) {
        exact->node = std::move(node);
        return;
    }
    entries_.push_back(Entry{n, std::move(node)});
}

void FakeDisk::add_link(std::string_view existing, std::string_view name) {
    auto it = find_entry(fcb(existing));
    if (it == entries_.end()) throw std::invalid_argument("FakeDisk: no file to link");
    entries_.push_back(Entry{fcb(name), it->node});
}

void FakeDisk::add_directory(std::string_view name) {
    Entry e{fcb(name), std::make_shared<Node>()};
    e.node->id = FileIdentity{1, next_inode_++};
    e.directory = true;
    entries_.push_back(std::move(e));
}

void FakeDisk::set_hidden(std::string_view name) {
    auto it = find_entry(fcb(name));
    if (it == entries_.end()) throw std::invalid_argument("FakeDisk: no file to hide");
    it->hidden = true;
}

bool FakeDisk::exists(std::string_view name) const {
    return find_entry(fcb(name)) != entries_.end();
}

std::optional<std::string> FakeDisk::bytes(std::string_view name) const {
    auto it = find_entry(fcb(name));
    if (it == entries_.end()) return std::nullopt;
    return it->node->bytes;
}

std::vector<std::string> FakeDisk::names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(text(e.name));
    std::sort(out.begin(), out.end());
    return out;
}

void FakeDisk::fail(Call call, int nth, int error_number) {
    planned_.push_back(Planned{call, nth, Outcome::fault, error_number});
}

void FakeDisk::refuse(Call call, int nth) {
    planned_.push_back(Planned{call, nth, Outcome::refuse, 0});
}

void FakeDisk::disk_full_at_write(int nth) {
    planned_.push_back(Planned{Call::write_record, nth, Outcome::disk_full, 0});
}

std::optional<FakeDisk::Outcome> FakeDisk::enter(Call call) {
    // A removal that no create follows at once is final.
    if (call != Call::create) just_removed_.reset();
    ++calls_[static_cast<std::size_t>(call)];
    std::optional<Outcome> due;
    int error_number = 0;
    for (auto it = planned_.begin(); it != planned_.end();) {
        if (it->call == call && --it->remaining == 0) {
            if (!due) {
                due = it->outcome;
                error_number = it->error_number;
            }
            it = planned_.erase(it);
        } else {
            ++it;
        }
    }
    if (due == Outcome::fault) throw DiskFault(error_number);
    return due;
}

void FakeDisk::check_drive(std::uint8_t drive) const {
    if (drive != 0 && drive != drive_c) throw DiskFault(DiskFault::not_ready);
}

std::vector<FakeDisk::Entry>::iterator FakeDisk::find_entry(const FcbName& name) {
    auto exact = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& e) { return e.name == name; });
    if (exact != entries_.end()) return exact;
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Entry& e) { return same_ignoring_case(e.name, name); });
}

std::vector<FakeDisk::Entry>::const_iterator FakeDisk::find_entry(const FcbName& name) const {
    return const_cast<FakeDisk*>(this)->find_entry(name);
}

bool FakeDisk::ambiguous(const FcbName& name) const {
    if (std::any_of(entries_.begin(), entries_.end(),
                    [&](const Entry& e) { return e.name == name; })) {
        return false;
    }
    return std::count_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return same_ignoring_case(e.name, name); }) > 1;
}

std::vector<FakeDisk::Entry>::iterator FakeDisk::find_output_entry(const FcbName& name) {
    return ambiguous(name) ? entries_.end() : find_entry(name);
}

const FakeDisk::OpenFile& FakeDisk::handle(Handle file) const {
    auto it = handles_.find(file);
    if (it == handles_.end()) throw std::logic_error("FakeDisk: not an open handle");
    return it->second;
}

std::size_t FakeDisk::bytes_held() const {
    std::set<const Node*> nodes;
    for (const Entry& e : entries_) nodes.insert(e.node.get());
    for (const auto& [h, f] : handles_) nodes.insert(f.node.get());
    std::size_t total = 0;
    for (const Node* n : nodes) total += n->bytes.size();
    return total;
}

int FakeDisk::current_drive() {
    enter(Call::current_drive);
    return drive_c - 1;
}

std::optional<Disk::Handle> FakeDisk::open(std::uint8_t& drive, const FcbName& name) {
    const auto due = enter(Call::open);
    check_drive(drive);
    if (drive == 0) drive = drive_c;
    if (due == Outcome::refuse) return std::nullopt;
    auto it = find_entry(name);
    if (it == entries_.end() || it->hidden || it->directory) return std::nullopt;
    opened_.push_back(text(it->name));
    const Handle h = next_handle_++;
    handles_[h] = OpenFile{it->node, text(it->name)};
    return h;
}

void FakeDisk::remove(std::uint8_t drive, const FcbName& name) {
    enter(Call::remove);
    check_drive(drive);
    auto it = find_output_entry(name);
    if (it == entries_.end() || it->directory) return;
    removed_.push_back(text(it->name));
    just_removed_ =
        Removed{name, *it, static_cast<std::size_t>(std::distance(entries_.begin(), it))};
    entries_.erase(it);
}

std::optional<Disk::Handle> FakeDisk::create(std::uint8_t drive, const FcbName& name) {
    // The file just removed under this name stays until the new one is
    // closed, also when this create fails.
    std::optional<Removed> replaced = std::exchange(just_removed_, std::nullopt);
    if (replaced && replaced->typed != name) replaced.reset();
    if (replaced) {
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(replaced->position),
                        replaced->entry);
    }
    const auto due = enter(Call::create);
    check_drive(drive);
    if (due == Outcome::refuse) return std::nullopt;
    if (replaced) {
        auto node = std::make_shared<Node>();
        node->id = FileIdentity{1, next_inode_++};
        created_.push_back(text(name));
        const Handle h = next_handle_++;
        handles_[h] = OpenFile{node, text(name), replaced->entry.name};
        return h;
    }
    if (ambiguous(name)) return std::nullopt;
    auto it = find_entry(name);
    if (it != entries_.end() && it->directory) return std::nullopt;
    auto node = std::make_shared<Node>();
    node->id = FileIdentity{1, next_inode_++};
    if (it != entries_.end()) {
        it->node = node;
        it->hidden = false;
    } else {
        entries_.push_back(Entry{name, node});
    }
    created_.push_back(text(name));
    const Handle h = next_handle_++;
    handles_[h] = OpenFile{node, text(name)};
    return h;
}

Disk::ReadResult FakeDisk::read_record(Handle file, std::uint32_t n,
                                       std::span<std::uint8_t, record_size> buffer) {
    enter(Call::read_record);
    const std::string& bytes = handle(file).node->bytes;
    const std::size_t start = std::size_t{n} * record_size;
    if (start >= bytes.size()) return ReadResult::none;
    const std::size_t count = std::min(record_size, bytes.size() - start);
    std::memcpy(buffer.data(), bytes.data() + start, count);
    return count == record_size ? ReadResult::whole : ReadResult::short_last;
}

Disk::WriteResult FakeDisk::write_record(Handle file, std::uint32_t n,
                                         std::span<const std::uint8_t, record_size> buffer) {
    const auto due = enter(Call::write_record);
    const OpenFile& f = handle(file);
    std::string& bytes = f.node->bytes;
    const std::size_t end = (std::size_t{n} + 1) * record_size;
    const std::size_t growth = end > bytes.size() ? end - bytes.size() : 0;
    if (due == Outcome::disk_full ||
        (growth > 0 && capacity_ != no_limit && bytes_held() + growth > capacity_)) {
        return WriteResult::disk_full;
    }
    if (bytes.size() < end) bytes.resize(end, '\0');
    std::memcpy(bytes.data() + end - record_size, buffer.data(), record_size);
    written_.push_back(WrittenRecord{f.name, n});
    return WriteResult::done;
}

// Like the host's close, a failing close has given the handle back all the
// same.
void FakeDisk::close(Handle file) {
    const OpenFile closing = handle(file);
    closed_.push_back(closing.name);
    handles_.erase(file);
    enter(Call::close);
    if (!closing.replaces) return;
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.name == *closing.replaces; });
    if (it == entries_.end()) {
        entries_.push_back(Entry{*closing.replaces, closing.node});
    } else {
        it->node = closing.node;
        it->hidden = false;
    }
}

bool FakeDisk::abandon(Handle file) {
    const auto it = handles_.find(file);
    if (it == handles_.end() || !it->second.replaces) return false;
    abandoned_.push_back(it->second.name);
    handles_.erase(it);
    return true;
}

std::optional<FileIdentity> FakeDisk::identity(std::uint8_t drive, const FcbName& name) {
    enter(Call::identity);
    check_drive(drive);
    auto it = find_output_entry(name);
    if (it == entries_.end()) return std::nullopt;
    return it->node->id;
}

FileIdentity FakeDisk::identity(Handle file) {
    enter(Call::identity);
    return handle(file).node->id;
}

std::optional<DirEntry> FakeDisk::search_first(std::uint8_t drive, const FcbName& pattern) {
    enter(Call::search_first);
    check_drive(drive);
    search_results_.clear();
    search_next_ = 0;
    for (const Entry& e : entries_) {
        if (!e.hidden && !e.directory && matches(pattern, e.name)) {
            search_results_.push_back(e.name);
        }
    }
    std::sort(search_results_.begin(), search_results_.end());
    return next_result();
}

std::optional<DirEntry> FakeDisk::search_next() {
    enter(Call::search_next);
    return next_result();
}

std::optional<DirEntry> FakeDisk::next_result() {
    if (search_next_ >= search_results_.size()) return std::nullopt;
    return DirEntry{search_results_[search_next_++]};
}

}  // namespace korvane
