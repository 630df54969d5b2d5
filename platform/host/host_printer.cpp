// HostPrinterPort: one descriptor per installed printer, opened at start.
#include "platform/host/host_printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace korvane {

std::uint8_t printer_status(std::optional<int> status, int write_error) {
    std::uint8_t result = 0;
    if (write_error == 0) {
        // The device took the byte, so the printer was not busy for it; a
        // busy line straight afterwards is the printer at work, not a
        // time-out.
        result = PrinterPort::selected | PrinterPort::not_busy;
        if (status && (*status & LP_PSELECD) == 0) result &= ~PrinterPort::selected;
    } else if (write_error == EAGAIN || write_error == EWOULDBLOCK || write_error == ETIMEDOUT) {
        result = PrinterPort::time_out;
    } else {
        result = PrinterPort::io_error;
        if (write_error == ENOSPC) result |= PrinterPort::out_of_paper;
        if (status && (*status & LP_PBUSY) == 0) result |= PrinterPort::time_out;
    }
    if (status) {
        if ((*status & LP_POUTPA) != 0) result |= PrinterPort::out_of_paper;
        if ((*status & LP_PERRORP) == 0) result |= PrinterPort::io_error;  // the line is active low
    }
    return result;
}

PrinterDevices HostPrinterPort::host_devices() {
    PrinterDevices devices;
    for (int n = 0; n < 3; ++n) {
        const std::string number = std::to_string(n);
        devices[n] = {{"/dev/usb/lp" + number, false}, {"/dev/lp" + number, true}};
    }
    return devices;
}

HostPrinterPort::HostPrinterPort(const PrinterDevices& devices) {
    for (std::size_t n = 0; n < ports_.size(); ++n) {
        for (const PrinterDevice& device : devices[n]) {
            // Non-blocking only for the open itself: a FIFO without a reader
            // or a printer that is off must not hang the start.
            const int fd =
                ::open(device.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            ports_[n] = Port{fd, device.parallel_port};
            break;
        }
    }
}

HostPrinterPort::~HostPrinterPort() {
    for (const Port& port : ports_) {
        if (port.fd >= 0) ::close(port.fd);
    }
}

bool HostPrinterPort::installed(int printer) const {
    return printer >= 1 && printer <= 3 && ports_[printer - 1].fd >= 0;
}

// The device is made ready by opening it; there is nothing more to do.
void HostPrinterPort::make_ready(int) {}

std::uint8_t HostPrinterPort::print(int printer, std::uint8_t byte) {
    if (!installed(printer)) return io_error;
    const Port& port = ports_[printer - 1];
    int error = 0;
    for (;;) {
        const ssize_t sent = ::write(port.fd, &byte, 1);
        if (sent == 1) break;
        if (sent < 0 && errno == EINTR) continue;
        error = sent < 0 ? errno : EIO;
        break;
    }
    std::optional<int> status;
    if (port.parallel_port) {
        int lp_status = 0;
        if (::ioctl(port.fd, LPGETSTATUS, &lp_status) == 0) status = lp_status;
    }
    return printer_status(status, error);
}

}  // namespace korvane
