// The printer ports on the host: LPTn is the host's line-printer device
// n - 1, the USB printer class device (/dev/usb/lp0..2) where there is
// one, else the parallel-port one (/dev/lp0..2). A printer is installed
// when its device can be opened for writing when the program starts.
//
// The status byte after each byte printed: a byte the device took is
// "selected, not busy"; a parallel-port device also tells paper-out and
// error, which are passed on. A failed write is an I/O error (a full
// device, which is how the line-printer drivers report paper out, also
// out of paper); a device that goes away (a pipe whose reader ended) is an
// I/O error too, never a SIGPIPE.
//
// A printer that takes no byte for the time-out is a time-out: 20 seconds,
// the PC printer service's default time-out count of 20 taken as seconds.
// So is a wait that the break flag cuts short (a break or a request to
// end), which the program then acts on.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/printer_port.h"

namespace korvane {

class BreakFlag;

struct PrinterDevice {
    std::string path;
    bool parallel_port = false;  // has the parallel-port status (LPGETSTATUS)
};

// For printers 1-3, the devices tried in order.
using PrinterDevices = std::array<std::vector<PrinterDevice>, 3>;

// The status byte of the printer service after one byte: `status` is the
// parallel-port status register where the device gives it, `write_error`
// the errno of the failed write, or 0 when the device took the byte.
std::uint8_t printer_status(std::optional<int> status, int write_error);

class HostPrinterPort final : public PrinterPort {
public:
    static PrinterDevices host_devices();

    static constexpr std::chrono::milliseconds default_wait_limit{20'000};

    // Opens the devices at once: this is the program's start. A set
    // `flag` ends a wait for the printer early.
    explicit HostPrinterPort(const PrinterDevices& devices = host_devices(),
                             const BreakFlag* flag = nullptr,
                             std::chrono::milliseconds wait_limit = default_wait_limit);
    ~HostPrinterPort() override;
    HostPrinterPort(const HostPrinterPort&) = delete;
    HostPrinterPort& operator=(const HostPrinterPort&) = delete;

    bool installed(int printer) const override;
    void make_ready(int printer) override;
    std::uint8_t print(int printer, std::uint8_t byte) override;

private:
    struct Port {
        int fd = -1;
        bool parallel_port = false;
    };
    // 0 when the device took the byte, else the errno of the failure
    // (ETIMEDOUT when it took none in time).
    int send(int fd, std::uint8_t byte) const;

    std::array<Port, 3> ports_{};
    const BreakFlag* flag_;
    std::chrono::milliseconds wait_limit_;
};

}  // namespace korvane
