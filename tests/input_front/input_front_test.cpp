// The game's input front: default bindings, edges per action and menu repeat.
#include "game/input.hpp"
#include "input/scripted_gamepads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velorinth {
namespace {

using input::GamepadButton;
using input::Key;
using input::PadAxis;

// Runs the game's Input on a scripted gamepad layer and on key events, with a fixed time step of
// one sixtieth of a second. Each poll() yields one FrameInput holding the buttons, the movement
// and the menu step. The order of polls matters, because presses last one frame and the menu
// repeat counts time from poll to poll.
constexpr float STEP = 1.0f / 60.0f;

class InputFrontTest : public ::testing::Test {
  protected:
    InputFrontTest() {
        auto layer = std::make_unique<input::ScriptedGamepads>();
        // The pointer is taken before ownership moves into front. The object itself stays where it
        // is, so pads remains valid as long as front keeps this layer; it must not be deleted
        // here.
        pads = layer.get();
        front = Input::with(input::Controls::with_layer(std::move(layer)));
    }

    // Taps a key for one frame and returns that frame.
    FrameInput tap(Key key) {
        front.controls.key_pressed(key);
        FrameInput frame = front.poll(STEP);
        front.controls.key_released(key);
        // This poll lets the front see the release, so the next tap starts with nothing held and
        // counts as a new press.
        front.poll(STEP);
        return frame;
    }
    // Same as above for a pad button; the pad must be connected first.
    FrameInput tap(input::PadId pad, GamepadButton button) {
        pads->press(pad, button);
        FrameInput frame = front.poll(STEP);
        pads->release(pad, button);
        front.poll(STEP);
        return frame;
    }

    input::ScriptedGamepads* pads = nullptr;
    // Starts without a gamepad layer and is replaced in the constructor body, once the scripted
    // layer exists.
    Input front = Input::with(input::Controls::with_layer(nullptr));
};

// The buttons a frame reports, by name, in FrameInput order.
std::string pressed(const FrameInput& f) {
    std::string names;
    auto add = [&](bool on, std::string_view name) {
        if (!on) return;
        if (!names.empty()) names += ' ';
        names += name;
    };
    add(f.throttle, "throttle");
    add(f.pulse, "pulse");
    add(f.confirm, "confirm");
    add(f.back, "back");
    add(f.pause, "pause");
    add(f.skip, "skip");
    return names;
}

TEST_F(InputFrontTest, KeysReportTheirActions) {
    const std::pair<Key, std::string_view> cases[] = {
        {Key::Space, "throttle confirm"},
        {Key::KeyZ, "throttle confirm"},
        {Key::KeyX, "pulse back"},
        {Key::ShiftLeft, "pulse"},
        {Key::ShiftRight, "pulse"},
        {Key::KeyC, "pulse"},
        {Key::Enter, "confirm"},
        {Key::NumpadEnter, "confirm"},
        {Key::Escape, "back pause"},  // the game acts on Pause during a fight
        {Key::Backspace, "back"},
        {Key::KeyP, "pause"},
        {Key::Tab, "skip"},
        {Key::KeyQ, ""},
    };
    for (const auto& [key, expected] : cases)
        EXPECT_EQ(pressed(tap(key)), expected) << input::key_name(key);
}

TEST_F(InputFrontTest, PadButtonsReportTheirActionsOnBothSlots) {
    const std::pair<GamepadButton, std::string_view> cases[] = {
        {GamepadButton::South, "throttle confirm"},
        {GamepadButton::RightTrigger, "throttle"},
        {GamepadButton::West, "pulse"},
        {GamepadButton::RightShoulder, "pulse"},
        {GamepadButton::LeftShoulder, "pulse"},
        {GamepadButton::East, "back"},
        {GamepadButton::Start, "pause"},
        {GamepadButton::Select, "pause"},
        {GamepadButton::North, "skip"},
        {GamepadButton::LeftTrigger, ""},
        {GamepadButton::LeftStick, ""},
    };
    pads->connect(11);
    pads->connect(12);
    pads->connect(13);  // a third pad has no bindings
    // Pads take slots in the order they connect, so 11 and 12 are the two bound ones.
    for (input::PadId pad : {11, 12}) {
        for (const auto& [button, expected] : cases) {
            EXPECT_EQ(pressed(tap(pad, button)), expected) << "pad " << pad << " " << gamepad_button_name(button);
        }
    }
    EXPECT_EQ(pressed(tap(13, GamepadButton::South)), "");
}

TEST_F(InputFrontTest, ThrottleIsHeldWhileTheOthersAreOneFrameEdges) {
    front.controls.key_pressed(Key::Space);
    front.controls.key_pressed(Key::Escape);
    FrameInput first = front.poll(STEP);
    // No key event comes between the two polls, so any difference is due to the first frame being
    // over.
    FrameInput second = front.poll(STEP);
    EXPECT_TRUE(first.throttle && first.confirm && first.back && first.pause);
    EXPECT_TRUE(second.throttle);
    EXPECT_FALSE(second.confirm || second.back || second.pause);
}

TEST_F(InputFrontTest, MovementFromEveryKeySetAndThePads) {
    struct Case {
        Key key;
        Vec2 expected;
    };
    const Case cases[] = {
        {Key::KeyW, {0, -1}},    {Key::KeyS, {0, 1}},      {Key::KeyA, {-1, 0}},      {Key::KeyD, {1, 0}},
        {Key::ArrowUp, {0, -1}}, {Key::ArrowDown, {0, 1}}, {Key::ArrowLeft, {-1, 0}}, {Key::ArrowRight, {1, 0}},
        {Key::KeyI, {0, -1}},    {Key::KeyK, {0, 1}},      {Key::KeyJ, {-1, 0}},      {Key::KeyL, {1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tap(c.key).movement, c.expected) << input::key_name(c.key);

    pads->connect(11);
    pads->connect(12);
    EXPECT_EQ(tap(12, GamepadButton::DPadLeft).movement, (Vec2{-1, 0}));
    pads->move_axis(11, PadAxis::LeftY, 1.0f);
    // The scripted LeftY axis is positive upwards, while movement has y pointing down, so 1.0
    // becomes -1.
    EXPECT_EQ(front.poll(STEP).movement, (Vec2{0, -1}));
}

TEST_F(InputFrontTest, HoldingADirectionRepeatsAfterTheDelayThenAtTheInterval) {
    front.controls.key_pressed(Key::ArrowDown);
    std::vector<int> stepped;
    for (int frame = 0; frame < 50; ++frame) {
        FrameInput input = front.poll(STEP);
        if (input.step != MenuStep{}) {
            EXPECT_EQ(input.step, (MenuStep{0, 1}));
            stepped.push_back(frame);
        }
    }
    // The first step comes at once, the second after 23 frames (about 0.38 s) and the rest every 7
    // frames (about 0.12 s). The next would fall on frame 51, beyond the 50 polled here. Changing
    // STEP changes these numbers.
    EXPECT_EQ(stepped, (std::vector<int>{0, 23, 30, 37, 44}));
}

TEST_F(InputFrontTest, ANewDirectionOrARestartStepsAtOnce) {
    front.controls.key_pressed(Key::ArrowDown);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{0, 1}));
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{}));
    front.controls.key_pressed(Key::ArrowRight);  // down-right is a new direction
    // The repeat delay from the first press is still running, yet the changed direction steps
    // without waiting for it.
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{1, 1}));
    front.controls.release_all();
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{}));
    front.controls.key_pressed(Key::ArrowRight);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{1, 0}));
    front.controls.key_released(Key::ArrowRight);
    // Gives the front one frame without a direction, so the same key counts as a restart and not
    // as a continued hold.
    front.poll(STEP);
    front.controls.key_pressed(Key::ArrowRight);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{1, 0}));
}

// With a dead zone of 0.15, 0.575 becomes 0.425 / 0.85 = 0.5, which moves but does not step. A
// deflection of -0.7 becomes about -0.65 and does step, so the menu's threshold lies between the
// two.
TEST_F(InputFrontTest, AStickAtHalfMovesTheSoulButNotTheMenu) {
    pads->connect(11);
    pads->move_axis(11, PadAxis::LeftX, 0.575f);  // half of full travel past the dead zone
    FrameInput half = front.poll(STEP);
    EXPECT_NEAR(half.movement.x, 0.5f, 1e-5f);
    EXPECT_EQ(half.step, (MenuStep{}));
    pads->move_axis(11, PadAxis::LeftX, -0.7f);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{-1, 0}));
}

// A null layer is a valid setup: polling works, an idle frame equals a default FrameInput, and
// keys still act.
TEST(InputFrontWithoutGamepads, OnlyTheKeyboardCounts) {
    Input front = Input::with(input::Controls::with_layer(nullptr));
    EXPECT_EQ(front.poll(STEP), FrameInput{});
    front.controls.key_pressed(Key::Enter);
    FrameInput frame = front.poll(STEP);
    EXPECT_TRUE(frame.confirm);
    EXPECT_EQ(frame.movement, (Vec2{}));
}

}  // namespace
}  // namespace velorinth
