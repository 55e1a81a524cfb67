// Scancode translation: every key the host can report lands on its W3C name.
#include "input/key.hpp"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velorinth::input {
namespace {

// Checks two steps in a row: an integer scancode goes through key_from_scancode to a Key, and
// key_name turns that Key into text. A table pins chosen pairs, including inputs that must come
// out as "Unknown". A sweep over whole scancode ranges then looks for keys that collapse into one
// another, and a last pass does the same for the names of the Key values.
struct ScancodeCase {
    int scancode;
    std::string_view name;
};

TEST(KeyFromScancode, NamesTheKeysTheGameAndPlayersUse) {
    const ScancodeCase cases[] = {
        {SDL_SCANCODE_A, "KeyA"},
        {SDL_SCANCODE_Z, "KeyZ"},
        {SDL_SCANCODE_1, "Digit1"},
        {SDL_SCANCODE_9, "Digit9"},
        {SDL_SCANCODE_0, "Digit0"},
        {SDL_SCANCODE_F1, "F1"},
        {SDL_SCANCODE_F11, "F11"},
        {SDL_SCANCODE_F12, "F12"},
        {SDL_SCANCODE_F13, "F13"},
        {SDL_SCANCODE_F24, "F24"},
        {SDL_SCANCODE_UP, "ArrowUp"},
        {SDL_SCANCODE_DOWN, "ArrowDown"},
        {SDL_SCANCODE_LEFT, "ArrowLeft"},
        {SDL_SCANCODE_RIGHT, "ArrowRight"},
        {SDL_SCANCODE_SPACE, "Space"},
        {SDL_SCANCODE_RETURN, "Enter"},
        {SDL_SCANCODE_KP_ENTER, "NumpadEnter"},
        {SDL_SCANCODE_ESCAPE, "Escape"},
        {SDL_SCANCODE_BACKSPACE, "Backspace"},
        {SDL_SCANCODE_TAB, "Tab"},
        {SDL_SCANCODE_LSHIFT, "ShiftLeft"},
        {SDL_SCANCODE_RSHIFT, "ShiftRight"},
        {SDL_SCANCODE_LCTRL, "ControlLeft"},
        {SDL_SCANCODE_RALT, "AltRight"},
        {SDL_SCANCODE_LGUI, "MetaLeft"},
        {SDL_SCANCODE_KP_0, "Numpad0"},
        {SDL_SCANCODE_KP_1, "Numpad1"},
        {SDL_SCANCODE_KP_9, "Numpad9"},
        {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
        {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
        {SDL_SCANCODE_KP_PERIOD, "NumpadDecimal"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "NumLock"},
        {SDL_SCANCODE_HOME, "Home"},
        {SDL_SCANCODE_END, "End"},
        {SDL_SCANCODE_PAGEUP, "PageUp"},
        {SDL_SCANCODE_PAGEDOWN, "PageDown"},
        {SDL_SCANCODE_INSERT, "Insert"},
        {SDL_SCANCODE_DELETE, "Delete"},
        {SDL_SCANCODE_GRAVE, "Backquote"},
        {SDL_SCANCODE_APOSTROPHE, "Quote"},
        {SDL_SCANCODE_EQUALS, "Equal"},
        {SDL_SCANCODE_NONUSBACKSLASH, "IntlBackslash"},
        {SDL_SCANCODE_PRINTSCREEN, "PrintScreen"},
        {SDL_SCANCODE_PAUSE, "Pause"},
        {SDL_SCANCODE_UNKNOWN, "Unknown"},
        {SDL_SCANCODE_KP_XOR, "Unknown"},
        {-5, "Unknown"},
        {SDL_NUM_SCANCODES + 10, "Unknown"},
    };
    // Unmapped input must give the name "Unknown" rather than fail, and that holds for a negative
    // code and for one past SDL's scancode count too. The scancode is added to the message because
    // the names alone would not show which row failed.
    for (const auto& [scancode, name] : cases) {
        EXPECT_EQ(key_name(key_from_scancode(scancode)), name) << "scancode " << scancode;
    }
}

TEST(KeyFromScancode, KeepsLettersDigitsAndFunctionKeysApart) {
    std::set<Key> seen;
    auto add_range = [&](int first, int last) {
        for (int code = first; code <= last; ++code)
            seen.insert(key_from_scancode(code));
    };
    // SDL numbers the letters, then 1 to 9, then 0 without a gap, so this one range covers 36
    // keys. The keypad range likewise ends at 0, after 9.
    add_range(SDL_SCANCODE_A, SDL_SCANCODE_0);
    add_range(SDL_SCANCODE_F1, SDL_SCANCODE_F12);
    add_range(SDL_SCANCODE_F13, SDL_SCANCODE_F24);
    add_range(SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_0);
    EXPECT_EQ(seen.size(), 26u + 10u + 24u + 10u);
    // The size alone is not enough: if a single scancode were unmapped, Unknown would take its
    // place in the set and the count would still be 70.
    EXPECT_FALSE(seen.contains(Key::Unknown));
}

TEST(KeyName, NamesEveryKeyUniquely) {
    std::set<std::string_view> names;
    for (std::size_t value = 0; value < KEY_COUNT; ++value)
        names.insert(key_name(static_cast<Key>(value)));
    // A set drops duplicates, so two keys sharing a name would leave fewer names than KEY_COUNT.
    EXPECT_EQ(names.size(), KEY_COUNT);
    EXPECT_EQ(key_name(Key::F35), "F35");
}

}  // namespace
}  // namespace velorinth::input
