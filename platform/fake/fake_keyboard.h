// A keyboard for tests: plays a script of keys, one per wait. A script step
// can also be the break key pressed during that wait. A wait after the last
// step throws KeyScriptExhausted, so that a test whose program asks for more
// keys than it was given fails plainly instead of hanging.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "platform/break_flag.h"
#include "platform/keyboard.h"

namespace korvane {

struct KeyScriptExhausted : std::runtime_error {
    KeyScriptExhausted() : std::runtime_error("the key script is exhausted") {}
};

class FakeKeyboard : public Keyboard {
public:
    // `flag` is the flag that a scripted break raises.
    explicit FakeKeyboard(BreakFlag& flag) : flag_(flag) {}

    // Each byte is one character key: "\r" is Enter, "\x1b" Esc.
    FakeKeyboard& type(std::string_view text);
    FakeKeyboard& press(Key key);
    FakeKeyboard& press(ExtendedKey key) { return press(Key::extended(key)); }
    // The break key is pressed during the wait that reaches this step.
    FakeKeyboard& press_break();
    // `check` runs when the program reaches this wait, before the next key
    // is given: a test's look at the program's state at that moment.
    FakeKeyboard& then(std::function<void()> check);

    std::optional<Key> wait_key(const BreakFlag& flag) override;

    std::size_t waits() const { return waits_; }
    std::size_t keys_left() const { return script_.size(); }

private:
    struct BreakPress {};
    using Check = std::function<void()>;
    using Step = std::variant<Key, BreakPress, Check>;

    BreakFlag& flag_;
    std::deque<Step> script_;
    std::size_t waits_ = 0;
};

}  // namespace korvane
