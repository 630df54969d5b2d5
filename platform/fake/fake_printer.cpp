#include "platform/fake/fake_printer.h"

#include <stdexcept>

namespace korvane {

std::size_t FakePrinterPort::index(int printer) {
    if (printer < 1 || printer > 3) throw std::out_of_range("FakePrinterPort: printer 1-3");
    return static_cast<std::size_t>(printer - 1);
}

void FakePrinterPort::script(int printer, std::initializer_list<std::uint8_t> statuses) {
    auto& queue = at(script_, printer);
    queue.insert(queue.end(), statuses.begin(), statuses.end());
}

bool FakePrinterPort::installed(int printer) const {
    return at(installed_, printer);
}

void FakePrinterPort::make_ready(int printer) {
    ++at(made_ready_, printer);
}

std::uint8_t FakePrinterPort::print(int printer, std::uint8_t byte) {
    at(printed_, printer).push_back(static_cast<char>(byte));
    auto& queue = at(script_, printer);
    if (queue.empty()) return ready;
    const std::uint8_t status = queue.front();
    queue.pop_front();
    return status;
}

}  // namespace korvane
