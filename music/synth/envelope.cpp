// Envelope evaluation over point lists.
#include "music/synth/envelope.hpp"

#include "music/song/waveform.hpp"

namespace velorinth::music {

float envelope_at(std::span<const WavePoint> points, float t) {
    if (points.empty()) return 0.0f;
    if (points.size() == 1) return points.front().y;
    if (t <= points.front().x) return points.front().y;
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const WavePoint& a = points[k];
        const WavePoint& b = points[k + 1];
        if (!(b.x > t)) continue;
        const float width = b.x - a.x;
        const float u = width <= 0.0f ? 1.0f : (t - a.x) / width;
        return a.y + (b.y - a.y) * shape_curve(a.curve, u);
    }
    return points.back().y;
}

}  // namespace velorinth::music
