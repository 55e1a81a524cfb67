// Packing a rendered layer block by block: the steps, then their code.
#include "music/mix/packed.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "music/mix/budget.hpp"

namespace velorinth::music {

namespace {

// A block whose largest magnitude is below this is silence as far as any output can
// tell (far below a 24-bit step); its scale would be a denormal or zero.
constexpr float SILENT_BLOCK = 1e-30f;

constexpr unsigned STEP_BITS = 16;
// Rice parameters go up to this; a step less its prediction needs at most 19 bits.
constexpr unsigned LARGEST_RICE = 20;

enum Order : unsigned { WHOLE = 0, FIRST = 1, SECOND = 2 };

// A block's start is a 32-bit bit index: a layer within the render budget, kept whole
// at 16 bits a value, stays well inside it.
static_assert(STEP_BITS * (2 * MAX_RENDER_FRAMES + PackedBuffer::BLOCK_VALUES) <=
              std::numeric_limits<std::uint32_t>::max());

// The step nearest `value` at `scale`.
std::int16_t step_of(float value, float scale) {
    float step = 0.0f;
    if (std::isinf(value)) {
        step = std::copysign(PackedBuffer::LARGEST_STEP, value);
    } else if (!std::isnan(value)) {
        step = std::clamp(std::nearbyint(value / scale), -PackedBuffer::LARGEST_STEP, PackedBuffer::LARGEST_STEP);
    }
    return static_cast<std::int16_t>(step);
}

// A residual folded to an unsigned number (0, -1, 1, -2, ... as 0, 1, 2, 3, ...).
std::uint32_t fold(std::int32_t residual) {
    return (static_cast<std::uint32_t>(residual) << 1) ^ static_cast<std::uint32_t>(residual >> 31);
}

// Each step less its prediction from the same channel, folded, from the channel's
// second value on (the first has nothing before it and is kept whole; the second
// order falls back to the first on the channel's second value).
void fold_residuals(const std::int16_t* steps, std::size_t count, std::size_t stride, unsigned order,
                    std::uint32_t* folded) {
    const std::size_t first_order_end = order == SECOND ? std::min(2 * stride, count) : count;
    for (std::size_t i = stride; i < first_order_end; ++i)
        folded[i] = fold(steps[i] - steps[i - stride]);
    for (std::size_t i = first_order_end; i < count; ++i)
        folded[i] = fold(steps[i] - 2 * steps[i - stride] + steps[i - 2 * stride]);
}

// The bits of the Rice code of `folded[from, count)` with parameter `rice`.
std::size_t rice_bits(const std::uint32_t* folded, std::size_t from, std::size_t count, unsigned rice) {
    // At most 512 values below 2^19 each: a 32-bit sum, which vectorises.
    std::uint32_t quotients = 0;
    for (std::size_t i = from; i < count; ++i)
        quotients += folded[i] >> rice;
    return quotients + (count - from) * (1 + rice);
}

struct Code {
    unsigned order = WHOLE;
    unsigned rice = 0;
    std::size_t bits = 0;
};

// The smallest code of a block's steps among these: the steps kept whole, or the
// prediction whose residuals are smaller in sum, with the Rice parameters around the
// one its mean residual calls for. `folded` is room for BLOCK_VALUES.
Code best_code(const std::int16_t* steps, std::size_t count, std::size_t stride, std::uint32_t* folded) {
    Code best{WHOLE, 0, count * STEP_BITS};
    if (count <= stride) return best;
    const std::size_t residuals = count - stride;
    fold_residuals(steps, count, stride, FIRST, folded);
    const std::size_t first_sum = rice_bits(folded, stride, count, 0) - residuals;
    std::array<std::uint32_t, PackedBuffer::BLOCK_VALUES> second{};
    fold_residuals(steps, count, stride, SECOND, second.data());
    const std::size_t second_sum = rice_bits(second.data(), stride, count, 0) - residuals;
    const unsigned order = second_sum < first_sum ? SECOND : FIRST;
    if (order == SECOND)
        std::copy(second.begin() + static_cast<std::ptrdiff_t>(stride),
                  second.begin() + static_cast<std::ptrdiff_t>(count), folded + stride);
    const std::size_t mean = std::min(first_sum, second_sum) / residuals;
    const unsigned around = mean == 0 ? 0 : static_cast<unsigned>(std::bit_width(mean)) - 1;
    for (unsigned rice = around == 0 ? 0 : around - 1; rice <= std::min(around + 1, LARGEST_RICE); ++rice) {
        const std::size_t bits = stride * STEP_BITS + rice_bits(folded, stride, count, rice);
        if (bits < best.bits) best = Code{order, rice, bits};
    }
    return best;
}

// Bits written from the lowest up, into words sized beforehand.
struct BitWriter {
    std::uint64_t* words;
    std::size_t bit = 0;

    void put(std::uint64_t value, unsigned count) {
        if (count == 0) return;
        const unsigned offset = bit & 63;
        words[bit >> 6] |= value << offset;
        if (offset + count > 64) words[(bit >> 6) + 1] |= value >> (64 - offset);
        bit += count;
    }
    // `count` zeros, then a one.
    void unary(std::size_t count) {
        bit += count;
        put(1, 1);
    }
};

struct BitReader {
    const std::uint64_t* words;
    std::size_t bit = 0;

    std::uint32_t take(unsigned count) {
        if (count == 0) return 0;
        const unsigned offset = bit & 63;
        std::uint64_t value = words[bit >> 6] >> offset;
        if (offset + count > 64) value |= words[(bit >> 6) + 1] << (64 - offset);
        bit += count;
        return static_cast<std::uint32_t>(value & ((std::uint64_t{1} << count) - 1));
    }
    // The zeros before the next one, which is passed too.
    std::uint32_t unary() {
        std::uint32_t zeros = 0;
        for (;;) {
            const unsigned offset = bit & 63;
            const std::uint64_t rest = words[bit >> 6] >> offset;
            if (rest != 0) {
                const auto run = static_cast<unsigned>(std::countr_zero(rest));
                zeros += run;
                bit += run + 1;
                return zeros;
            }
            zeros += 64 - offset;
            bit += 64 - offset;
        }
    }
};

// Adding and taking away 1.5 times 2^23 rounds a float of magnitude below 2^22 to the
// nearest whole number, halves to even, as nearbyint does in the default rounding
// mode: the sum has no bits below the units. Unlike a call to nearbyint, it
// vectorises.
constexpr float ROUNDING = 12582912.0f;

// A block's steps, as the mixer will read them, and whether its channels are alike:
// one step per frame then. Returns how many steps it keeps. `finite`: every value is.
std::size_t block_steps(std::span<const float> values, float scale, bool finite, std::int16_t* steps, bool& alike) {
    if (finite) {
        // The same steps as step_of's: no value is off the scale by more than a rounding.
        for (std::size_t i = 0; i < values.size(); ++i) {
            const float step = (values[i] / scale + ROUNDING) - ROUNDING;
            steps[i] = static_cast<std::int16_t>(
                std::min(std::max(step, -PackedBuffer::LARGEST_STEP), PackedBuffer::LARGEST_STEP));
        }
    } else {
        for (std::size_t i = 0; i < values.size(); ++i)
            steps[i] = step_of(values[i], scale);
    }
    alike = values.size() % 2 == 0;
    for (std::size_t i = 0; alike && i < values.size(); i += 2)
        alike = steps[i] == steps[i + 1];
    if (!alike) return values.size();
    for (std::size_t i = 0; i < values.size() / 2; ++i)
        steps[i] = steps[2 * i];
    return values.size() / 2;
}

}  // namespace

PackedBuffer PackedBuffer::pack(std::span<const float> samples) {
    PackedBuffer packed;
    packed.size_ = samples.size();
    const std::size_t blocks = (samples.size() + BLOCK_VALUES - 1) / BLOCK_VALUES;
    packed.starts_.assign(blocks, 0);
    packed.scales_.assign(blocks, 0.0f);
    packed.shapes_.assign(blocks, 0);
    auto block_values = [&](std::size_t block) {
        const std::size_t first = block * BLOCK_VALUES;
        return samples.subspan(first, std::min(BLOCK_VALUES, samples.size() - first));
    };
    // Every block's scale, shape and code length first, so that the code is allocated
    // once at its final size; then the steps again, coded.
    std::array<std::int16_t, BLOCK_VALUES> steps{};
    std::array<std::uint32_t, BLOCK_VALUES> folded{};
    std::vector<bool> not_finite(blocks, false);
    std::size_t bits = 0;
    for (std::size_t block = 0; block < blocks; ++block) {
        const auto values = block_values(block);
        float peak = 0.0f;
        bool finite = true;
        for (float value : values) {
            if (std::isfinite(value)) {
                peak = std::max(peak, std::fabs(value));
            } else {
                finite = false;
            }
        }
        if (peak < SILENT_BLOCK) continue;
        const float scale = peak / LARGEST_STEP;
        bool alike = false;
        const std::size_t count = block_steps(values, scale, finite, steps.data(), alike);
        if (!finite) not_finite[block] = true;
        const Code code = best_code(steps.data(), count, alike ? 1 : 2, folded.data());
        packed.scales_[block] = scale;
        packed.starts_[block] = static_cast<std::uint32_t>(bits);
        packed.shapes_[block] =
            static_cast<std::uint8_t>((alike ? ALIKE : 0) | (code.order << ORDER_SHIFT) | (code.rice << RICE_SHIFT));
        bits += code.bits;
    }
    // A word more than the code fills: a read of a value that ends a word looks at the next.
    packed.bits_.assign(bits / 64 + 2, 0);
    BitWriter writer{packed.bits_.data()};
    for (std::size_t block = 0; block < blocks; ++block) {
        const float scale = packed.scales_[block];
        if (scale == 0.0f) continue;
        bool alike = false;
        const std::size_t count = block_steps(block_values(block), scale, !not_finite[block], steps.data(), alike);
        const std::size_t stride = alike ? 1 : 2;
        const unsigned order = (packed.shapes_[block] >> ORDER_SHIFT) & 3;
        const unsigned rice = packed.shapes_[block] >> RICE_SHIFT;
        const std::size_t whole = order == WHOLE ? count : std::min(stride, count);
        for (std::size_t i = 0; i < whole; ++i)
            writer.put(static_cast<std::uint16_t>(steps[i]), STEP_BITS);
        if (order == WHOLE) continue;
        fold_residuals(steps.data(), count, stride, order, folded.data());
        for (std::size_t i = whole; i < count; ++i) {
            writer.unary(folded[i] >> rice);
            writer.put(folded[i] & ((std::uint32_t{1} << rice) - 1), rice);
        }
    }
    return packed;
}

void PackedBuffer::decode(std::size_t block, std::int16_t* steps) const {
    const std::uint8_t shape = shapes_[block];
    const bool alike = (shape & ALIKE) != 0;
    const std::size_t values = std::min(BLOCK_VALUES, size_ - block * BLOCK_VALUES);
    const std::size_t count = alike ? values / 2 : values;
    const std::size_t stride = alike ? 1 : 2;
    const unsigned order = (shape >> ORDER_SHIFT) & 3;
    const unsigned rice = shape >> RICE_SHIFT;
    BitReader reader{bits_.data(), starts_[block]};
    const std::size_t whole = order == WHOLE ? count : std::min(stride, count);
    for (std::size_t i = 0; i < whole; ++i)
        steps[i] = static_cast<std::int16_t>(reader.take(STEP_BITS));
    const std::uint64_t remainder_mask = (std::uint64_t{1} << rice) - 1;
    for (std::size_t i = whole; i < count; ++i) {
        // The next 64 bits at once (the code keeps a word to spare at its end): a
        // value's zeros, its one and its remainder nearly always lie within them.
        const unsigned offset = reader.bit & 63;
        const std::uint64_t* word = bits_.data() + (reader.bit >> 6);
        const std::uint64_t next = offset == 0 ? 0 : word[1] << (64 - offset);
        const std::uint64_t ahead = (word[0] >> offset) | next;
        const auto zeros = static_cast<unsigned>(std::countr_zero(ahead | (std::uint64_t{1} << 63)));
        std::uint32_t folded = 0;
        if (zeros + 1 + rice <= 63) {
            folded =
                static_cast<std::uint32_t>((std::uint64_t{zeros} << rice) | ((ahead >> (zeros + 1)) & remainder_mask));
            reader.bit += zeros + 1 + rice;
        } else {
            folded = (reader.unary() << rice) | reader.take(rice);
        }
        const auto residual = static_cast<std::int32_t>((folded >> 1) ^ (0u - (folded & 1)));
        std::int32_t prediction = steps[i - stride];
        if (order == SECOND && i >= 2 * stride) prediction = 2 * prediction - steps[i - 2 * stride];
        steps[i] = static_cast<std::int16_t>(prediction + residual);
    }
}

float PackedBuffer::operator[](std::size_t index) const {
    Cursor cursor;
    return cursor.value(*this, index);
}

}  // namespace velorinth::music
