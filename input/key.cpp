// Scancode translation for keyboard events coming from the window host.
#include "input/key.hpp"

#include <SDL_scancode.h>

#include <array>

namespace velorinth::input {

namespace {

// Turns the window host's numeric scancodes into Key values, and Key values into printable names.
// Letters, digits 1 to 9, function keys and keypad digits 1 to 9 are translated by arithmetic on
// contiguous runs; the other codes go through a switch that ends in Key::Unknown. The name table
// expands the same X-macro list as the enum, so a key's value is also its row, with Unknown at 0.
// No state is kept, so calls may come in any order. Keys are told apart by position, not by the
// printed letter: the A key of an AZERTY board arrives as SDL_SCANCODE_Q and becomes KeyQ.
constexpr std::array<std::string_view, KEY_COUNT> KEY_NAMES = {"Unknown",
#define VELORINTH_KEY_NAME(name) #name,
                                                               VELORINTH_KEY_LIST(VELORINTH_KEY_NAME)
#undef VELORINTH_KEY_NAME
};

// A run of scancodes that maps onto a run of keys in the same order.
Key offset(Key first, int steps) {
    // Correct only while both enumerations run in step without gaps, since the result is not
    // checked. For SDL_SCANCODE_C the step is 6 - 4 = 2, and KeyA + 2 is KeyC. Inserting or
    // reordering entries inside such a run of VELORINTH_KEY_LIST would shift the keys after that
    // point.
    return static_cast<Key>(static_cast<int>(first) + steps);
}

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run of the
// program.
std::string_view key_name(Key key) {
    auto index = static_cast<std::size_t>(key);
    // A number past the last key that was cast to Key gets row 0 instead of a read beyond the
    // table.
    return index < KEY_NAMES.size() ? KEY_NAMES[index] : KEY_NAMES[0];
}

// The five ranges tested first do not overlap, so their order is free. Several scancodes share one
// key, for example both mute codes, so a Key cannot be turned back into the exact scancode it came
// from.
Key key_from_scancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return offset(Key::KeyA, scancode - SDL_SCANCODE_A);
    // SDL orders the digit row 1..9 then 0, like the keyboard.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return offset(Key::Digit1, scancode - SDL_SCANCODE_1);
    // The function keys need two runs because SDL numbers F1 to F12 as 58 to 69 but F13 to F24 as
    // 104 to 115. Stretching this run would turn Print Screen, 70, into F1 + 12, which is F13.
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return offset(Key::F1, scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        return offset(Key::F13, scancode - SDL_SCANCODE_F13);
    }
    // Keypad 0 stays out of this run: SDL puts it after 9, while Key puts Numpad0 before Numpad1.
    // Treated as a tenth step it would come out as NumpadAdd.
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return offset(Key::Numpad1, scancode - SDL_SCANCODE_KP_1);
    }
    switch (scancode) {
        // SDL's 0 is nine steps after its 1, but Digit1 + 9 is Equal in the key list, so the digit
        // needs a case of its own.
        case SDL_SCANCODE_0:
            return Key::Digit0;
        case SDL_SCANCODE_RETURN:
            return Key::Enter;
        // A second Return code that some keyboards send; it shares Enter with the main one, while
        // the keypad's Enter further down stays a separate key.
        case SDL_SCANCODE_RETURN2:
            return Key::Enter;
        case SDL_SCANCODE_ESCAPE:
            return Key::Escape;
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_MINUS:
            return Key::Minus;
        case SDL_SCANCODE_EQUALS:
            return Key::Equal;
        case SDL_SCANCODE_LEFTBRACKET:
            return Key::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET:
            return Key::BracketRight;
        case SDL_SCANCODE_BACKSLASH:
            return Key::Backslash;
        // The ISO key left of Enter sits where Backslash sits on ANSI boards.
        case SDL_SCANCODE_NONUSHASH:
            return Key::Backslash;
        case SDL_SCANCODE_SEMICOLON:
            return Key::Semicolon;
        case SDL_SCANCODE_APOSTROPHE:
            return Key::Quote;
        case SDL_SCANCODE_GRAVE:
            return Key::Backquote;
        case SDL_SCANCODE_COMMA:
            return Key::Comma;
        case SDL_SCANCODE_PERIOD:
            return Key::Period;
        case SDL_SCANCODE_SLASH:
            return Key::Slash;
        case SDL_SCANCODE_CAPSLOCK:
            return Key::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN:
            return Key::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK:
            return Key::ScrollLock;
        case SDL_SCANCODE_PAUSE:
            return Key::Pause;
        case SDL_SCANCODE_INSERT:
            return Key::Insert;
        case SDL_SCANCODE_HOME:
            return Key::Home;
        case SDL_SCANCODE_PAGEUP:
            return Key::PageUp;
        case SDL_SCANCODE_DELETE:
            return Key::Delete;
        case SDL_SCANCODE_END:
            return Key::End;
        case SDL_SCANCODE_PAGEDOWN:
            return Key::PageDown;
        case SDL_SCANCODE_RIGHT:
            return Key::ArrowRight;
        case SDL_SCANCODE_LEFT:
            return Key::ArrowLeft;
        case SDL_SCANCODE_DOWN:
            return Key::ArrowDown;
        case SDL_SCANCODE_UP:
            return Key::ArrowUp;
        // SDL uses this one code for Num Lock on PC boards and for Clear on Mac boards, so a Mac
        // keypad's Clear key arrives as NumLock, not as NumpadClear.
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return Key::NumLock;
        case SDL_SCANCODE_KP_DIVIDE:
            return Key::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY:
            return Key::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS:
            return Key::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS:
            return Key::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER:
            return Key::NumpadEnter;
        case SDL_SCANCODE_KP_0:
            return Key::Numpad0;
        case SDL_SCANCODE_KP_PERIOD:
            return Key::NumpadDecimal;
        case SDL_SCANCODE_KP_EQUALS:
            return Key::NumpadEqual;
        case SDL_SCANCODE_KP_EQUALSAS400:
            return Key::NumpadEqual;
        case SDL_SCANCODE_KP_COMMA:
            return Key::NumpadComma;
        case SDL_SCANCODE_KP_LEFTPAREN:
            return Key::NumpadParenLeft;
        case SDL_SCANCODE_KP_RIGHTPAREN:
            return Key::NumpadParenRight;
        case SDL_SCANCODE_KP_BACKSPACE:
            return Key::NumpadBackspace;
        case SDL_SCANCODE_KP_HASH:
            return Key::NumpadHash;
        case SDL_SCANCODE_KP_MEMSTORE:
            return Key::NumpadMemoryStore;
        case SDL_SCANCODE_KP_MEMRECALL:
            return Key::NumpadMemoryRecall;
        case SDL_SCANCODE_KP_MEMCLEAR:
            return Key::NumpadMemoryClear;
        case SDL_SCANCODE_KP_MEMADD:
            return Key::NumpadMemoryAdd;
        case SDL_SCANCODE_KP_MEMSUBTRACT:
            return Key::NumpadMemorySubtract;
        case SDL_SCANCODE_KP_CLEAR:
            return Key::NumpadClear;
        case SDL_SCANCODE_KP_CLEARENTRY:
            return Key::NumpadClearEntry;
        // The extra ISO key beside the left Shift. It keeps its own value, unlike the ISO key next
        // to Enter, because ISO boards have both and bindings must be able to tell them apart.
        case SDL_SCANCODE_NONUSBACKSLASH:
            return Key::IntlBackslash;
        case SDL_SCANCODE_APPLICATION:
            return Key::ContextMenu;
        case SDL_SCANCODE_MENU:
            return Key::ContextMenu;
        case SDL_SCANCODE_POWER:
            return Key::Power;
        case SDL_SCANCODE_HELP:
            return Key::Help;
        case SDL_SCANCODE_SELECT:
            return Key::Select;
        // Shares BrowserStop with SDL_SCANCODE_AC_STOP below, so the two keys look the same to
        // callers.
        case SDL_SCANCODE_STOP:
            return Key::BrowserStop;
        case SDL_SCANCODE_AGAIN:
            return Key::Again;
        case SDL_SCANCODE_UNDO:
            return Key::Undo;
        case SDL_SCANCODE_CUT:
            return Key::Cut;
        case SDL_SCANCODE_COPY:
            return Key::Copy;
        case SDL_SCANCODE_PASTE:
            return Key::Paste;
        case SDL_SCANCODE_FIND:
            return Key::Find;
        case SDL_SCANCODE_MUTE:
            return Key::AudioVolumeMute;
        case SDL_SCANCODE_VOLUMEUP:
            return Key::AudioVolumeUp;
        case SDL_SCANCODE_VOLUMEDOWN:
            return Key::AudioVolumeDown;
        // The International and Lang codes are numbered positions on Asian keyboards. The
        // International ones pair up with Key names that carry no number, so the pairing has to be
        // spelled out here; 3, for example, is the Yen key.
        case SDL_SCANCODE_INTERNATIONAL1:
            return Key::IntlRo;
        case SDL_SCANCODE_INTERNATIONAL2:
            return Key::KanaMode;
        case SDL_SCANCODE_INTERNATIONAL3:
            return Key::IntlYen;
        case SDL_SCANCODE_INTERNATIONAL4:
            return Key::Convert;
        case SDL_SCANCODE_INTERNATIONAL5:
            return Key::NonConvert;
        case SDL_SCANCODE_LANG1:
            return Key::Lang1;
        case SDL_SCANCODE_LANG2:
            return Key::Lang2;
        case SDL_SCANCODE_LANG3:
            return Key::Lang3;
        case SDL_SCANCODE_LANG4:
            return Key::Lang4;
        case SDL_SCANCODE_LANG5:
            return Key::Lang5;
        // Left and right modifiers stay separate keys; code that wants either Control has to test
        // both ControlLeft and ControlRight.
        case SDL_SCANCODE_LCTRL:
            return Key::ControlLeft;
        case SDL_SCANCODE_LSHIFT:
            return Key::ShiftLeft;
        case SDL_SCANCODE_LALT:
            return Key::AltLeft;
        case SDL_SCANCODE_LGUI:
            return Key::MetaLeft;
        case SDL_SCANCODE_RCTRL:
            return Key::ControlRight;
        case SDL_SCANCODE_RSHIFT:
            return Key::ShiftRight;
        case SDL_SCANCODE_RALT:
            return Key::AltRight;
        case SDL_SCANCODE_RGUI:
            return Key::MetaRight;
        case SDL_SCANCODE_AUDIONEXT:
            return Key::MediaTrackNext;
        case SDL_SCANCODE_AUDIOPREV:
            return Key::MediaTrackPrevious;
        case SDL_SCANCODE_AUDIOSTOP:
            return Key::MediaStop;
        case SDL_SCANCODE_AUDIOPLAY:
            return Key::MediaPlayPause;
        // SDL has one mute code among the keyboard keys and another among the media keys; both
        // give the same Key.
        case SDL_SCANCODE_AUDIOMUTE:
            return Key::AudioVolumeMute;
        case SDL_SCANCODE_MEDIASELECT:
            return Key::MediaSelect;
        case SDL_SCANCODE_MAIL:
            return Key::LaunchMail;
        // The key list has no calculator or computer entry; the W3C names for these keys are
        // LaunchApp2 and LaunchApp1, which the APP2 and APP1 codes below also produce.
        case SDL_SCANCODE_CALCULATOR:
            return Key::LaunchApp2;
        case SDL_SCANCODE_COMPUTER:
            return Key::LaunchApp1;
        case SDL_SCANCODE_AC_SEARCH:
            return Key::BrowserSearch;
        case SDL_SCANCODE_AC_HOME:
            return Key::BrowserHome;
        case SDL_SCANCODE_AC_BACK:
            return Key::BrowserBack;
        case SDL_SCANCODE_AC_FORWARD:
            return Key::BrowserForward;
        case SDL_SCANCODE_AC_STOP:
            return Key::BrowserStop;
        case SDL_SCANCODE_AC_REFRESH:
            return Key::BrowserRefresh;
        case SDL_SCANCODE_AC_BOOKMARKS:
            return Key::BrowserFavorites;
        case SDL_SCANCODE_EJECT:
            return Key::Eject;
        case SDL_SCANCODE_SLEEP:
            return Key::Sleep;
        case SDL_SCANCODE_APP1:
            return Key::LaunchApp1;
        case SDL_SCANCODE_APP2:
            return Key::LaunchApp2;
        // Also catches negative and out-of-range numbers, so a caller may pass in whatever the
        // event held.
        default:
            return Key::Unknown;
    }
}

}  // namespace velorinth::input
