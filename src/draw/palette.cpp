// The warden colours, in roster order.
#include "draw/palette.hpp"

#include <algorithm>
#include <array>

namespace velorinth {
namespace {

constexpr std::array<Rgba, WARDEN_COUNT> WARDEN_COLOURS = {{
    {1.0f, 0.78f, 0.36f, 1.0f},
    {0.36f, 0.86f, 0.62f, 1.0f},
    {0.45f, 0.66f, 1.0f, 1.0f},
    {0.98f, 0.92f, 0.42f, 1.0f},
    {1.0f, 0.45f, 0.30f, 1.0f},
    {0.32f, 0.88f, 0.95f, 1.0f},
    {0.86f, 0.36f, 0.95f, 1.0f},
}};

}  // namespace

Rgba warden_colour(int warden) {
    return WARDEN_COLOURS[static_cast<std::size_t>(std::clamp(warden, 0, COMPOSER))];
}

// FREE Lumen, RAILS Tess, COAST Drift, CELLS Quadra, GRIP Ferrum, RUDDER Mara.
Rgba rule_colour(Rule rule) {
    return warden_colour(static_cast<int>(rule));
}

}  // namespace velorinth
