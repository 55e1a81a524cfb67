// The game's input front: default bindings, edges per action and menu repeat.
#include "input.hpp"
#include "input/scripted_gamepads.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velorinth {
namespace {

using input::GamepadButton;
using input::Key;
using input::PadAxis;

constexpr float STEP = 1.0f / 60.0f;

class InputFrontTest : public ::testing::Test {
  protected:
    InputFrontTest() {
        auto layer = std::make_unique<input::ScriptedGamepads>();
        pads = layer.get();
        front = Input::with(input::Controls::with_layer(std::move(layer)));
    }

    // Taps a key for one frame and returns that frame.
    FrameInput tap(Key key) {
        front.controls.key_pressed(key);
        FrameInput frame = front.poll(STEP);
        front.controls.key_released(key);
        front.poll(STEP);
        return frame;
    }
    FrameInput tap(input::PadId pad, GamepadButton button) {
        pads->press(pad, button);
        FrameInput frame = front.poll(STEP);
        pads->release(pad, button);
        front.poll(STEP);
        return frame;
    }

    input::ScriptedGamepads* pads = nullptr;
    Input front = Input::with(input::Controls::with_layer(nullptr));
};

// The buttons a frame reports, as one comparable record.
struct Pressed {
    bool throttle, pulse, confirm, back, pause, skip;
    friend bool operator==(const Pressed&, const Pressed&) = default;
};
Pressed pressed(const FrameInput& f) {
    return {f.throttle, f.pulse, f.confirm, f.back, f.pause, f.skip};
}

std::ostream& operator<<(std::ostream& out, const Pressed& p) {
    return out << "throttle " << p.throttle << " pulse " << p.pulse << " confirm " << p.confirm << " back " << p.back
               << " pause " << p.pause << " skip " << p.skip;
}

TEST_F(InputFrontTest, KeysReportTheirActions) {
    struct Case {
        Key key;
        Pressed expected;
    };
    const Case cases[] = {
        {Key::Space, {.throttle = true, .pulse = false, .confirm = true, .back = false, .pause = false, .skip = false}},
        {Key::KeyZ, {.throttle = true, .pulse = false, .confirm = true, .back = false, .pause = false, .skip = false}},
        {Key::KeyX, {.throttle = false, .pulse = true, .confirm = false, .back = true, .pause = false, .skip = false}},
        {Key::ShiftLeft,
         {.throttle = false, .pulse = true, .confirm = false, .back = false, .pause = false, .skip = false}},
        {Key::ShiftRight,
         {.throttle = false, .pulse = true, .confirm = false, .back = false, .pause = false, .skip = false}},
        {Key::KeyC, {.throttle = false, .pulse = true, .confirm = false, .back = false, .pause = false, .skip = false}},
        {Key::Enter,
         {.throttle = false, .pulse = false, .confirm = true, .back = false, .pause = false, .skip = false}},
        {Key::NumpadEnter,
         {.throttle = false, .pulse = false, .confirm = true, .back = false, .pause = false, .skip = false}},
        {Key::Escape,
         {.throttle = false, .pulse = false, .confirm = false, .back = true, .pause = true, .skip = false}},
        {Key::Backspace,
         {.throttle = false, .pulse = false, .confirm = false, .back = true, .pause = false, .skip = false}},
        {Key::KeyP, {.throttle = false, .pulse = false, .confirm = false, .back = false, .pause = true, .skip = false}},
        {Key::Tab, {.throttle = false, .pulse = false, .confirm = false, .back = false, .pause = false, .skip = true}},
        {Key::KeyQ, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pressed(tap(c.key)), c.expected) << input::key_name(c.key);
}

TEST_F(InputFrontTest, PadButtonsReportTheirActionsOnBothSlots) {
    struct Case {
        GamepadButton button;
        Pressed expected;
    };
    const Case cases[] = {
        {GamepadButton::South,
         {.throttle = true, .pulse = false, .confirm = true, .back = false, .pause = false, .skip = false}},
        {GamepadButton::RightTrigger,
         {.throttle = true, .pulse = false, .confirm = false, .back = false, .pause = false, .skip = false}},
        {GamepadButton::West,
         {.throttle = false, .pulse = true, .confirm = false, .back = false, .pause = false, .skip = false}},
        {GamepadButton::RightShoulder,
         {.throttle = false, .pulse = true, .confirm = false, .back = false, .pause = false, .skip = false}},
        {GamepadButton::LeftShoulder,
         {.throttle = false, .pulse = true, .confirm = false, .back = false, .pause = false, .skip = false}},
        {GamepadButton::East,
         {.throttle = false, .pulse = false, .confirm = false, .back = true, .pause = false, .skip = false}},
        {GamepadButton::Start,
         {.throttle = false, .pulse = false, .confirm = false, .back = false, .pause = true, .skip = false}},
        {GamepadButton::Select,
         {.throttle = false, .pulse = false, .confirm = false, .back = false, .pause = true, .skip = false}},
        {GamepadButton::North,
         {.throttle = false, .pulse = false, .confirm = false, .back = false, .pause = false, .skip = true}},
        {GamepadButton::LeftTrigger, {}},
        {GamepadButton::LeftStick, {}},
    };
    pads->connect(11);
    pads->connect(12);
    pads->connect(13);  // a third pad has no bindings
    for (input::PadId pad : {11, 12}) {
        for (const Case& c : cases) {
            EXPECT_EQ(pressed(tap(pad, c.button)), c.expected) << "pad " << pad << " " << gamepad_button_name(c.button);
        }
    }
    EXPECT_EQ(pressed(tap(13, GamepadButton::South)), Pressed{});
}

TEST_F(InputFrontTest, ThrottleIsHeldWhileTheOthersAreOneFrameEdges) {
    front.controls.key_pressed(Key::Space);
    front.controls.key_pressed(Key::Escape);
    FrameInput first = front.poll(STEP);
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
    EXPECT_EQ(stepped, (std::vector<int>{0, 23, 30, 37, 44}));
}

TEST_F(InputFrontTest, ANewDirectionOrARestartStepsAtOnce) {
    front.controls.key_pressed(Key::ArrowDown);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{0, 1}));
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{}));
    front.controls.key_pressed(Key::ArrowRight);  // down-right is a new direction
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{1, 1}));
    front.controls.release_all();
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{}));
    front.controls.key_pressed(Key::ArrowRight);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{1, 0}));
    front.controls.key_released(Key::ArrowRight);
    front.poll(STEP);
    front.controls.key_pressed(Key::ArrowRight);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{1, 0}));
}

TEST_F(InputFrontTest, AStickAtHalfMovesTheSoulButNotTheMenu) {
    pads->connect(11);
    pads->move_axis(11, PadAxis::LeftX, 0.575f);  // half of full travel past the dead zone
    FrameInput half = front.poll(STEP);
    EXPECT_NEAR(half.movement.x, 0.5f, 1e-5f);
    EXPECT_EQ(half.step, (MenuStep{}));
    pads->move_axis(11, PadAxis::LeftX, -0.7f);
    EXPECT_EQ(front.poll(STEP).step, (MenuStep{-1, 0}));
}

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
