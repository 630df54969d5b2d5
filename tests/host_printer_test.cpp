#include "platform/host/host_printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/lp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/break_flag.h"
#include "platform/fake/fake_disk.h"
#include "platform/fake/fake_keyboard.h"
#include "platform/fake/fake_sound.h"
#include "platform/fake/fake_video.h"
#include "platform/host/host_signals.h"
#include "shell/program.h"
#include "tests/support/program_rig.h"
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
    // A reader gone is a fault, and no SIGPIPE ends the program.
    EXPECT_EQ(port.print(1, 'B'), PrinterPort::io_error);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A FIFO standing for a printer that stops taking bytes: a reader that
// reads nothing, and the pipe already full.
struct StalledPrinter {
    TempDir dir;
    int reader = -1;
    explicit StalledPrinter(bool fill = true) {
        const std::string fifo = dir.file("lp");
        if (::mkfifo(fifo.c_str(), 0644) != 0) throw std::runtime_error("mkfifo");
        reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        if (!fill) return;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        const std::string block(4096, 'x');
        while (::write(writer, block.data(), block.size()) > 0) {
        }
        while (::write(writer, block.data(), 1) > 0) {
        }
        ::close(writer);
    }
    ~StalledPrinter() {
        if (reader >= 0) ::close(reader);
    }
    PrinterDevices devices() const { return only_first({{dir.file("lp"), false}}); }
};

TEST(HostPrinter, APrinterThatTakesNoByteInTimeIsATimeOut) {
    StalledPrinter printer;
    HostPrinterPort port(printer.devices(), nullptr, std::chrono::milliseconds(100));
    ASSERT_TRUE(port.installed(1));
    EXPECT_EQ(port.print(1, 'A'), PrinterPort::time_out);
    EXPECT_EQ(port.print(1, 'B'), PrinterPort::time_out);
}

TEST(HostPrinter, ABreakOrARequestToEndCutsTheWaitShort) {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        StalledPrinter printer;
        BreakFlag flag;
        BreakSignals signals(flag);
        // Far longer than the test may take: only the signal ends the wait.
        HostPrinterPort port(printer.devices(), &flag, std::chrono::hours(1));
        const pthread_t waiting = ::pthread_self();
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::pthread_kill(waiting, signal_number);
        });
        EXPECT_EQ(port.print(1, 'A'), PrinterPort::time_out);
        sender.join();
        EXPECT_TRUE(flag.is_set());
        EXPECT_EQ(flag.termination_requested(), signal_number != SIGINT);
    }
}

// The whole program converting to LPT1:, with a FIFO for the printer.
struct PrintingRig {
    explicit PrintingRig(const PrinterDevices& devices,
                         std::chrono::milliseconds wait_limit = std::chrono::hours(1))
        : printers(devices, &flag, wait_limit) {
        // Text enough to fill the pipe many times over.
        std::string text;
        for (int i = 0; i < 20'000; ++i) text += "A line of text for the printer.\r\n";
        disk.add_file("IN.TXT", text);
        keyboard.type("1\r").type("IN.TXT\r").type("LPT1:\r");
    }
    int run() { return run_program(machine); }
    std::string screen_text() const { return ProgramRig::text(video.screen()); }

    BreakFlag flag;
    FakeVideo video;
    FakeKeyboard keyboard{flag};
    FakeClock clock;
    FakeSpeaker speaker{clock};
    FakeDisk disk;
    HostPrinterPort printers;
    Machine machine{video, keyboard, clock, speaker, flag, disk, printers};
};

TEST(HostPrinterProgram, EveryWayAStalledOrVanishedPrinterEndsIsReportedAndTheConsoleGivenBack) {
    enum class Event { time_out, break_key, terminate, reader_gone };
    const struct {
        const char* label;
        Event event;
        const char* last_line;
    } cases[] = {
        {"no byte taken in time", Event::time_out, "Device Timeout in line "},
        {"break during the wait", Event::break_key, "*Break*"},
        {"SIGTERM during the wait", Event::terminate, "*Break*"},
        {"the reader goes away", Event::reader_gone, "Device Fault in line "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StalledPrinter printer(false);
        PrintingRig rig(printer.devices(), c.event == Event::time_out
                                               ? std::chrono::milliseconds(200)
                                               : std::chrono::hours(1));
        BreakSignals signals(rig.flag);
        const pthread_t program = ::pthread_self();
        std::thread other([&] {
            if (c.event == Event::time_out) return;
            // Once the pipe is full the program waits for the printer.
            for (int queued = 0; queued < 65536;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ::ioctl(printer.reader, FIONREAD, &queued);
            }
            if (c.event == Event::reader_gone) {
                ::close(std::exchange(printer.reader, -1));
            } else {
                ::pthread_kill(program, c.event == Event::break_key ? SIGINT : SIGTERM);
            }
        });
        EXPECT_EQ(rig.run(), 0);
        other.join();
        const std::string screen = rig.screen_text();
        const std::string shown = screen.substr(0, screen.find_last_not_of('\n') + 1);
        const std::string last = shown.substr(shown.find_last_of('\n') + 1);
        EXPECT_EQ(last.substr(0, std::string_view(c.last_line).size()), c.last_line) << screen;
        EXPECT_EQ(rig.video.restore_count(), 1);
    }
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
