// HostPrinterPort: one descriptor per installed printer, opened at start.
#include "platform/host/host_printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/break_flag.h"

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

HostPrinterPort::HostPrinterPort(const PrinterDevices& devices, const BreakFlag* flag,
                                 std::chrono::milliseconds wait_limit)
    : flag_(flag), wait_limit_(wait_limit) {
    for (std::size_t n = 0; n < ports_.size(); ++n) {
        for (const PrinterDevice& device : devices[n]) {
            // Non-blocking: a FIFO without a reader or a printer that is off
            // must not hang the start, and a printer that stops taking bytes
            // is waited for with a time limit.
            const int fd =
                ::open(device.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) continue;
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

namespace {

// One write with SIGPIPE held back: a reader that went away is EPIPE, and
// the signal it raised is taken off again (one that was already waiting
// stays).
ssize_t write_without_sigpipe(int fd, std::uint8_t byte) {
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t old;
    sigset_t pending;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    const ssize_t sent = ::write(fd, &byte, 1);
    const int error = errno;
    if (sent < 0 && error == EPIPE && !was_pending) {
        const timespec now{};
        sigtimedwait(&pipe_only, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return sent;
}

}  // namespace

int HostPrinterPort::send(int fd, std::uint8_t byte) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + wait_limit_;
    // Longest sleep between looks at the break flag: a signal that comes
    // just before the poll does not wake it.
    constexpr std::chrono::milliseconds look_again{50};
    bool said_ready = false;
    for (;;) {
        const ssize_t sent = write_without_sigpipe(fd, byte);
        if (sent == 1) return 0;
        if (sent < 0 && errno == EINTR) continue;
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return sent < 0 ? errno : EIO;
        if (flag_ != nullptr && flag_->is_set()) return ETIMEDOUT;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        const int wait = static_cast<int>(std::min(left, look_again).count());
        // A device without a readiness test says it is ready at once: then
        // the wait is a sleep.
        pollfd p{fd, POLLOUT, 0};
        const int ready = said_ready ? ::poll(nullptr, 0, wait) : ::poll(&p, 1, wait);
        said_ready = ready > 0;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) != 0) continue;  // the write says why
    }
}

std::uint8_t HostPrinterPort::print(int printer, std::uint8_t byte) {
    if (!installed(printer)) return io_error;
    const Port& port = ports_[printer - 1];
    const int error = send(port.fd, byte);
    std::optional<int> status;
    if (port.parallel_port) {
        int lp_status = 0;
        if (::ioctl(port.fd, LPGETSTATUS, &lp_status) == 0) status = lp_status;
    }
    return printer_status(status, error);
}

}  // namespace korvane
