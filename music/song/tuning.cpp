// Tuning arithmetic: equal temperaments, normalised ratio lists and the
// step-to-ratio rule with fractional and negative steps.
#include "music/song/tuning.hpp"

#include <cmath>

#include "music/song/sample_count.hpp"

namespace velorinth::music {

// Builds tunings as ratio lists over one period and turns pitch steps into frequency ratios. Equal
// temperaments take powers of two, custom lists are divided by their first entry, and
// `Tuning::ratio` reads both kinds for `pitch_to_frequency_in`.
Tuning Tuning::equal(std::uint32_t steps) {
    const std::uint32_t count = steps == 0 ? 1 : steps;
    Tuning tuning;
    tuning.ratios.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        tuning.ratios.push_back(std::pow(2.0f, static_cast<float>(i) / static_cast<float>(count)));
    }
    tuning.period = 2.0f;
    return tuning;
}

Tuning Tuning::from_ratios(std::vector<float> ratios, float period) {
    if (ratios.empty()) ratios.push_back(1.0f);
    // A leading 0 divides by 1 instead, leaving the list as given; {2, 3} becomes {1, 1.5}.
    const float first = ratios.front() == 0.0f ? 1.0f : ratios.front();
    for (float& ratio : ratios)
        ratio /= first;
    return Tuning{std::move(ratios), period};
}

float Tuning::ratio(const Tuning& tuning, float step) {
    const std::size_t count = tuning.ratios.size();
    const float n = count == 0 ? 1.0f : static_cast<float>(count);
    // Floor keeps the remainder from going negative below step 0: with 12 ratios, step -1 gives
    // octave -1 and remainder 11.
    const float octave = std::floor(step / n);
    const float r = step - octave * n;
    const std::size_t i = saturating_count(std::floor(r));
    const float base = i < count ? tuning.ratios[i] : 1.0f;
    const float g = std::pow(tuning.period, octave) * base;
    const float fraction = r - static_cast<float>(i);
    if (fraction == 0.0f) return g;
    float next = tuning.period;
    if (i + 1 < count) {
        next = tuning.ratios[i + 1];
    } else if (count > 0) {
        next = tuning.period * tuning.ratios[0];
    }
    // Interpolates geometrically, so halfway from 1 to 2 is about 1.414, not 1.5.
    return g * std::pow(next / base, fraction);
}

float pitch_to_frequency_in(const Tuning& tuning, float step, float reference) {
    return reference * Tuning::ratio(tuning, step);
}

Tuning default_tuning() {
    return Tuning::equal(12);
}

}  // namespace velorinth::music
