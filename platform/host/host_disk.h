// The record services on the host: the directory the program was started
// in is drive C:, the current drive; every other drive letter A-Y is a
// drive that is not ready (DiskFault 71).
//
// Names. Only the regular files of the directory take part (no dot files,
// directories, symbolic links, pipes or devices), except that the output
// side (remove, create, identity by name) also sees symbolic links, so
// that a link at the output name is replaced, never written through, and
// a link to the input file is recognised as the input file. A host name
// that fits 8.3 stands as it is stored (case kept; a UTF-8 name whose
// characters all have code page 437 codes counts in those codes); any
// other gets an alias in the usual short-name form: the base upper-cased
// with blanks and dots dropped and "*+,/:;<=>?[\]| turned into _, cut to
// six characters, "~N", then "." and the first three characters of the
// last extension (`my long document.txt` is MYLONG~1.TXT). N counts up
// from 1 among the names of the same stem, in byte order of the host
// names, skipping any alias that an 8.3 name of the directory already
// takes. A typed name finds the entry whose 8.3 form or alias it equals,
// letters compared without regard to case; an exact byte match wins. A
// file to read is the first such entry in the listing's order; an output
// name that matches several without regard to case, none exactly, stands
// for none of them, so that which file is replaced never depends on the
// order of names.
//
// Output. A new file is made under its name at once. One that replaces a
// file (or a link) is written under a hidden name beside it and takes its
// place, in one rename, only at close(); abandon() removes it and leaves
// the old file as it was. A directory that takes no new file is
// write-protected (DiskFault 70).
//
// The directory is read again at every open, search_first and output name
// looked up, so names that change while the program runs are seen;
// aliases stay the same for the same directory content.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/host/record_file.h"

namespace korvane {

class HostDisk final : public Disk {
public:
    // `directory` is opened once; every name is then taken relative to it,
    // whatever becomes of the path. A directory that cannot be opened makes
    // every call name its failure as a DiskFault.
    explicit HostDisk(const std::string& directory = ".");
    ~HostDisk() override;
    HostDisk(const HostDisk&) = delete;
    HostDisk& operator=(const HostDisk&) = delete;

    int current_drive() override;
    std::optional<Handle> open(std::uint8_t& drive, const FcbName& name) override;
    void remove(std::uint8_t drive, const FcbName& name) override;
    std::optional<Handle> create(std::uint8_t drive, const FcbName& name) override;
    ReadResult read_record(Handle file, std::uint32_t n,
                           std::span<std::uint8_t, record_size> buffer) override;
    WriteResult write_record(Handle file, std::uint32_t n,
                             std::span<const std::uint8_t, record_size> buffer) override;
    BlockRead read_block(Handle file, std::uint32_t n, std::uint32_t count,
                         std::span<std::uint8_t> buffer) override;
    BlockWrite write_block(Handle file, std::uint32_t n, std::uint32_t count,
                           std::span<const std::uint8_t> buffer) override;
    void close(Handle file) override;
    bool abandon(Handle file) override;
    std::optional<FileIdentity> identity(std::uint8_t drive, const FcbName& name) override;
    FileIdentity identity(Handle file) override;
    std::optional<DirEntry> search_first(std::uint8_t drive, const FcbName& pattern) override;
    std::optional<DirEntry> search_next() override;

    // A directory entry as the record services see it.
    struct Entry {
        std::string host_name;
        FcbName name{};        // the 8.3 form as stored, or the alias
        bool regular = false;  // else a symbolic link
    };

private:
    void check_drive(std::uint8_t drive) const;
    // The regular files and symbolic links of the directory, sorted by name.
    std::vector<Entry> read_directory() const;
    // The entry that a typed name stands for: an exact match, else the
    // first that matches without regard to case. `ambiguous`: there was no
    // exact match and more than one of the other kind.
    struct Found {
        std::optional<Entry> entry;
        bool ambiguous = false;
    };
    Found find(const FcbName& name, bool links_too) const;
    RecordFile& file_of(Handle file);
    // The file of that handle, out of the open files.
    std::unique_ptr<RecordFile> take_file(Handle file);

    int directory_fd_ = -1;
    int directory_error_ = 0;  // errno of the failed open, if it failed
    std::map<Handle, std::unique_ptr<RecordFile>> files_;
    // The files of the last two lookups: a conversion reads one and writes
    // the other, record after record.
    struct Recent {
        Handle handle = 0;
        RecordFile* file = nullptr;
    };
    std::array<Recent, 2> recent_{};
    Handle next_handle_ = 1;
    // Opening for output asks for the identity of a name, removes it and
    // creates it: all three act on the one lookup made by the first, so a
    // case variant or alias that comes to the fore once a file is gone is
    // never taken for it. The remove only marks the file; the create makes
    // the new file under a hidden name, which takes the marked file's place
    // at close, so an output that cannot be made, or is abandoned, leaves
    // the directory as it was. A marked file that no create follows is
    // removed at the next call that looks at names.
    struct Target {
        FcbName typed{};
        std::optional<Entry> entry;  // the file or link the name stands for
        FileIdentity entry_id{};     // of the entry itself, links not followed
        std::string host_name;       // where the output goes; empty: nowhere
        bool removing = false;
    };
    // An output that is to replace the file at `host_name`.
    struct Replacement {
        std::string hidden_name;  // where it is written meanwhile
        std::string host_name;
    };
    std::map<Handle, Replacement> replacements_;
    // The target of the last lookup if it was for this name and not
    // `look_again`, else a new lookup.
    Target& target(const FcbName& name, bool look_again = false);
    void settle() noexcept;
    // The entry is still the one that was looked up.
    bool unchanged(const Target& t) const;
    std::optional<Target> target_;
    std::vector<FcbName> found_;  // the matches of the last search_first
    std::size_t next_found_ = 0;
};

}  // namespace korvane
