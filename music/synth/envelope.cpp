// Envelope evaluation over point lists.
#include "music/synth/envelope.hpp"

#include <algorithm>

#include "music/song/waveform.hpp"

namespace velorinth::music {

namespace {

// The value on the first segment from k on whose end lies beyond t; k is left on it.
float segment_value(std::span<const WavePoint> points, float t, std::size_t& k) {
    for (; k + 1 < points.size(); ++k) {
        const WavePoint& a = points[k];
        const WavePoint& b = points[k + 1];
        if (!(b.x > t)) continue;
        const float width = b.x - a.x;
        const float u = width <= 0.0f ? 1.0f : (t - a.x) / width;
        return a.y + (b.y - a.y) * shape_curve(a.curve, u);
    }
    return points.back().y;
}

}  // namespace

float envelope_at(std::span<const WavePoint> points, float t) {
    std::size_t first = 0;
    return envelope_at(points, t, first);
}

float envelope_at(std::span<const WavePoint> points, float t, std::size_t& cursor) {
    if (points.empty()) return 0.0f;
    if (points.size() == 1) return points.front().y;
    if (t <= points.front().x) return points.front().y;
    // A segment passed over for an earlier t ends at or before it (or at NaN), so it is
    // passed over for every later t too: the search may start where the last one stopped.
    cursor = std::min(cursor, points.size() - 1);
    return segment_value(points, t, cursor);
}

}  // namespace velorinth::music
