// The lane kernels that a layer's render calls directly: each path gives the bits of
// the scalar expression it stands for.
#include "music/synth/lanes.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace velorinth::music {
namespace {

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (float v : values)
        out.push_back(std::bit_cast<std::uint32_t>(v));
    return out;
}

// Counts around the lane width (tails of every length), over frames that already hold
// values, with signed zeros, a NaN, an infinity and values small enough to go subnormal.
TEST(Lanes, PanningAddsTheScalarProductsToEachFrame) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    const std::vector<float> voice = {0.5f,  -0.25f, 0.0f,   -0.0f, 1e-38f, std::nanf(""), INF,    0.3f,  -0.7f,
                                      0.1f,  0.2f,   -0.3f,  0.4f,  -0.5f,  0.6f,          -0.8f,  0.9f,  1.0f,
                                      -1.0f, 0.123f, 0.456f, -0.0f, 0.0f,   2e-39f,        0.333f, -0.1f, 0.77f};
    for (const lanes::Path path : {lanes::Path::Plain, lanes::Path::Avx2}) {
        const lanes::Kernels& kernels = lanes::kernels(path);
        for (std::size_t count = 0; count <= voice.size(); ++count) {
            SCOPED_TRACE(testing::Message() << (path == lanes::Path::Plain ? "plain" : "AVX2") << ", " << count);
            std::vector<float> expected(2 * voice.size() + 2);
            for (std::size_t i = 0; i < expected.size(); ++i)
                expected[i] = i % 3 == 0 ? -0.0f : 0.01f * static_cast<float>(i);
            std::vector<float> out = expected;
            const float left = 0.7071068f;
            const float right = 0.3f;
            for (std::size_t k = 0; k < count; ++k) {
                expected[2 * k] += left * voice[k];
                expected[2 * k + 1] += right * voice[k];
            }
            kernels.add_panned(voice.data(), count, left, right, out.data());
            EXPECT_EQ(bits(out), bits(expected));
        }
    }
}

}  // namespace
}  // namespace velorinth::music
