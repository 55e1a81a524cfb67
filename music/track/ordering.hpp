// Stable ordering of notes, markers and subtitles by beat. A track file has no NaN
// beats, but notes a program builds itself may: those sort last instead of breaking
// the ordering. (Written
// over std::sort with an index tie-break: std::stable_sort trips a deprecation in
// the standard library that clang reports.)
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <vector>

namespace velorinth::music {

inline bool beat_before(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

template <typename T, typename Key>
void stable_sort_by_beat(std::vector<T>& items, Key key) {
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        float x = key(items[a]);
        float y = key(items[b]);
        if (beat_before(x, y)) return true;
        if (beat_before(y, x)) return false;
        return a < b;
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(items[index]));
    items = std::move(sorted);
}

}  // namespace velorinth::music
