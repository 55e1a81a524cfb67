// The controls' rules over a scripted gamepad layer: key edges, stick
// shaping, slots that follow pads in and out, hat-axis d-pads.
#include "input/controls.hpp"
#include "input/scripted_gamepads.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velorinth::input {
namespace {

// Actions that the tests look up in a set of bindings. Events are scripted first, update() takes
// in the pads' news, the queries follow, and end_frame() closes the frame. Go is queried as a
// stick, Fire as a button, and Jump as both, so one action can carry button and stick sources side
// by side. Idle is never bound and stands for an action without sources.
enum class Act { Go, Fire, Jump, Idle };

// Tolerance for results that pass through a square root or the dead zone's rescaling; results that
// come out exact are compared with EXPECT_EQ instead.
constexpr float NEAR = 1e-5f;

class ControlsTest : public ::testing::Test {
  protected:
    ControlsTest() {
        auto layer = std::make_unique<ScriptedGamepads>();
        // Taken before the move, because the controls own the layer afterwards and the tests still
        // need to script it.
        pads = layer.get();
        controls = Controls::with_layer(std::move(layer));
        // Fire listens to slot 0's South and Jump to slot 1's, so a test can tell which slot a pad
        // landed in. Slot 0's DPadUp feeds both Jump and the Go stick.
        bindings.button(Act::Fire, KeyButton{Key::KeyX})
            .button(Act::Fire, KeyButton{Key::Space})
            .button(Act::Fire, PadButton{0, GamepadButton::South})
            .button(Act::Jump, PadButton{1, GamepadButton::South})
            .button(Act::Jump, PadButton{0, GamepadButton::DPadUp})
            .stick(Act::Go, KeyStick{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD})
            .stick(Act::Go, KeyStick{Key::ArrowUp, Key::ArrowDown, Key::ArrowLeft, Key::ArrowRight})
            .stick(Act::Go, PadStick{0, Stick::Left})
            .stick(Act::Go, PadButtonStick{0, GamepadButton::DPadUp, GamepadButton::DPadDown, GamepadButton::DPadLeft,
                                           GamepadButton::DPadRight})
            .stick(Act::Jump, PadStick{0, Stick::Right});
    }

    ButtonState fire() const { return controls.button(bindings, Act::Fire); }
    ButtonState jump() const { return controls.button(bindings, Act::Jump); }
    Vec2 go() const { return controls.stick(bindings, Act::Go); }

    // One frame with no queries in between.
    void frame() {
        // Drops the edges of whatever was scripted before, while held buttons and connected pads
        // stay, so the next update() starts from a settled state.
        controls.update();
        controls.end_frame();
    }

    // Not owned: it points into the layer held by controls and is valid only as long as that layer
    // lives.
    ScriptedGamepads* pads = nullptr;
    // A placeholder without a layer until the constructor's body puts the scripted one in.
    Controls controls = Controls::with_layer(nullptr);
    Bindings<Act> bindings;
};

constexpr ButtonState NOTHING{};
// What a button reports from its second frame down: no edge, just held.
constexpr ButtonState HELD{.held = true};

TEST_F(ControlsTest, PressAndReleaseInOneFrameReportBothEdgesAndLeaveNothingHeld) {
    controls.key_pressed(Key::KeyX);
    controls.key_released(Key::KeyX);
    controls.update();
    EXPECT_EQ(fire(), (ButtonState{.held = false, .pressed = true, .released = true}));
    // The button is already up, so clearing the two edges leaves all three flags false.
    controls.end_frame();
    controls.update();
    EXPECT_EQ(fire(), NOTHING);
}

TEST_F(ControlsTest, EdgesLastOneFrameAndASecondPressWhileHeldIsNoPress) {
    controls.key_pressed(Key::Space);
    controls.update();
    EXPECT_EQ(fire(), (ButtonState{.held = true, .pressed = true}));
    controls.end_frame();
    // A repeated press of a key that is still down, as keyboard auto-repeat produces, must not
    // give a second pressed edge.
    controls.key_pressed(Key::Space);
    controls.update();
    EXPECT_EQ(fire(), HELD);
    controls.end_frame();
    controls.key_released(Key::Space);
    controls.update();
    EXPECT_EQ(fire(), (ButtonState{.released = true}));
}

TEST_F(ControlsTest, ReleaseAfterReleaseAllReportsNothing) {
    controls.key_pressed(Key::KeyX);
    controls.key_pressed(Key::KeyD);
    // Wipes the press edges of this same frame too, not only the held state, and reports no
    // release for the keys it lets go.
    controls.release_all();
    controls.update();
    EXPECT_EQ(fire(), NOTHING);
    EXPECT_EQ(go(), (Vec2{}));
    // The key no longer counts as held, so its late release must not produce a released edge.
    controls.key_released(Key::KeyX);
    EXPECT_EQ(fire(), NOTHING);
}

TEST_F(ControlsTest, ActionsWithoutSourcesGiveNothing) {
    controls.key_pressed(Key::KeyX);
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Idle), NOTHING);
    EXPECT_EQ(controls.stick(bindings, Act::Idle), (Vec2{}));
}

TEST_F(ControlsTest, ButtonStateIsTheOrOverSources) {
    controls.key_pressed(Key::KeyX);
    frame();
    // KeyX is held without an edge by now, so pressed comes from Space alone: each flag is
    // combined separately, and an action already held can report a new press.
    controls.key_pressed(Key::Space);
    controls.update();
    EXPECT_EQ(fire(), (ButtonState{.held = true, .pressed = true}));
}

TEST_F(ControlsTest, KeySticksNormaliseDiagonalsAndSumsAreCappedAtLengthOne) {
    // W gives y -1 and D gives x 1, a length of 1.414; dividing by it leaves 0.7071 on each axis.
    controls.key_pressed(Key::KeyW);
    controls.key_pressed(Key::KeyD);
    controls.update();
    EXPECT_NEAR(go().x, 0.70710678f, NEAR);
    EXPECT_NEAR(go().y, -0.70710678f, NEAR);
    controls.release_all();
    controls.key_pressed(Key::KeyD);
    // The two key sources add up to (2, 0), which is cut to length 1. No update() comes before the
    // query: key events take effect at once, unlike the pads' events.
    controls.key_pressed(Key::ArrowRight);
    EXPECT_EQ(go(), (Vec2{1.0f, 0.0f}));
    controls.key_pressed(Key::KeyA);  // opposite keys of one source cancel
    EXPECT_EQ(go(), (Vec2{1.0f, 0.0f}));
}

TEST_F(ControlsTest, AnalogStickHasARadialDeadZoneRescaledToStartAtZero) {
    pads->connect(7);
    struct Case {
        float x, y_up;
        Vec2 expected;
    };
    // The expected values fit a dead zone of 0.15, with that length itself still inside. Beyond it
    // the length is rescaled: (0.575 - 0.15) / (1 - 0.15) = 0.5.
    const Case cases[] = {
        {0.15f, 0.0f, {0.0f, 0.0f}},  {0.1f, 0.1f, {0.0f, 0.0f}},                 // length 0.141 is inside
        {0.575f, 0.0f, {0.5f, 0.0f}}, {0.0f, 0.575f, {0.0f, -0.5f}},              // the layer's up is our negative y
        {-1.0f, 0.0f, {-1.0f, 0.0f}}, {1.0f, -1.0f, {0.70710678f, 0.70710678f}},  // a square gate's corner is capped
    };
    for (const Case& c : cases) {
        pads->move_axis(7, PadAxis::LeftX, c.x);
        pads->move_axis(7, PadAxis::LeftY, c.y_up);
        frame();
        EXPECT_NEAR(go().x, c.expected.x, NEAR) << c.x << ", " << c.y_up;
        EXPECT_NEAR(go().y, c.expected.y, NEAR) << c.x << ", " << c.y_up;
    }
}

TEST_F(ControlsTest, DeadZoneFollowsTheField) {
    pads->connect(7);
    pads->move_axis(7, PadAxis::LeftX, 0.3f);
    frame();
    // Set after the frame has passed, so the dead zone must be applied when the stick is queried,
    // not when the axis moves. With 0 the raw 0.3 comes through unchanged.
    controls.deadzone = 0.0f;
    EXPECT_NEAR(go().x, 0.3f, NEAR);
    // The stick's length now equals the dead zone, which counts as inside.
    controls.deadzone = 0.3f;
    EXPECT_EQ(go(), (Vec2{}));
}

TEST_F(ControlsTest, TwoSourcesPushingRightGiveLengthOne) {
    pads->connect(7);
    pads->move_axis(7, PadAxis::LeftX, 1.0f);
    pads->press(7, GamepadButton::DPadRight);
    // Stick, d-pad and key each push (1, 0); their sum of 3 is capped to 1.
    controls.key_pressed(Key::KeyD);
    controls.update();
    EXPECT_EQ(go(), (Vec2{1.0f, 0.0f}));
}

TEST_F(ControlsTest, RightStickAndPadButtonsReadTheirOwnSlot) {
    pads->connect(7);
    pads->connect(9);
    // Down on the layer's axis, hence +1 in y for the Jump stick below.
    pads->move_axis(7, PadAxis::RightY, -1.0f);
    pads->press(9, GamepadButton::South);
    controls.update();
    // Jump has slot 1's South and slot 0's right stick.
    EXPECT_EQ(jump(), (ButtonState{.held = true, .pressed = true}));
    EXPECT_EQ(controls.stick(bindings, Act::Jump), (Vec2{0.0f, 1.0f}));
    // South is down on slot 1's pad only, and Fire reads slot 0.
    EXPECT_EQ(fire(), NOTHING);
}

TEST_F(ControlsTest, PadButtonEdgesAndUnnamedButtons) {
    pads->connect(7);
    pads->press(7, GamepadButton::South);
    // A button that has no GamepadButton value must be passed over without disturbing South.
    pads->press_unnamed(7);
    controls.update();
    EXPECT_EQ(fire(), (ButtonState{.held = true, .pressed = true}));
    controls.end_frame();
    pads->release(7, GamepadButton::South);
    // South is still held from the last frame. Comparing only the state before and after would
    // show a release and miss this press, so the events have to be taken one by one.
    pads->press(7, GamepadButton::South);
    pads->release(7, GamepadButton::South);
    controls.update();
    EXPECT_EQ(fire(), (ButtonState{.held = false, .pressed = true, .released = true}));
}

TEST_F(ControlsTest, UnpluggingTheFirstOfTwoPadsMakesTheSecondSlotZero) {
    pads->connect(7);
    pads->connect(9);
    frame();
    ASSERT_EQ(controls.slots().size(), 2u);
    pads->disconnect(7);
    // Queued behind the disconnect in the same update, so the press must find pad 9 in whichever
    // slot it ends up.
    pads->press(9, GamepadButton::South);
    controls.update();
    ASSERT_EQ(controls.slots().size(), 1u);
    EXPECT_EQ(controls.slots()[0].pad, 9);
    EXPECT_EQ(fire(), (ButtonState{.held = true, .pressed = true}));  // slot 0's South
    EXPECT_EQ(jump(), NOTHING);                                       // slot 1 is gone
}

TEST_F(ControlsTest, SlotsFollowFirstSeenOrderAndPadsPresentWithoutAnnouncement) {
    // Present in the layer but never announced. It still gets a slot, behind the announced pad 8
    // although it was added earlier; announcing 8 twice gives it one slot.
    pads->add_silently(3);
    pads->connect(8);
    pads->connect(8);
    controls.update();
    ASSERT_EQ(controls.slots().size(), 2u);
    EXPECT_EQ(controls.slots()[0].pad, 8);
    EXPECT_EQ(controls.slots()[1].pad, 3);
}

TEST_F(ControlsTest, HatAxesPressAndReleaseDPadButtonsOnceAcrossHalfway) {
    pads->connect(7);
    frame();
    struct Step {
        PadAxis axis;
        float value;
        GamepadButton button;
        ButtonState expected;
    };
    using enum GamepadButton;
    // The order matters, as each step starts from the axis value the last one left. Positive DPadY
    // is up, and 0.5 already counts as pressed while 0.49 does not. Going from -0.5 to 1.0
    // releases DPadDown and presses DPadUp in one step, which is why the following 0.0 reports
    // DPadUp released.
    const Step steps[] = {
        {PadAxis::DPadY, 0.4f, DPadUp, NOTHING},
        {PadAxis::DPadY, 0.5f, DPadUp, {.held = true, .pressed = true}},
        {PadAxis::DPadY, 0.9f, DPadUp, HELD},
        {PadAxis::DPadY, 0.49f, DPadUp, {.released = true}},
        {PadAxis::DPadY, -0.5f, DPadDown, {.held = true, .pressed = true}},
        {PadAxis::DPadY, 1.0f, DPadDown, {.released = true}},
        {PadAxis::DPadY, 0.0f, DPadUp, {.released = true}},
        {PadAxis::DPadX, -0.7f, DPadLeft, {.held = true, .pressed = true}},
        {PadAxis::DPadX, -0.7f, DPadLeft, HELD},
        {PadAxis::DPadX, 0.6f, DPadRight, {.held = true, .pressed = true}},
        {PadAxis::DPadX, 0.6f, DPadLeft, NOTHING},
    };
    for (const Step& step : steps) {
        pads->move_axis(7, step.axis, step.value);
        controls.update();
        EXPECT_EQ(controls.read(PadButton{0, step.button}), step.expected)
            << gamepad_button_name(step.button) << " at " << step.value;
        // Without this an edge would still show in the next step, where HELD or NOTHING is
        // expected.
        controls.end_frame();
    }
}

TEST_F(ControlsTest, HatHeldDPadMovesTheStick) {
    pads->connect(7);
    // The hat axis becomes a DPadUp press, which then serves both of its bindings: Go through the
    // d-pad stick and Jump as a button.
    pads->move_axis(7, PadAxis::DPadY, 1.0f);
    controls.update();
    EXPECT_EQ(go(), (Vec2{0.0f, -1.0f}));
    EXPECT_EQ(jump(), (ButtonState{.held = true, .pressed = true}));
}

TEST(ControlsWithoutGamepads, PadSourcesContributeNothing) {
    Controls controls = Controls::with_layer(nullptr);
    Bindings<Act> bindings;
    bindings.button(Act::Fire, PadButton{0, GamepadButton::South})
        .stick(Act::Go, PadStick{0, Stick::Left})
        .stick(Act::Go, PadButtonStick{0, GamepadButton::DPadUp, GamepadButton::DPadDown, GamepadButton::DPadLeft,
                                       GamepadButton::DPadRight})
        .stick(Act::Go, KeyStick{Key::KeyW, Key::KeyS, Key::KeyA, Key::KeyD});
    // The pad sources of Go must add zero, leaving the key's (0, 1) as it is.
    controls.key_pressed(Key::KeyS);
    controls.update();
    EXPECT_FALSE(controls.has_gamepads());
    EXPECT_EQ(controls.button(bindings, Act::Fire), NOTHING);
    EXPECT_EQ(controls.stick(bindings, Act::Go), (Vec2{0.0f, 1.0f}));
}

TEST_F(ControlsTest, MissingSlotsGiveNothing) {
    pads->connect(7);
    controls.update();
    // Only slot 0 exists; a slot number past the end reads as a button or stick at rest.
    EXPECT_EQ(controls.read(PadButton{4, GamepadButton::South}), NOTHING);
    EXPECT_EQ(controls.read(PadStick{4, Stick::Left}), (Vec2{}));
}

TEST(ControlsStartUp, AFailingLayerIsReportedAndTheKeyboardStillWorks) {
    struct Case {
        Controls::LayerStarter starter;
        std::string printed;
    };
    // Three ways to fail: a returned error is printed as it stands, a standard exception gets a
    // prefix before its text, and anything else thrown leaves just the general notice. Each ends
    // in a newline.
    const Case cases[] = {
        {[]() -> std::expected<std::unique_ptr<GamepadLayer>, std::string> {
             return std::unexpected("Failed to initialize test pads: no pads today");
         },
         "Failed to initialize test pads: no pads today\n"},
        {[]() -> std::expected<std::unique_ptr<GamepadLayer>, std::string> {
             throw std::runtime_error("crashed inside start-up");
         },
         "Gamepad support unavailable: crashed inside start-up\n"},
        {[]() -> std::expected<std::unique_ptr<GamepadLayer>, std::string> { throw 42; },
         "Gamepad support unavailable\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // No exception may escape from here; the result is a usable Controls without gamepads.
        Controls controls = Controls::create_with(c.starter);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
        EXPECT_FALSE(controls.has_gamepads());
        controls.key_pressed(Key::Enter);
        controls.update();
        EXPECT_TRUE(controls.read(KeyButton{Key::Enter}).pressed);
    }
}

}  // namespace
}  // namespace velorinth::input
