// The real SDL path: virtual joysticks with a game controller layout, opened
// through the SDL gamepad layer and read through the controls.
#include "input/controls.hpp"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

namespace velorinth::input {
namespace {

// Follows input from a raw joystick state to a game action. VirtualPad sets buttons and axes on an
// SDL device, Controls::update() takes them in and files each pad under a slot, and the fixture's
// bindings tie slot inputs to the Act values that the tests query. Presses and releases are
// reported for one frame, so the tests repeat a cycle of change, update(), check and end_frame().
// The fixture must have SDL's controller subsystem running before a pad is attached.
enum class Act { Go, Aim, Fire, Back, Throttle, Up };

// A virtual pad whose buttons and axes are numbered like SDL's game
// controller buttons and axes, so SDL builds the mapping from the masks.
class VirtualPad {
  public:
    // Attaches the device and opens it at once, because the setters below need an open joystick
    // handle. Failures are reported with EXPECT, since a fatal ASSERT cannot be used in a
    // constructor.
    VirtualPad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // One bit for each axis: with SDL's six controller axes this is (1 << 6) - 1 = 63, so the
        // low six bits are set. The button mask is built the same way.
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.name = "Velorinth test pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(index);
        EXPECT_NE(joystick_, nullptr) << SDL_GetError();
        // The instance id stays with this device while its device index may change. It is also
        // kept after unplug(), so id() still answers then.
        id_ = SDL_JoystickInstanceID(joystick_);
    }
    // A test may already have called unplug(); the null check there makes this second call do
    // nothing.
    ~VirtualPad() { unplug(); }
    // A copy would hold the same joystick handle and close it a second time.
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    PadId id() const { return id_; }
    void button(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, button, down ? 1 : 0);
    }
    // A trigger's value 0..1 as its joystick axis: the generated mapping spreads
    // the whole joystick range -32768..32767 over the trigger's travel.
    void trigger(SDL_GameControllerAxis axis, float value) {
        // For example, 0 gives -32768, 0.6 gives 39321 - 32768 = 6553 and 1 gives 32767. Raw 0 is
        // therefore about half travel, not a released trigger. Values outside 0..1 would not fit
        // in Sint16.
        SDL_JoystickSetVirtualAxis(joystick_, axis, static_cast<Sint16>(std::lround(value * 65535.0f) - 32768));
    }
    // Takes the joystick value as it is, for sticks, whose rest position is raw 0.
    void axis_raw(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }

    void unplug() {
        if (joystick_ == nullptr) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        // Device indices shift as pads come and go; find this one's now.
        for (int index = 0; index < SDL_NumJoysticks(); ++index) {
            // Detaching needs a device index, not the instance id. With two pads at indices 0 and
            // 1, detaching the first moves the second to 0, so an index remembered from the
            // constructor would be wrong.
            if (SDL_JoystickGetDeviceInstanceID(index) == id_) SDL_JoystickDetachVirtual(index);
        }
    }

  private:
    SDL_Joystick* joystick_ = nullptr;
    PadId id_ = -1;
};

class SdlGamepadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Held open by the test so pads can be attached before the controls start.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Fire and Back sit on different slots, 0 and 1, so a test can tell which slot a pad
        // holds. Up is bound both as a stick and as a button, which lets the same D-pad press be
        // read in either form.
        bindings.stick(Act::Go, PadStick{0, Stick::Left})
            .stick(Act::Aim, PadStick{0, Stick::Right})
            .stick(Act::Up, PadButtonStick{0, GamepadButton::DPadUp, GamepadButton::DPadDown, GamepadButton::DPadLeft,
                                           GamepadButton::DPadRight})
            .button(Act::Fire, PadButton{0, GamepadButton::South})
            .button(Act::Back, PadButton{1, GamepadButton::East})
            .button(Act::Throttle, PadButton{0, GamepadButton::RightTrigger})
            .button(Act::Up, PadButton{0, GamepadButton::DPadUp});
    }
    void TearDown() override {
        // Drops events still queued from this test's pads so that they cannot reach the next test.
        // The quit then balances the init in SetUp.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    // Fails the test early if Controls came up without its gamepad layer, as every later check
    // would then be meaningless.
    Controls start() {
        Controls controls = Controls::create();
        EXPECT_TRUE(controls.has_gamepads());
        return controls;
    }

    Bindings<Act> bindings;
};

constexpr ButtonState NOTHING{};
// The frame of a press counts as held too, while the frame of a release does not.
constexpr ButtonState PRESSED{.held = true, .pressed = true};
constexpr ButtonState HELD{.held = true};
constexpr ButtonState RELEASED{.released = true};

// One pad exists before the controls and one is attached afterwards, so both ways of discovering a
// pad are covered. The later pad must not disturb slot 0.
TEST_F(SdlGamepadsTest, PadsPresentAtStartUpAndPluggedInLaterGetSlotsInOrder) {
    VirtualPad early;
    Controls controls = start();
    controls.update();
    ASSERT_EQ(controls.slots().size(), 1u);
    EXPECT_EQ(controls.slots()[0].pad, early.id());

    VirtualPad late;
    controls.update();
    ASSERT_EQ(controls.slots().size(), 2u);
    EXPECT_EQ(controls.slots()[1].pad, late.id());
}

TEST_F(SdlGamepadsTest, ButtonsReportPressHoldAndRelease) {
    Controls controls = start();
    VirtualPad pad;
    // Gives the pad its slot in a frame of its own, so the press below is the only change in the
    // next frame.
    controls.update();
    controls.end_frame();

    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Fire), PRESSED);
    controls.end_frame();
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Fire), HELD);
    controls.end_frame();
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Fire), RELEASED);
    controls.end_frame();

    // The guide button has no name in the game and must not leak into any.
    pad.button(SDL_CONTROLLER_BUTTON_GUIDE, true);
    controls.update();
    // Looks at the slot's own button set, not at a binding, so a stray mapping to any named button
    // would show. A was released above, so nothing else can be down.
    EXPECT_EQ(controls.slots()[0].pressed.none(), true);
}

// The middle values fit a dead zone of 0.15 with the rest stretched to the full range: 0.575 gives
// (0.575 - 0.15) / 0.85 = 0.5, while 0.15 itself still gives 0. The tolerance leaves room for the
// raw steps and for -32768 being one step longer than 32767.
TEST_F(SdlGamepadsTest, BothSticksWithYDownAndTheDeadZone) {
    Controls controls = start();
    VirtualPad pad;
    struct Case {
        SDL_GameControllerAxis axis;
        Sint16 raw;
        Act action;
        Vec2 expected;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_AXIS_LEFTX, 32767, Act::Go, {1.0f, 0.0f}},
        {SDL_CONTROLLER_AXIS_LEFTX, -32768, Act::Go, {-1.0f, 0.0f}},
        {SDL_CONTROLLER_AXIS_LEFTX, 4915, Act::Go, {0.0f, 0.0f}},   // 0.15 of full
        {SDL_CONTROLLER_AXIS_LEFTX, 18841, Act::Go, {0.5f, 0.0f}},  // 0.575 of full
        {SDL_CONTROLLER_AXIS_LEFTY, -32768, Act::Go, {0.0f, -1.0f}},
        {SDL_CONTROLLER_AXIS_LEFTY, 32767, Act::Go, {0.0f, 1.0f}},
        {SDL_CONTROLLER_AXIS_RIGHTX, 32767, Act::Aim, {1.0f, 0.0f}},
        {SDL_CONTROLLER_AXIS_RIGHTY, -32768, Act::Aim, {0.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        for (auto axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX,
                          SDL_CONTROLLER_AXIS_RIGHTY}) {
            // Without this reset an axis from the previous case would stay deflected and bend the
            // next result, since X and Y feed the same stick.
            pad.axis_raw(axis, 0);
        }
        pad.axis_raw(c.axis, c.raw);
        controls.update();
        Vec2 got = controls.stick(bindings, c.action);
        EXPECT_NEAR(got.x, c.expected.x, 1e-4f) << "axis " << c.axis << " at " << c.raw;
        EXPECT_NEAR(got.y, c.expected.y, 1e-4f) << "axis " << c.axis << " at " << c.raw;
        controls.end_frame();
    }
}

TEST_F(SdlGamepadsTest, DPadButtonsMoveAndPress) {
    Controls controls = start();
    VirtualPad pad;
    controls.update();
    controls.end_frame();
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Up), PRESSED);
    Vec2 up_right = controls.stick(bindings, Act::Up);
    // Two directions at once give a vector of length 1, not (1, -1), so each part is 1/√2, about
    // 0.7071. Up is negative y.
    EXPECT_NEAR(up_right.x, 0.70710678f, 1e-5f);
    EXPECT_NEAR(up_right.y, -0.70710678f, 1e-5f);
    controls.end_frame();
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Up), RELEASED);
    // Right is still down, so letting go of up leaves a full step to the right.
    EXPECT_EQ(controls.stick(bindings, Act::Up), (Vec2{1.0f, 0.0f}));
}

// The steps run in order and depend on each other: 1.0 is HELD only because 0.6 already pressed.
// They place the press point between 0.3 and 0.6.
TEST_F(SdlGamepadsTest, TriggersPressHalfwayDown) {
    Controls controls = start();
    VirtualPad pad;
    controls.update();
    controls.end_frame();
    const struct {
        float value;
        ButtonState expected;
    } steps[] = {{0.3f, NOTHING}, {0.6f, PRESSED}, {1.0f, HELD}, {0.2f, RELEASED}, {0.0f, NOTHING}};
    for (const auto& step : steps) {
        pad.trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, step.value);
        controls.update();
        EXPECT_EQ(controls.button(bindings, Act::Throttle), step.expected) << "trigger at " << step.value;
        controls.end_frame();
    }
}

TEST_F(SdlGamepadsTest, UnpluggingTheFirstPadMovesTheSecondToSlotZero) {
    Controls controls = start();
    VirtualPad first;
    VirtualPad second;
    controls.update();
    ASSERT_EQ(controls.slots().size(), 2u);
    controls.end_frame();

    second.button(SDL_CONTROLLER_BUTTON_B, true);
    controls.update();
    EXPECT_EQ(controls.button(bindings, Act::Back), PRESSED);  // slot 1's East
    controls.end_frame();

    first.unplug();
    second.button(SDL_CONTROLLER_BUTTON_A, true);
    controls.update();
    ASSERT_EQ(controls.slots().size(), 1u);
    EXPECT_EQ(controls.slots()[0].pad, second.id());
    EXPECT_EQ(controls.button(bindings, Act::Fire), PRESSED);  // now slot 0's South
    // B is still down on the second pad, but Back listens to slot 1, which is now empty. The
    // result is NOTHING, not RELEASED: losing the slot does not count as letting go.
    EXPECT_EQ(controls.button(bindings, Act::Back), NOTHING);

    second.unplug();
    controls.update();
    EXPECT_TRUE(controls.slots().empty());
    // A was down when the pad vanished, and again no release is reported.
    EXPECT_EQ(controls.button(bindings, Act::Fire), NOTHING);
}

// Buttons map by position, so SDL's A is South. Everything without a game name gives nullopt,
// including SDL's invalid value and 99, which is no SDL button. The explicit initializer_list<int>
// lets the enum constants and the plain 99 share one loop.
TEST(GamepadButtonFromSdl, MapsTheNamedButtonsAndIgnoresTheRest) {
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_A), GamepadButton::South);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_B), GamepadButton::East);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_X), GamepadButton::West);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_Y), GamepadButton::North);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_BACK), GamepadButton::Select);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_START), GamepadButton::Start);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_DPAD_LEFT), GamepadButton::DPadLeft);
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_RIGHTSTICK), GamepadButton::RightStick);
    for (int ignored : std::initializer_list<int>{SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_MISC1,
                                                  SDL_CONTROLLER_BUTTON_PADDLE1, SDL_CONTROLLER_BUTTON_TOUCHPAD,
                                                  SDL_CONTROLLER_BUTTON_INVALID, 99}) {
        EXPECT_EQ(gamepad_button_from_sdl(ignored), std::nullopt) << ignored;
    }
}

}  // namespace
}  // namespace velorinth::input
