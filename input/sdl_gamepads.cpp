// The gamepad layer over SDL's game controller API.
//
// SDL has one event queue and the window host drains it, so the layer does
// not read that queue: an event watch copies the controller events aside as
// SDL produces them, and the controls take them from here once per frame.
#include "input/gamepad.hpp"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace velorinth::input {

namespace {

// Collects controller events from SDL and turns them into the game's pad events and state. An
// event watch copies raw SDL events into a mutex-guarded buffer, on whatever thread pushes them;
// next_event then swaps that buffer out, opens and closes devices as they come and go, and queues
// the translated events. Button and axis queries ask SDL directly, so while events are being
// drained they may already show a later state than the event just returned. Callers should call
// next_event until it returns none, since that is what allows the next refill.
constexpr std::string_view LAYER_NAME = "SDL game controllers";

// SDL has no trigger buttons, only trigger axes; halfway down counts as held,
// the same line the d-pad hat axes use.
constexpr float TRIGGER_HELD = 0.5f;

// Rows follow the order of GamepadButton, and the table is read both ways: by index in button_down
// and by search in gamepad_button_from_sdl. The two trigger rows hold INVALID because SDL reports
// triggers as axes only.
constexpr std::array<int, GAMEPAD_BUTTON_COUNT> SDL_BUTTON_OF = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_INVALID,
    SDL_CONTROLLER_BUTTON_DPAD_UP,
    SDL_CONTROLLER_BUTTON_DPAD_DOWN,
    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

// Sint16 reaches one step further down than up: -32768 / 32767 is slightly below -1, and the clamp
// brings it back to -1.
float unit(Sint16 raw) {
    return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f);
}

// Expects the game controller subsystem to be initialized already, and shuts it down on
// destruction. Copying is deleted because the object owns open controllers and SDL holds its
// address for the watch.
class SdlGamepads final : public GamepadLayer {
  public:
    SdlGamepads() {
        // Pads present at start-up announced themselves before the watch existed.
        for (int index = 0; index < SDL_NumJoysticks(); ++index)
            open(index);
        SDL_AddEventWatch(&SdlGamepads::watch, this);
    }

    ~SdlGamepads() override {
        // The watch is removed first so that no new event is copied into members about to be
        // destroyed. The controllers are then closed while the subsystem that owns them is still
        // running.
        SDL_DelEventWatch(&SdlGamepads::watch, this);
        for (const Pad& pad : pads_)
            SDL_GameControllerClose(pad.controller);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }

    SdlGamepads(const SdlGamepads&) = delete;
    SdlGamepads& operator=(const SdlGamepads&) = delete;

    // Refills at most once per drain. If a refill yields two events, the first two calls return
    // them, and the third finds the queue empty, clears refilled_ and returns none; the next call
    // refills again. Without the flag, a steadily moving stick could keep one frame's loop
    // supplied with new events.
    std::optional<PadEvent> next_event() override {
        if (pending_.empty() && !refilled_) {
            refill();
            refilled_ = true;
        }
        if (pending_.empty()) {
            refilled_ = false;
            return std::nullopt;
        }
        PadEvent event = pending_.front();
        pending_.pop_front();
        return event;
    }

    bool button_down(PadId id, GamepadButton button) const override {
        const Pad* pad = find(id);
        if (pad == nullptr) return false;
        // Triggers have to be answered before the table lookup, which holds no SDL button for
        // them.
        if (button == GamepadButton::LeftTrigger) return axis(id, PadAxis::LeftTrigger) >= TRIGGER_HELD;
        if (button == GamepadButton::RightTrigger) return axis(id, PadAxis::RightTrigger) >= TRIGGER_HELD;
        auto sdl_button = static_cast<SDL_GameControllerButton>(SDL_BUTTON_OF[static_cast<std::size_t>(button)]);
        return SDL_GameControllerGetButton(pad->controller, sdl_button) != 0;
    }

    float axis(PadId id, PadAxis axis) const override {
        const Pad* pad = find(id);
        if (pad == nullptr) return 0.0f;
        auto get = [&](SDL_GameControllerAxis which) {
            return unit(SDL_GameControllerGetAxis(pad->controller, which));
        };
        auto held = [&](SDL_GameControllerButton which) {
            return SDL_GameControllerGetButton(pad->controller, which) != 0 ? 1.0f : 0.0f;
        };
        switch (axis) {
            case PadAxis::LeftX:
                return get(SDL_CONTROLLER_AXIS_LEFTX);
            case PadAxis::LeftY:
                // SDL's stick y grows downward, so the sign is flipped here and again in
                // translate_axis; queries and events must agree.
                return -get(SDL_CONTROLLER_AXIS_LEFTY);
            case PadAxis::RightX:
                return get(SDL_CONTROLLER_AXIS_RIGHTX);
            case PadAxis::RightY:
                return -get(SDL_CONTROLLER_AXIS_RIGHTY);
            case PadAxis::LeftTrigger:
                return get(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
            case PadAxis::RightTrigger:
                return get(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
            // SDL's mappings turn hats into d-pad buttons; read them back as axes.
            case PadAxis::DPadX:
                // Opposite directions held together cancel out to 0.
                return held(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) - held(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
            case PadAxis::DPadY:
                return held(SDL_CONTROLLER_BUTTON_DPAD_UP) - held(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        }
        return 0.0f;
    }

    std::span<const PadId> connected() const override { return ids_; }

  private:
    struct Pad {
        PadId id = 0;
        SDL_GameController* controller = nullptr;
        // The last trigger state reported as a button event. Both start as released, so a trigger
        // already held when the pad is opened gives a press on its first motion event past the
        // threshold.
        bool left_trigger = false;
        bool right_trigger = false;
    };

    // Runs on whichever thread pushes the event, so it only copies.
    static int SDLCALL watch(void* self, SDL_Event* event) {
        switch (event->type) {
            case SDL_CONTROLLERAXISMOTION:
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED: {
                auto* layer = static_cast<SdlGamepads*>(self);
                std::lock_guard lock(layer->incoming_mutex_);
                layer->incoming_.push_back(*event);
                break;
            }
            default:
                break;
        }
        // SDL ignores the return value of an event watch; the event still reaches the host's
        // queue.
        return 0;
    }

    void refill() {
        // Reads the pads now rather than waiting for the host's next event pump.
        SDL_GameControllerUpdate();
        {
            // Taken only after SDL_GameControllerUpdate has returned: that call can push events,
            // which runs watch on this same thread, and locking this non-recursive mutex twice
            // would deadlock. The swap keeps the lock short and leaves incoming_ with the emptied
            // buffer from the previous round.
            std::lock_guard lock(incoming_mutex_);
            draining_.swap(incoming_);
        }
        for (const SDL_Event& event : draining_)
            translate(event);
        draining_.clear();
    }

    void translate(const SDL_Event& event) {
        switch (event.type) {
            case SDL_CONTROLLERDEVICEADDED:
                // For an added device, which is a device index; in the other controller events it
                // is the instance id that serves as PadId. Pads opened by the constructor give no
                // Connected event, because open returns none for them.
                if (std::optional<PadId> id = open(event.cdevice.which)) {
                    pending_.push_back(PadEvent::of(PadEventKind::Connected, *id));
                }
                break;
            case SDL_CONTROLLERDEVICEREMOVED: {
                auto it = std::ranges::find(pads_, event.cdevice.which, &Pad::id);
                if (it == pads_.end()) break;
                SDL_GameControllerClose(it->controller);
                pads_.erase(it);
                std::erase(ids_, event.cdevice.which);
                pending_.push_back(PadEvent::of(PadEventKind::Disconnected, event.cdevice.which));
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
                // Events still buffered for a pad that is already closed or was never opened are
                // dropped.
                if (find(event.cbutton.which) == nullptr) break;
                // A button without a game name is still passed on, with an empty button field.
                pending_.push_back(PadEvent::of_button(
                    event.type == SDL_CONTROLLERBUTTONDOWN ? PadEventKind::ButtonPressed : PadEventKind::ButtonReleased,
                    event.cbutton.which, gamepad_button_from_sdl(event.cbutton.button)));
                break;
            case SDL_CONTROLLERAXISMOTION:
                translate_axis(event.caxis);
                break;
            default:
                break;
        }
    }

    void translate_axis(const SDL_ControllerAxisEvent& motion) {
        Pad* pad = find(motion.which);
        if (pad == nullptr) return;
        float value = unit(motion.value);
        PadAxis axis;
        switch (motion.axis) {
            case SDL_CONTROLLER_AXIS_LEFTX:
                axis = PadAxis::LeftX;
                break;
            case SDL_CONTROLLER_AXIS_LEFTY:
                axis = PadAxis::LeftY, value = -value;
                break;
            case SDL_CONTROLLER_AXIS_RIGHTX:
                axis = PadAxis::RightX;
                break;
            case SDL_CONTROLLER_AXIS_RIGHTY:
                axis = PadAxis::RightY, value = -value;
                break;
            case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                axis = PadAxis::LeftTrigger;
                break;
            case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                axis = PadAxis::RightTrigger;
                break;
            default:
                // D-pad movement does not come through here; it arrives as button events, and its
                // axes can only be read through axis().
                return;
        }
        pending_.push_back(PadEvent::of_axis(pad->id, axis, value));
        // The axis event is queued before any button event that it causes.
        if (axis == PadAxis::LeftTrigger) trigger_edge(*pad, pad->left_trigger, GamepadButton::LeftTrigger, value);
        if (axis == PadAxis::RightTrigger) trigger_edge(*pad, pad->right_trigger, GamepadButton::RightTrigger, value);
    }

    void trigger_edge(const Pad& pad, bool& held, GamepadButton button, float value) {
        // The threshold lies between raw 16383 and 16384. Values of 0.2, 0.6, 0.9 and 0.4 in turn
        // give one press at 0.6 and one release at 0.4.
        bool now = value >= TRIGGER_HELD;
        if (now == held) return;
        // held refers to the flag inside the stored Pad, so this is what the next motion event is
        // compared with.
        held = now;
        pending_.push_back(
            PadEvent::of_button(now ? PadEventKind::ButtonPressed : PadEventKind::ButtonReleased, pad.id, button));
    }

    // Opens the device if it is a game controller not open yet; its id when newly opened.
    std::optional<PadId> open(int device_index) {
        if (!SDL_IsGameController(device_index)) return std::nullopt;
        PadId id = SDL_JoystickGetDeviceInstanceID(device_index);
        // SDL returns a negative id on failure. The duplicate check keeps a pad from being opened
        // and listed twice when its added event follows the constructor's scan.
        if (id < 0 || find(id) != nullptr) return std::nullopt;
        SDL_GameController* controller = SDL_GameControllerOpen(device_index);
        if (controller == nullptr) return std::nullopt;
        // Adding or removing a pad can invalidate pointers returned by find, so none may be kept
        // across calls.
        pads_.push_back({.id = id, .controller = controller});
        ids_.push_back(id);
        return id;
    }

    const Pad* find(PadId id) const {
        auto it = std::ranges::find(pads_, id, &Pad::id);
        return it != pads_.end() ? &*it : nullptr;
    }
    Pad* find(PadId id) {
        auto it = std::ranges::find(pads_, id, &Pad::id);
        return it != pads_.end() ? &*it : nullptr;
    }

    std::vector<Pad> pads_;
    // Same ids in the same order as pads_, kept separately so that connected() can return a span.
    // That span holds only until next_event opens or closes a pad.
    std::vector<PadId> ids_;
    std::deque<PadEvent> pending_;
    bool refilled_ = false;
    std::mutex incoming_mutex_;
    // The only member that both the watch and the controls touch, hence the mutex; the other
    // containers belong to the thread that calls next_event.
    std::vector<SDL_Event> incoming_;
    std::vector<SDL_Event> draining_;
};

}  // namespace

// A successful start here is paired with the SDL_QuitSubSystem call in the layer's destructor; on
// failure no layer exists and nothing needs shutting down.
std::expected<std::unique_ptr<GamepadLayer>, std::string> start_sdl_gamepads() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return std::unexpected(fmt::format("Failed to initialize {}: {}", LAYER_NAME, SDL_GetError()));
    }
    return std::make_unique<SdlGamepads>();
}

std::optional<GamepadButton> gamepad_button_from_sdl(int sdl_button) {
    for (std::size_t i = 0; i < SDL_BUTTON_OF.size(); ++i) {
        // INVALID has to be excluded because the trigger rows contain it; otherwise it would match
        // row 6 and come back as LeftTrigger. SDL's BACK, for comparison, is found in row 13,
        // which is Select.
        if (SDL_BUTTON_OF[i] == sdl_button && sdl_button != SDL_CONTROLLER_BUTTON_INVALID) {
            return static_cast<GamepadButton>(i);
        }
    }
    return std::nullopt;
}

// Names are listed in enum order and the index is not checked, so the argument must be one of the
// declared buttons.
std::string_view gamepad_button_name(GamepadButton button) {
    static constexpr std::array<std::string_view, GAMEPAD_BUTTON_COUNT> NAMES = {
        "South",  "East",     "West",     "North",     "LeftShoulder", "RightShoulder", "LeftTrigger", "RightTrigger",
        "DPadUp", "DPadDown", "DPadLeft", "DPadRight", "Start",        "Select",        "LeftStick",   "RightStick"};
    return NAMES[static_cast<std::size_t>(button)];
}

}  // namespace velorinth::input
