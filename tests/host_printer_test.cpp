#include "platform/host/host_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace korvane {
namespace {

constexpr std::uint8_t ready = PrinterPort::selected | PrinterPort::not_busy;

PrinterDevices only_first(std::vector<PrinterDevice> devices) {
    PrinterDevices all;
    all[0] = std::move(devices);
    return all;
}

TEST(HostPrinter, AFileStandingForTheDeviceGetsEveryByte) {
    TempDir dir;
    dir.write("lp", "");
    HostPrinterPort port(only_first({{dir.file("missing"), false}, {dir.file("lp"), false}}));
    EXPECT_TRUE(port.installed(1));
    EXPECT_FALSE(port.installed(2));
    EXPECT_FALSE(port.installed(0));
    EXPECT_FALSE(port.installed(4));
    port.make_ready(1);
    for (const std::uint8_t byte : {std::uint8_t{'A'}, std::uint8_t{13}, std::uint8_t{10},
                                    std::uint8_t{0}, std::uint8_t{255}}) {
        EXPECT_EQ(port.print(1, byte), ready);
    }
    EXPECT_EQ(dir.read("lp"), std::string("A\r\n\0\xFF", 5));
}

TEST(HostPrinter, ADeviceThatCannotBeOpenedAtStartIsNotInstalled) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    // A pipe nobody reads cannot be opened for writing without waiting.
    HostPrinterPort port(only_first({{dir.file("fifo"), false}, {dir.file("missing"), false}}));
    EXPECT_FALSE(port.installed(1));
}

TEST(HostPrinter, AFailedWriteIsAnIoError) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    const int reader = ::open(dir.file("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HostPrinterPort port(only_first({{dir.file("fifo"), false}}));
    ASSERT_TRUE(port.installed(1));
    EXPECT_EQ(port.print(1, 'A'), ready);
    ::close(reader);
    const auto old = ::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(port.print(1, 'B'), PrinterPort::io_error);
    ::signal(SIGPIPE, old);
}

TEST(HostPrinter, AFullDeviceIsOutOfPaper) {
    // The line-printer drivers report paper out as a full device.
    HostPrinterPort port(only_first({{"/dev/full", false}}));
    if (!port.installed(1)) GTEST_SKIP() << "no /dev/full here";
    EXPECT_EQ(port.print(1, 'A'), PrinterPort::io_error | PrinterPort::out_of_paper);
}

TEST(HostPrinter, TheParallelPortStatusIsPassedOn) {
    const int fine = LP_PBUSY | LP_PSELECD | LP_PERRORP;
    const struct {
        int status;
        int write_error;
        std::uint8_t expected;
    } cases[] = {
        {fine, 0, ready},
        // Busy right after a byte was taken is the printer at work.
        {LP_PSELECD | LP_PERRORP, 0, ready},
        {LP_PBUSY | LP_PERRORP, 0, PrinterPort::not_busy},  // off line
        // Paper out raises the error line too: error 27.
        {LP_PBUSY | LP_PSELECD | LP_POUTPA, 0,
         ready | PrinterPort::out_of_paper | PrinterPort::io_error},
        {LP_PBUSY | LP_PSELECD, EIO, PrinterPort::io_error},
        {LP_PSELECD | LP_PERRORP, EIO, PrinterPort::io_error | PrinterPort::time_out},
        {fine, ETIMEDOUT, PrinterPort::time_out},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printer_status(c.status, c.write_error), c.expected)
            << "status " << c.status << ", error " << c.write_error;
    }
    EXPECT_EQ(printer_status(std::nullopt, 0), ready);
}

}  // namespace
}  // namespace korvane
