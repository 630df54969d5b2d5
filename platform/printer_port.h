// The printer ports LPT1-LPT3 (printers numbered 1-3), shaped like the PC's
// printer service: make a printer ready, print one byte and read back the
// status byte.
#pragma once

#include <cstdint>

namespace korvane {

class PrinterPort {
public:
    // Status bits as the PC printer service reports them.
    static constexpr std::uint8_t time_out = 0x01;
    static constexpr std::uint8_t io_error = 0x08;
    static constexpr std::uint8_t selected = 0x10;
    static constexpr std::uint8_t out_of_paper = 0x20;
    static constexpr std::uint8_t acknowledge = 0x40;
    static constexpr std::uint8_t not_busy = 0x80;

    virtual ~PrinterPort() = default;
    virtual bool installed(int printer) const = 0;
    virtual void make_ready(int printer) = 0;
    virtual std::uint8_t print(int printer, std::uint8_t byte) = 0;
};

}  // namespace korvane
