// The effects pictures of the gallery.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "draw/paint.hpp"

namespace velorinth::gallery {

struct EffectScene {
    const char* name;
    std::function<void(Pen&)> draw;
};

std::vector<EffectScene> effect_scenes();
std::string fmt_age(float age);

}  // namespace velorinth::gallery
