// The input descriptor as the conversions to the modern targets and --info
// read it: a regular file that starts over, a pipe that cannot, the end met
// once, the progress counted and taken back, and a failure thrown with its
// errno.
#include "batch/descriptor_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "batch/text_check.h"

namespace korvane::batch {
namespace {

std::string drained(DescriptorSource& source, std::size_t block, bool ahead) {
    std::string text;
    std::vector<std::uint8_t> buffer(block);
    for (;;) {
        std::size_t n = 0;
        if (ahead) {
            source.start_read(buffer.data(), buffer.size());
            n = source.finish_read();
        } else {
            n = source.read(buffer.data(), buffer.size());
        }
        if (n == 0) return text;
        text.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
}

// A regular file holding `text`, open for reading at `offset`.
int regular_file(const std::string& text, off_t offset) {
    std::FILE* file = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    ::lseek(fd, offset, SEEK_SET);
    return fd;
}

TEST(DescriptorSource, ARegularFileStartsOverFromWhereItStoodAndTakesItsProgressBack) {
    const std::string text = "head:" + std::string(10000, 'x') + "tail";
    struct Case {
        const char* what;
        bool background;
        std::size_t block;
    };
    for (const Case& c :
         {Case{"read in the caller's thread", false, 4096},
          Case{"read ahead on a thread", true, 4096}, Case{"one byte at a time", false, 1}}) {
        SCOPED_TRACE(c.what);
        const int fd = regular_file(text, 5);
        std::atomic<std::uint64_t> counter{0};
        TextCheck check(TextCheck::Reading::document);
        {
            DescriptorSource source(fd, &counter, c.background, &check);
            ASSERT_TRUE(source.can_restart());
            EXPECT_EQ(drained(source, c.block, c.background), text.substr(5));
            EXPECT_EQ(source.total(), text.size() - 5);
            source.restart();
            EXPECT_EQ(source.total(), 0u);
            EXPECT_EQ(drained(source, c.block, c.background), text.substr(5));
        }
        // Told once, though read twice.
        EXPECT_EQ(counter.load(), text.size() - 5);
        ::close(fd);
    }
}

TEST(DescriptorSource, APipeIsReadToItsEndAndCannotStartOver) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "read ahead on a thread" : "read in the caller's thread");
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ASSERT_EQ(::write(ends[1], "abc", 3), 3);
        ::close(ends[1]);
        DescriptorSource source(ends[0], nullptr, background);
        EXPECT_FALSE(source.can_restart());
        EXPECT_EQ(drained(source, 2, background), "abc");
        ::close(ends[0]);
    }
}

// As a terminal gives more after a read of nothing, a file may grow: the
// end once met stays the end, until the source starts over.
TEST(DescriptorSource, TheEndOnceMetIsNotAskedForAgain) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "read ahead on a thread" : "read in the caller's thread");
        const int fd = regular_file("abc", 0);
        DescriptorSource source(fd, nullptr, background);
        EXPECT_EQ(drained(source, 16, background), "abc");
        ASSERT_EQ(::pwrite(fd, "def", 3, 3), 3);
        EXPECT_EQ(drained(source, 16, background), "");
        source.restart();
        EXPECT_EQ(drained(source, 16, background), "abcdef");
        ::close(fd);
    }
}

TEST(DescriptorSource, AFailedReadIsThrownWithItsErrno) {
    const int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    DescriptorSource source(fd);
    std::uint8_t buffer[16];
    try {
        source.read(buffer, sizeof buffer);
        ADD_FAILURE() << "no failure thrown";
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.error_number, EBADF);
    }
    ::close(fd);
}

}  // namespace
}  // namespace korvane::batch
