// Printer ports for tests: which of LPT1-LPT3 are installed, the bytes each
// printer received, how often it was made ready, and a script of status
// bytes that the next prints give back (a ready status once it runs out).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/printer_port.h"

namespace korvane {

class FakePrinterPort : public PrinterPort {
public:
    static constexpr std::uint8_t ready = selected | not_busy;

    FakePrinterPort() = default;

    void install(int printer, bool on = true) { at(installed_, printer) = on; }
    // Status bytes for the next prints on that printer, one per byte.
    void script(int printer, std::initializer_list<std::uint8_t> statuses);

    const std::string& printed(int printer) const { return at(printed_, printer); }
    int times_made_ready(int printer) const { return at(made_ready_, printer); }

    bool installed(int printer) const override;
    void make_ready(int printer) override;
    std::uint8_t print(int printer, std::uint8_t byte) override;

private:
    static std::size_t index(int printer);
    template <class T>
    static T& at(std::array<T, 3>& a, int printer) {
        return a[index(printer)];
    }
    template <class T>
    static const T& at(const std::array<T, 3>& a, int printer) {
        return a[index(printer)];
    }

    std::array<bool, 3> installed_{};
    std::array<std::string, 3> printed_;
    std::array<int, 3> made_ready_{};
    std::array<std::deque<std::uint8_t>, 3> script_;
};

}  // namespace korvane
