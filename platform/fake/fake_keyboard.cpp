#include "platform/fake/fake_keyboard.h"

namespace korvane {

FakeKeyboard& FakeKeyboard::type(std::string_view text) {
    for (const char c : text) script_.emplace_back(Key::character(static_cast<std::uint8_t>(c)));
    return *this;
}

FakeKeyboard& FakeKeyboard::press(Key key) {
    script_.emplace_back(key);
    return *this;
}

FakeKeyboard& FakeKeyboard::press_break() {
    script_.emplace_back(BreakPress{});
    return *this;
}

FakeKeyboard& FakeKeyboard::then(std::function<void()> check) {
    script_.emplace_back(std::move(check));
    return *this;
}

std::optional<Key> FakeKeyboard::wait_key(const BreakFlag& flag) {
    ++waits_;
    if (flag.is_set()) return std::nullopt;
    while (!script_.empty() && std::holds_alternative<Check>(script_.front())) {
        const Check check = std::get<Check>(script_.front());
        script_.pop_front();
        check();
    }
    if (script_.empty()) throw KeyScriptExhausted();
    const Step step = script_.front();
    script_.pop_front();
    if (std::holds_alternative<BreakPress>(step)) {
        flag_.raise();
        return std::nullopt;
    }
    return std::get<Key>(step);
}

}  // namespace korvane
