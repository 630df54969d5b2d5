// An in-memory Disk for tests: one directory on drive C: (the current
// drive); every other drive letter is a drive that is not ready (71).
//
// Names are looked up as the host directory does it: an exact match of the
// 11 bytes wins, else the letters are compared without regard to case (an
// output name that matches several that way stands for none of them).
// Files are nodes that several entries may share (a hard link), so the same
// file can stand under two names with one identity. A removed file that is
// still open keeps its bytes until it is closed.
//
// Replacing, as on the host: a create that comes right after the remove of
// a file of that name leaves that file where it is and makes the new one
// apart, under no name; it takes the old one's place when it is closed
// (unless the close fails), and abandon drops it, the old file kept. A
// create that fails leaves the old file too.
//
// Tests can make the k-th call of a kind fail with a disk fault, make the
// k-th record write meet a full disk, make an open or create find nothing,
// and afterwards read what was opened, created, removed and written.
//
// Names given to the helpers are either 11 bytes in file-control-block form
// ("READ    ME ") or the dotted form ("READ.ME"); a name of exactly 11
// bytes without a "." is taken as the first.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace korvane {

class FakeDisk : public Disk {
public:
    static constexpr std::uint8_t drive_c = 3;

    enum class Call : std::uint8_t {
        current_drive,
        open,
        create,
        remove,
        read_record,
        write_record,
        close,
        identity,  // both overloads
        search_first,
        search_next,
    };

    struct WrittenRecord {
        std::string name;  // 11 bytes, as created
        std::uint32_t record = 0;
        friend bool operator==(const WrittenRecord&, const WrittenRecord&) = default;
    };

    FakeDisk() = default;

    // The FCB form of a name in either notation (see above).
    static FcbName fcb(std::string_view name);
    static std::string text(const FcbName& name) { return std::string(name.data(), name.size()); }

    // Directory contents.
    void add_file(std::string_view name, std::string_view bytes);
    // Another name for an existing file: same bytes, same identity.
    void add_link(std::string_view existing, std::string_view name);
    // Entries that search skips and open refuses.
    void add_directory(std::string_view name);
    void set_hidden(std::string_view name);
    bool exists(std::string_view name) const;
    // The bytes of the file of that name (looked up like open), if any.
    std::optional<std::string> bytes(std::string_view name) const;
    // The names in the directory, sorted, in FCB form.
    std::vector<std::string> names() const;

    // Total bytes the disk holds; a record write that would pass it is
    // disk_full. No limit by default.
    void set_capacity(std::size_t bytes) { capacity_ = bytes; }

    // Fault injection; `nth` counts calls of that kind from now, 1 = the next.
    void fail(Call call, int nth, int error_number);
    // open or create returns nothing on that call.
    void refuse(Call call, int nth);
    void disk_full_at_write(int nth);

    // What was done.
    const std::vector<std::string>& opened() const { return opened_; }
    const std::vector<std::string>& created() const { return created_; }
    const std::vector<std::string>& removed() const { return removed_; }
    const std::vector<WrittenRecord>& written() const { return written_; }
    // Names of the files closed, in order.
    const std::vector<std::string>& closed() const { return closed_; }
    // Names of the replacing files abandoned, in order.
    const std::vector<std::string>& abandoned() const { return abandoned_; }
    int open_handles() const { return static_cast<int>(handles_.size()); }
    int calls(Call call) const { return calls_[static_cast<std::size_t>(call)]; }

    // Disk
    int current_drive() override;
    std::optional<Handle> open(std::uint8_t& drive, const FcbName& name) override;
    void remove(std::uint8_t drive, const FcbName& name) override;
    std::optional<Handle> create(std::uint8_t drive, const FcbName& name) override;
    ReadResult read_record(Handle file, std::uint32_t n,
                           std::span<std::uint8_t, record_size> buffer) override;
    WriteResult write_record(Handle file, std::uint32_t n,
                             std::span<const std::uint8_t, record_size> buffer) override;
    void close(Handle file) override;
    // Not a call that can fail or be counted.
    bool abandon(Handle file) override;
    std::optional<FileIdentity> identity(std::uint8_t drive, const FcbName& name) override;
    FileIdentity identity(Handle file) override;
    std::optional<DirEntry> search_first(std::uint8_t drive, const FcbName& pattern) override;
    std::optional<DirEntry> search_next() override;

private:
    struct Node {
        std::string bytes;
        FileIdentity id;
    };
    struct Entry {
        FcbName name{};
        std::shared_ptr<Node> node;
        bool hidden = false;
        bool directory = false;
    };
    struct OpenFile {
        std::shared_ptr<Node> node;
        std::string name;
        // The entry whose file this one replaces when it is closed.
        std::optional<FcbName> replaces = std::nullopt;
    };
    // The entry that the last call, a remove, took out, and where it was:
    // a create of the same name puts it back and replaces it only later.
    struct Removed {
        FcbName typed{};
        Entry entry;
        std::size_t position = 0;
    };
    enum class Outcome : std::uint8_t { fault, refuse, disk_full };
    struct Planned {
        Call call;
        int remaining;
        Outcome outcome;
        int error_number;
    };

    // Counts the call and acts on a planned outcome: throws a fault, or
    // returns the outcome the caller must produce.
    std::optional<Outcome> enter(Call call);
    void check_drive(std::uint8_t drive) const;
    std::vector<Entry>::iterator find_entry(const FcbName& name);
    std::vector<Entry>::const_iterator find_entry(const FcbName& name) const;
    // As an output name: several matches without regard to case and none
    // exactly stand for none.
    std::vector<Entry>::iterator find_output_entry(const FcbName& name);
    bool ambiguous(const FcbName& name) const;
    const OpenFile& handle(Handle file) const;
    std::size_t bytes_held() const;
    std::optional<DirEntry> next_result();

    std::vector<Entry> entries_;
    std::optional<Removed> just_removed_;
    std::map<Handle, OpenFile> handles_;
    Handle next_handle_ = 1;
    std::uint64_t next_inode_ = 1;
    static constexpr std::size_t no_limit = static_cast<std::size_t>(-1);
    std::size_t capacity_ = no_limit;
    std::vector<Planned> planned_;
    std::array<int, 10> calls_{};
    std::vector<FcbName> search_results_;
    std::size_t search_next_ = 0;

    std::vector<std::string> opened_;
    std::vector<std::string> created_;
    std::vector<std::string> removed_;
    std::vector<WrittenRecord> written_;
    std::vector<std::string> closed_;
    std::vector<std::string> abandoned_;
};

}  // namespace korvane
