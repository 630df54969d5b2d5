#include "platform/host/host_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake/fake_printer.h"
#include "runtime/error.h"
#include "runtime/file_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_child.h"

namespace korvane {
namespace {

using Record = std::array<std::uint8_t, record_size>;

// "NAME.EXT" as the 11 bytes of a typed name (no name rules applied).
FcbName fcb(std::string_view typed) {
    FcbName name;
    name.fill(' ');
    const std::size_t dot = typed.find('.');
    const std::string_view base = typed.substr(0, dot);
    std::copy_n(base.begin(), std::min<std::size_t>(base.size(), 8), name.begin());
    if (dot != std::string_view::npos) {
        const std::string_view ext = typed.substr(dot + 1);
        std::copy_n(ext.begin(), std::min<std::size_t>(ext.size(), 3), name.begin() + 8);
    }
    return name;
}

std::string text(const FcbName& name) {
    return std::string(name.begin(), name.end());
}

// The first record of the file a typed name opens on `disk`, as text
// without its zero filler; nothing when it does not open.
std::optional<std::string> read_of(HostDisk& disk, std::string_view typed) {
    std::uint8_t drive = 0;
    const auto handle = disk.open(drive, fcb(typed));
    if (!handle) return std::nullopt;
    Record r{};
    disk.read_record(*handle, 0, r);
    disk.close(*handle);
    std::string s(r.begin(), r.end());
    return s.substr(0, s.find('\0'));
}

class HostDiskTest : public testing::Test {
protected:
    // The 11-byte names that a search with `pattern` gives, in order.
    std::vector<std::string> list(std::string_view pattern = "???????????") {
        FcbName p;
        std::copy_n(pattern.begin(), 11, p.begin());
        std::vector<std::string> names;
        for (auto e = disk_.search_first(0, p); e; e = disk_.search_next()) {
            names.push_back(text(e->name));
        }
        return names;
    }

    // The first record of the file a typed name opens, as text without its
    // zero filler; nothing when it does not open.
    std::optional<std::string> read(std::string_view typed) { return read_of(disk_, typed); }

    // Output as the file slots do it: remove, create, one record, close.
    void write(std::string_view typed, const std::string& content) {
        disk_.remove(0, fcb(typed));
        const auto handle = disk_.create(0, fcb(typed));
        ASSERT_TRUE(handle) << typed;
        Record r{};
        std::copy(content.begin(), content.end(), r.begin());
        ASSERT_EQ(disk_.write_record(*handle, 0, r), Disk::WriteResult::done);
        disk_.close(*handle);
    }

    std::vector<std::string> host_names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir dir_;
    HostDisk disk_{dir_.path.string()};
};

TEST_F(HostDiskTest, NamesAreFoundWithoutRegardToCaseAndAnExactMatchWins) {
    dir_.write("readme.txt", "lower");
    dir_.write("README.TXT", "upper");
    dir_.write("Notes.Doc", "notes");
    EXPECT_EQ(read("readme.txt"), "lower");
    EXPECT_EQ(read("README.TXT"), "upper");
    EXPECT_EQ(read("ReadMe.txt"), "upper");  // no exact match: the first in byte order
    EXPECT_EQ(read("NOTES.DOC"), "notes");
    EXPECT_EQ(read("notes.doc"), "notes");
    EXPECT_EQ(read("NOTES"), std::nullopt);
    EXPECT_EQ(read("NOTES.DO"), std::nullopt);
}

TEST_F(HostDiskTest, TheListingIsSortedByTheNamesAsStored) {
    for (const char* name : {"readme.txt", "MAKEFILE", "b.c", "my long document.txt", "Zeta.Doc",
                             "CONFIG.SYS", "A.TXT"}) {
        dir_.write(name, "x");
    }
    EXPECT_EQ(list(),
              (std::vector<std::string>{"A       TXT", "CONFIG  SYS", "MAKEFILE   ", "MYLONG~1TXT",
                                        "Zeta    Doc", "b       c  ", "readme  txt"}));
    // Letters in the template match either case; "?" matches anything,
    // blanks only blanks.
    EXPECT_EQ(list("????????TXT"),
              (std::vector<std::string>{"A       TXT", "MYLONG~1TXT", "readme  txt"}));
    EXPECT_EQ(list("????????   "), (std::vector<std::string>{"MAKEFILE   "}));
    EXPECT_EQ(list("?       ???"), (std::vector<std::string>{"A       TXT", "b       c  "}));
    EXPECT_EQ(list("ZETA    DOC"), (std::vector<std::string>{"Zeta    Doc"}));
    EXPECT_EQ(list("NONE    ???"), std::vector<std::string>{});
}

TEST_F(HostDiskTest, LongNamesGetNumberedAliasesThatOpen) {
    const std::pair<const char*, const char*> cases[] = {
        {"my long document.txt", "MYLONG~4TXT"},
        {"my long a.txt", "MYLONG~2TXT"},  // ~1 is a real name of the directory
        {"my long b.doc", "MYLONG~3DOC"},
        {"mylong~1.txt", "mylong~1txt"},
        {"report.final.version.text", "REPORT~1TEX"},
        {"a+b=c[1].txt", "A_B_C_~1TXT"},
        {"no extension at all", "NOEXTE~1   "},
        {"trailing.", "TRAILI~1   "},
        {"tab\tname", "TAB_NA~1   "},
        {"caf\xC3\xA9 au lait.txt",
         "CAF\x82"
         "AU~1TXT"},                          // é has code page 437 code 130
        {"\xE2\x82\xAC.txt", "_~1     TXT"},  // the euro sign has none
        {"name .txt", "NAME~1  TXT"},
    };
    for (const auto& [host, alias] : cases) dir_.write(host, host);
    // Ten of one stem: the tenth number leaves room for five of its characters.
    for (int i = 0; i < 10; ++i) dir_.write("long name " + std::to_string(i), "long");

    std::vector<std::string> expected;
    for (const auto& [host, alias] : cases) expected.push_back(alias);
    for (int i = 1; i <= 9; ++i) expected.push_back("LONGNA~" + std::to_string(i) + "   ");
    expected.push_back("LONGN~10   ");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list(), expected);

    for (const auto& [host, alias] : cases) {
        const std::string a = alias;
        const std::string typed = a.substr(0, a.find_last_not_of(' ', 7) + 1) + "." + a.substr(8);
        EXPECT_EQ(read(typed), host) << typed;
    }
    EXPECT_EQ(read("mylong~4.TXT"), "my long document.txt");
    EXPECT_EQ(list(), expected);  // the same names each time
}

TEST_F(HostDiskTest, HiddenFilesDirectoriesLinksAndPipesAreNeitherListedNorOpened) {
    dir_.write("real.txt", "real");
    dir_.write(".hidden", "hidden");
    std::filesystem::create_directory(dir_.path / "SUBDIR");
    std::filesystem::create_symlink("real.txt", dir_.path / "LINK.TXT");
    std::filesystem::create_symlink("/etc/passwd", dir_.path / "PASSWD");
    ASSERT_EQ(::mkfifo(dir_.file("PIPE").c_str(), 0644), 0);
    EXPECT_EQ(list(), (std::vector<std::string>{"real    txt"}));
    for (const char* typed : {".HIDDEN", "SUBDIR", "LINK.TXT", "PASSWD", "PIPE"}) {
        EXPECT_EQ(read(typed), std::nullopt) << typed;  // and a pipe does not hang the open
    }
}

TEST_F(HostDiskTest, TheDirectoryIsReadAgainAtEachSearchAndOpen) {
    dir_.write("one.txt", "1");
    EXPECT_EQ(list(), (std::vector<std::string>{"one     txt"}));
    dir_.write("two.txt", "2");
    std::filesystem::rename(dir_.path / "one.txt", dir_.path / "three.txt");
    EXPECT_EQ(list(), (std::vector<std::string>{"three   txt", "two     txt"}));
    EXPECT_EQ(read("TWO.TXT"), "2");
    EXPECT_EQ(read("ONE.TXT"), std::nullopt);
}

TEST_F(HostDiskTest, OutputReplacesTheMatchingFileUnderItsOwnName) {
    dir_.write("my long document.txt", "old");
    dir_.write("Notes.txt", "old");
    write("MYLONG~1.TXT", "via alias");
    write("NOTES.TXT", "via case");
    write("NEW.TXT", "new");
    write("NOEXT", "no extension");
    write("CAF\x90.TXT", "accent");  // code page 437 144 is É
    write("A B.TXT", "blank");
    EXPECT_EQ(host_names(),
              (std::vector<std::string>{"A B.TXT", "CAF\xC3\x89.TXT", "NEW.TXT", "NOEXT",
                                        "Notes.txt", "my long document.txt"}));
    EXPECT_EQ(dir_.read("my long document.txt").substr(0, 9), "via alias");
    EXPECT_EQ(dir_.read("Notes.txt").substr(0, 8), "via case");
    // Every name written opens again under the name it was written with.
    EXPECT_EQ(read("CAF\x90.TXT"), "accent");
    EXPECT_EQ(read("A B.TXT"), "blank");
    EXPECT_EQ(read("noext"), "no extension");
    // A second output under the same name replaces the first.
    write("A B.TXT", "again");
    EXPECT_EQ(read("A B.TXT"), "again");
}

TEST_F(HostDiskTest, ALinkAtTheOutputNameIsReplacedAndItsTargetNeverTouched) {
    dir_.write("target.txt", "keep");
    std::filesystem::create_symlink("target.txt", dir_.path / "out.txt");
    std::filesystem::create_symlink("nowhere", dir_.path / "dangling.txt");

    // Without the remove the link stays, and create refuses to go through it.
    EXPECT_EQ(disk_.create(0, fcb("OUT.TXT")), std::nullopt);
    EXPECT_EQ(dir_.read("target.txt"), "keep");

    write("OUT.TXT", "new");
    write("DANGLING.TXT", "new");
    for (const char* name : {"out.txt", "dangling.txt"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(dir_.file(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(dir_.read(name).substr(0, 3), "new");
    }
    EXPECT_EQ(dir_.read("target.txt"), "keep");
    EXPECT_FALSE(std::filesystem::exists(dir_.path / "nowhere"));
}

// Opening for output through the file slots, as the program does it: the
// name is looked up once, and that one file is tested against the open
// slots, replaced, and nothing else; a refused open changes nothing.
TEST_F(HostDiskTest, AnOutputNameReplacesTheOneFileItStandsForAndNothingElse) {
    struct Case {
        const char* label;
        std::vector<std::string> files;  // each holds its own name
        const char* input;               // opened first, or null
        const char* output;
        const char* replaced;  // the host file the output becomes, or null if refused
    };
    const Case cases[] = {
        {"exact lower of two variants", {"Dup.txt", "DUP.TXT"}, nullptr, "Dup.txt", "Dup.txt"},
        {"exact upper of two variants", {"Dup.txt", "DUP.TXT"}, nullptr, "DUP.TXT", "DUP.TXT"},
        // Which of two case variants would be replaced is not for the order
        // of names to say: neither is.
        {"no exact match of two", {"Dup.txt", "DUP.TXT"}, nullptr, "dup.TXT", nullptr},
        {"no exact match of two, one the input",
         {"Dup.txt", "DUP.TXT"},
         "Dup.txt",
         "dup.TXT",
         nullptr},
        {"no exact match of two, the other the input",
         {"Dup.txt", "DUP.TXT"},
         "DUP.TXT",
         "dup.TXT",
         nullptr},
        {"no exact match of three", {"a.txt", "A.TXT", "a.TXT"}, nullptr, "A.txt", nullptr},
        {"exact match of three", {"a.txt", "A.TXT", "a.TXT"}, nullptr, "a.TXT", "a.TXT"},
        {"exact match beside the input", {"Dup.txt", "DUP.TXT"}, "Dup.txt", "DUP.TXT", "DUP.TXT"},
        {"variant of a file beside the input", {"x.txt", "X.TXT"}, "x.txt", "X.TXT", "X.TXT"},
        {"variant beside the input, lower first", {"X.TXT", "x.txt"}, "X.TXT", "x.txt", "x.txt"},
        {"the input itself", {"x.txt", "X.TXT"}, "x.txt", "x.txt", nullptr},
        {"variant of the input, no exact", {"in.txt"}, "in.txt", "IN.TXT", nullptr},
        {"long name beside its alias",
         {"my long name.txt", "MYLONG~1.TXT"},
         nullptr,
         "MYLONG~1.TXT",
         "MYLONG~1.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        for (const std::string& f : c.files) dir.write(f, f);
        HostDisk disk(dir.path.string());
        FakePrinterPort printers;
        FileSlots slots(disk, printers, nullptr);
        if (c.input != nullptr) slots.open_input(1, c.input);
        std::optional<int> refused;
        try {
            slots.open_output(2, c.output);
            slots.close(2);
        } catch (const Error& e) {
            refused = e.number();
        }
        EXPECT_EQ(refused.has_value(), c.replaced == nullptr);
        if (c.input != nullptr) slots.close(1);
        for (const std::string& f : c.files) {
            const std::string now = dir.read(f);
            if (c.replaced != nullptr && f == c.replaced) {
                EXPECT_EQ(now, std::string(1, 26) + std::string(127, '\0')) << f;
            } else {
                EXPECT_EQ(now, f) << f;
            }
        }
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
            names.push_back(e.path().filename().string());
        }
        EXPECT_EQ(names.size(), c.files.size());
    }
}

// An output that replaces a file (or a link) is written beside it under a
// hidden name and takes its place at close; abandoned, or never closed,
// it is removed and the old file stays, bytes and inode. A new file is
// there under its name from the start, and abandon leaves it to be closed.
TEST_F(HostDiskTest, AnOutputTakesTheOldFilesPlaceOnlyWhenClosed) {
    enum class End : std::uint8_t { close, abandon, disk_destroyed };
    struct Case {
        const char* what;
        const char* old;  // the file at the output name before, or null
        bool link;        // that entry is a symbolic link to `old`
        End end;
    };
    const Case cases[] = {
        {"a file, closed", "old text", false, End::close},
        {"a file, abandoned", "old text", false, End::abandon},
        {"a file, never closed", "old text", false, End::disk_destroyed},
        {"a link, closed", "old text", true, End::close},
        {"a link, abandoned", "old text", true, End::abandon},
        {"a new file, closed", nullptr, false, End::close},
        {"a new file, abandoned", nullptr, false, End::abandon},
        {"a new file, never closed", nullptr, false, End::disk_destroyed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.old != nullptr && c.link) {
            dir.write("target.txt", c.old);
            std::filesystem::create_symlink("target.txt", dir.path / "OUT.WS");
        } else if (c.old != nullptr) {
            dir.write("OUT.WS", c.old);
        }
        struct stat before {};
        ::lstat(dir.file("OUT.WS").c_str(), &before);
        const auto names_now = [&] {
            std::vector<std::string> names;
            for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
                names.push_back(e.path().filename().string());
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        const std::vector<std::string> names = names_now();
        bool abandoned = false;
        {
            HostDisk disk(dir.path.string());
            ASSERT_EQ(disk.identity(0, fcb("OUT.WS")).has_value(), c.old != nullptr);
            disk.remove(0, fcb("OUT.WS"));
            const auto handle = disk.create(0, fcb("OUT.WS"));
            ASSERT_TRUE(handle);
            Record r{};
            std::fill(r.begin(), r.end(), 'n');
            for (std::uint32_t n = 0; n < 3; ++n) {
                ASSERT_EQ(disk.write_record(*handle, n, r), Disk::WriteResult::done);
            }
            // Meanwhile the old file is what the name opens (a link opens
            // nothing), and the listing shows nothing new.
            if (c.old != nullptr) {
                EXPECT_EQ(read_of(disk, "OUT.WS"),
                          c.link ? std::nullopt : std::optional<std::string>(c.old));
                std::vector<std::string> listed;
                for (auto e = disk.search_first(0, fcb("????????.???")); e;
                     e = disk.search_next()) {
                    listed.push_back(text(e->name));
                }
                EXPECT_EQ(listed, c.link ? std::vector<std::string>{"target  txt"}
                                         : std::vector<std::string>{"OUT     WS "});
            }
            if (c.end == End::close) disk.close(*handle);
            if (c.end == End::abandon) {
                abandoned = disk.abandon(*handle);
                if (!abandoned) disk.close(*handle);
            }
        }
        const bool replaced = c.end == End::close || c.old == nullptr;
        EXPECT_EQ(abandoned, c.end == End::abandon && c.old != nullptr);
        EXPECT_EQ(names_now(), names.empty() ? std::vector<std::string>{"OUT.WS"} : names);
        struct stat after {};
        ASSERT_EQ(::lstat(dir.file("OUT.WS").c_str(), &after), 0);
        if (replaced) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(dir.read("OUT.WS"), std::string(3 * record_size, 'n'));
        } else {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(S_ISLNK(after.st_mode), c.link);
            EXPECT_EQ(dir.read("OUT.WS"), c.old);
        }
        if (c.link) {
            EXPECT_EQ(dir.read("target.txt"), c.old);
        }
    }
}

TEST_F(HostDiskTest, EachOutputOpenLooksTheNameUpAfresh) {
    dir_.write("in.txt", "input");
    FakePrinterPort printers;
    FileSlots slots(disk_, printers, nullptr);
    slots.open_input(1, "in.txt");
    EXPECT_THROW(slots.open_output(2, "IN.TXT"), Error);  // the input under another case
    dir_.write("IN.TXT", "other");
    slots.open_output(2, "IN.TXT");  // now the exact name of another file
    slots.close(2);
    slots.close(1);
    EXPECT_EQ(dir_.read("in.txt"), "input");
    EXPECT_EQ(dir_.read("IN.TXT"), std::string(1, 26) + std::string(127, '\0'));
}

TEST_F(HostDiskTest, ARemoveThatNoCreateFollowsIsDoneByTheNextLookup) {
    dir_.write("a.txt", "a");
    dir_.write("A.TXT", "A");
    disk_.remove(0, fcb("a.txt"));
    EXPECT_EQ(read("A.TXT"), "A");
    EXPECT_EQ(host_names(), std::vector<std::string>{"A.TXT"});
    // Another name in between: the first is removed, the second created.
    disk_.remove(0, fcb("A.TXT"));
    const auto handle = disk_.create(0, fcb("B.TXT"));
    ASSERT_TRUE(handle);
    disk_.close(*handle);
    EXPECT_EQ(host_names(), std::vector<std::string>{"B.TXT"});
}

TEST_F(HostDiskTest, EveryNameOfTheInputFileHasItsIdentity) {
    dir_.write("my input file.txt", "input");
    dir_.write("other.txt", "other");
    std::filesystem::create_hard_link(dir_.path / "my input file.txt", dir_.path / "hard.txt");
    std::filesystem::create_symlink("my input file.txt", dir_.path / "soft.txt");
    std::filesystem::create_symlink("nowhere", dir_.path / "dangling.txt");

    std::uint8_t drive = 0;
    const auto input = disk_.open(drive, fcb("MYINPU~1.TXT"));
    ASSERT_TRUE(input);
    const FileIdentity id = disk_.identity(*input);
    for (const char* typed : {"MYINPU~1.TXT", "myinpu~1.txt", "HARD.TXT", "Hard.Txt", "SOFT.TXT"}) {
        EXPECT_EQ(disk_.identity(0, fcb(typed)), id) << typed;
    }
    const auto other = disk_.identity(0, fcb("OTHER.TXT"));
    ASSERT_TRUE(other);
    EXPECT_NE(*other, id);
    EXPECT_EQ(disk_.identity(0, fcb("MISSING.TXT")), std::nullopt);
    EXPECT_EQ(disk_.identity(0, fcb("DANGLING.TXT")), std::nullopt);
    disk_.close(*input);
}

TEST_F(HostDiskTest, OnlyDriveCIsReady) {
    dir_.write("a.txt", "a");
    EXPECT_EQ(disk_.current_drive(), 2);
    std::uint8_t drive = 0;
    const auto handle = disk_.open(drive, fcb("A.TXT"));
    ASSERT_TRUE(handle);
    EXPECT_EQ(drive, 3);
    disk_.close(*handle);
    drive = 3;
    EXPECT_TRUE(disk_.identity(drive, fcb("A.TXT")));

    const auto not_ready = [](auto call) {
        try {
            call();
        } catch (const DiskFault& fault) {
            return fault.error_number() == 71;
        }
        return false;
    };
    for (std::uint8_t d = 1; d <= 25; ++d) {
        if (d == 3) continue;
        SCOPED_TRACE(int{d});
        std::uint8_t any = d;
        EXPECT_TRUE(not_ready([&] { disk_.open(any, fcb("A.TXT")); }));
        EXPECT_TRUE(not_ready([&] { disk_.remove(d, fcb("A.TXT")); }));
        EXPECT_TRUE(not_ready([&] { disk_.create(d, fcb("B.TXT")); }));
        EXPECT_TRUE(not_ready([&] { disk_.identity(d, fcb("A.TXT")); }));
        EXPECT_TRUE(not_ready([&] { disk_.search_first(d, fcb("????????.???")); }));
    }
    EXPECT_EQ(host_names(), std::vector<std::string>{"a.txt"});  // nothing removed or made
}

TEST_F(HostDiskTest, TheStartDirectoryStaysDriveCWhenItsPathChanges) {
    dir_.write("a.txt", "a");
    const auto moved = dir_.path.string() + "-moved";
    std::filesystem::rename(dir_.path, moved);
    EXPECT_EQ(read("A.TXT"), "a");
    std::filesystem::rename(moved, dir_.path);
}

// A folder that takes no new file is a write-protected disk (70), for a new
// output and for one that would replace a file, which stays as it was.
TEST(HostDisk, AFolderThatTakesNoFileIsWriteProtected) {
    TempDir dir;
    dir.write("IN.TXT", "input\r\n");
    dir.write("OLD.WS", "old");
    // Open to everyone for reading, to no one for writing.
    std::filesystem::permissions(dir.path, static_cast<std::filesystem::perms>(0555));
    const auto seen = in_unprivileged_child([&] {
        std::string outcomes;
        HostDisk disk(dir.path.string());
        FakePrinterPort printers;
        FileSlots slots(disk, printers, nullptr);
        slots.open_input(1, "IN.TXT");
        for (const char* name : {"NEW.WS", "OLD.WS", "old.ws"}) {
            outcomes += name;
            try {
                slots.open_output(2, name);
                outcomes += " opened";
            } catch (const Error& e) {
                outcomes += " error " + std::to_string(e.number());
            }
            outcomes += "\n";
        }
        return outcomes;
    });
    std::filesystem::permissions(dir.path, std::filesystem::perms::owner_all);
    if (!seen) GTEST_SKIP() << cannot_drop_privileges;
    EXPECT_EQ(*seen, "NEW.WS error 70\nOLD.WS error 70\nold.ws error 70\n");
    EXPECT_EQ(dir.read("OLD.WS"), "old");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"IN.TXT", "OLD.WS"}));
}

TEST(HostDisk, ADirectoryThatCannotBeOpenedFailsEveryCall) {
    HostDisk disk("/nonexistent/korvane");
    std::uint8_t drive = 0;
    EXPECT_THROW(disk.open(drive, fcb("A.TXT")), DiskFault);
    EXPECT_THROW(disk.create(0, fcb("A.TXT")), DiskFault);
    EXPECT_THROW(disk.search_first(0, fcb("????????.???")), DiskFault);
}

}  // namespace
}  // namespace korvane
