// Bullets: plain 40-byte records kept in one contiguous list per battle, and
// the three loops the battle runs over them every frame (advance and cull,
// graze, hit). The bot copies whole battles by the hundred thousand, so the
// list copies only its live records and never allocates below its inline
// capacity.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "canvas/vec2.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace velorinth {

enum class Shape : std::uint32_t { Round = 0, Box = 1 };

// Colour families for drawing.
enum class BulletGroup : std::uint8_t { Plain = 0, Aimed = 1, Strike = 2, Accent = 3 };

// The fields every frame touches come first, four floats to a 16-byte row,
// so the frame loop can load and transpose four records at a time.
struct Bullet {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;  // per second
    float vy = 0.0f;
    float telegraph = 0.0f;        // seconds of warning left: no motion, no hit, no graze
    float life = 14.0f;            // seconds left once active
    float radius = 0.0f;           // round: radius; box: half-width
    float box_half_height = 0.0f;  // box only
    Shape shape = Shape::Round;
    bool grazed = false;
    BulletGroup group = BulletGroup::Plain;

    bool active() const { return telegraph <= 0.0f; }
    Vec2 position() const { return {x, y}; }
    // The larger half-extent: what PULSE and the bot measure against.
    float size() const { return shape == Shape::Box && box_half_height > radius ? box_half_height : radius; }
    // Whether the bullet touches a circle of radius r at point; never while telegraphed.
    bool hits(Vec2 point, float r) const;

    friend bool operator==(const Bullet&, const Bullet&) = default;
};
static_assert(sizeof(Bullet) == 40);
static_assert(offsetof(Bullet, x) == 0 && offsetof(Bullet, telegraph) == 16 && offsetof(Bullet, box_half_height) == 28);
static_assert(std::is_trivially_copyable_v<Bullet>);

// A vector of trivially copyable records with N of them stored inline. Copies
// move only the live records (one memcpy); beyond N it spills to the heap, so
// no fight is ever capped, but a realistic one never allocates.
template <class T, std::size_t N>
class InlineVector {
    static_assert(std::is_trivially_copyable_v<T>);

  public:
    InlineVector() {}
    InlineVector(const InlineVector& other) { copy_from(other); }
    InlineVector(InlineVector&& other) noexcept { take_from(other); }
    InlineVector& operator=(const InlineVector& other) {
        if (this != &other) copy_from(other);
        return *this;
    }
    InlineVector& operator=(InlineVector&& other) noexcept {
        if (this != &other) take_from(other);
        return *this;
    }
    ~InlineVector() { release(); }

    T* data() { return heap_ ? heap_ : local_.items; }
    const T* data() const { return heap_ ? heap_ : local_.items; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }
    operator std::span<T>() { return {data(), size_}; }
    operator std::span<const T>() const { return {data(), size_}; }

    void push_back(const T& value) {
        if (size_ == capacity_) grow(capacity_ * 2);
        data()[size_++] = value;
    }
    void clear() { size_ = 0; }
    // Keeps the first n records (n ≤ size); used after in-place compaction.
    void truncate(std::size_t n) { size_ = static_cast<std::uint32_t>(n); }
    bool on_heap() const { return heap_ != nullptr; }

    friend bool operator==(const InlineVector& a, const InlineVector& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

  private:
    // Takes over the heap block of `other`, leaving it empty; inline records are copied.
    void take_from(InlineVector& other) {
        if (!other.heap_) {
            copy_from(other);
            return;
        }
        release();
        heap_ = other.heap_;
        capacity_ = other.capacity_;
        size_ = other.size_;
        other.heap_ = nullptr;
        other.capacity_ = N;
        other.size_ = 0;
    }
    void copy_from(const InlineVector& other) {
        if (other.size_ > capacity_) grow(other.size_);
        size_ = other.size_;
        if (size_ > 0) std::memcpy(static_cast<void*>(data()), other.data(), size_ * sizeof(T));
    }
    void grow(std::size_t capacity) {
        T* bigger = static_cast<T*>(::operator new(capacity * sizeof(T)));
        if (size_ > 0) std::memcpy(static_cast<void*>(bigger), data(), size_ * sizeof(T));
        release();
        heap_ = bigger;
        capacity_ = static_cast<std::uint32_t>(capacity);
    }
    void release() {
        if (heap_) ::operator delete(heap_);
        heap_ = nullptr;
        capacity_ = N;
    }

    // Left uninitialised: only the first size_ records are ever read.
    union Local {
        Local() {}
        T items[N];
    };

    T* heap_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    Local local_;
};

// Measured: the busiest fight (the Composer on gentle, never hit, two lead
// cues a step) peaks at about 230 live bullets; beyond this the list spills.
inline constexpr std::size_t BULLET_INLINE_CAPACITY = 512;
using BulletList = InlineVector<Bullet, BULLET_INLINE_CAPACITY>;

// Counts telegraphs down, moves active bullets, and drops those whose life is
// over or that left the arena (half-size given) by more than 80. Keeps order.
void advance_bullets(BulletList& bullets, float dt, Vec2 half_size);
// The same, dropping with each bullet its tag (one per bullet, in `tags`).
void advance_bullets(BulletList& bullets, std::vector<std::uint32_t>& tags, float dt, Vec2 half_size);

// Marks every active, round, not yet grazed bullet within (its radius + r) of
// the soul as grazed and calls on_graze(position) for each, in list order.
template <class OnGraze>
void graze(BulletList& bullets, Vec2 soul, float r, OnGraze&& on_graze);

// The same, returning the positions (for callers outside the hot path).
std::vector<Vec2> graze(BulletList& bullets, Vec2 soul, float r);

// Index of the first bullet that touches a circle at point, or size() if none.
std::size_t first_hit(const BulletList& bullets, Vec2 point, float r);

// The battle's frame in one pass over the records of a list (the battle's, or
// any other list of bullets with data, size and truncate): advance_bullets, then
// graze (soul, graze_radius) with on_graze per grazed bullet, and — when
// check_hit is set — whether any bullet left touches the soul's hit dot of
// radius hit_radius. Gives exactly the results of the three separate calls;
// one pass keeps each record in registers once instead of three times.
template <class List, class OnGraze>
bool step_bullets(List& bullets, float dt, Vec2 half_size, Vec2 soul, float graze_radius, float hit_radius,
                  bool check_hit, OnGraze&& on_graze);

// Whether sqrt(d2) <= limit, with exactly the single-precision result of that
// expression, but without the square root unless d2 lies within a hair of
// limit²: the squares are compared exactly in double precision, and only the
// band where rounding could decide falls back to the square root.
inline bool within_distance(float d2, float limit) {
    const double square = static_cast<double>(d2);
    const double limit_square = static_cast<double>(limit) * static_cast<double>(limit);
    if (square > limit_square * (1.0 + 0x1p-20)) return false;
    if (square <= limit_square && limit >= 0.0f) return true;
    return std::sqrt(d2) <= limit;
}

// Whether the bullet's centre lies within `limit` of a point.
inline bool centre_within(const Bullet& b, Vec2 point, float limit) {
    const float dx = point.x - b.x;
    const float dy = point.y - b.y;
    return within_distance(dx * dx + dy * dy, limit);
}

// Drops every active bullet for which `gone` is true, keeping the order.
template <class List, class Gone>
void remove_active(List& bullets, Gone&& gone) {
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Bullet b = items[i];
        const bool drop = (b.telegraph <= 0.0f) & gone(b);
        items[kept] = b;
        kept += drop ? 0u : 1u;
    }
    bullets.truncate(kept);
}

// --- implementation ---

inline bool Bullet::hits(Vec2 point, float r) const {
    if (telegraph > 0.0f) return false;
    const float dx = point.x - x;
    const float dy = point.y - y;
    if (shape == Shape::Box) return std::abs(dx) <= radius + r && std::abs(dy) <= box_half_height + r;
    return within_distance(dx * dx + dy * dy, radius + r);
}

template <class OnGraze>
void graze(BulletList& bullets, Vec2 soul, float r, OnGraze&& on_graze) {
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    for (std::size_t i = 0; i < count; ++i) {
        Bullet& b = items[i];
        const float dx = soul.x - b.x;
        const float dy = soul.y - b.y;
        const bool eligible = (b.telegraph <= 0.0f) & (b.shape == Shape::Round) & !b.grazed;
        if (eligible && within_distance(dx * dx + dy * dy, b.radius + r)) {
            b.grazed = true;
            on_graze(Vec2{b.x, b.y});
        }
    }
}

namespace bullet_detail {

// How far outside the arena an active bullet may fly before it is dropped.
inline constexpr float CULL_MARGIN = 80.0f;

// One record's frame, scalar: counts the telegraph down or moves the bullet
// and spends its life, and marks a bullet to drop with a life of 0. Returns
// whether it was dropped.
inline bool advance_one(Bullet& b, float dt, float limit_x, float limit_y) {
    const bool active = b.telegraph <= 0.0f;
    const float x = active ? b.x + b.vx * dt : b.x;
    const float y = active ? b.y + b.vy * dt : b.y;
    const float life = active ? b.life - dt : b.life;
    const bool outside = (std::abs(x) > limit_x) | (std::abs(y) > limit_y);
    const bool drop = (life <= 0.0f) | (active & outside);
    b.x = x;
    b.y = y;
    b.life = drop ? 0.0f : life;
    b.telegraph = active ? b.telegraph : std::max(b.telegraph - dt, 0.0f);
    return drop;
}

// Drops the records a frame marked with a life of 0, keeping the order. A
// frame marks all its drops first and compacts once: copying whole records
// while the fields are still being written would stall on store forwarding.
template <class List>
void remove_spent(List& bullets) {
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i].life > 0.0f) {
            if (kept != i) items[kept] = items[i];
            ++kept;
        }
    }
    bullets.truncate(kept);
}

// Only bullets near the soul on both axes need the exact tests; the generous
// margin keeps this cut free of rounding questions.
inline float reach(const Bullet& b, float ring) {
    const float extent = b.radius > b.box_half_height ? b.radius : b.box_half_height;
    return (extent + ring) * 1.001f + 1.0f;
}
inline bool may_reach(const Bullet& b, Vec2 soul, float ring) {
    const float r = reach(b, ring);
    return (std::abs(soul.x - b.x) <= r) & (std::abs(soul.y - b.y) <= r);
}

// The exact graze and hit tests of one bullet that survived the frame and may
// be near the soul.
template <class OnGraze>
inline void near_soul(Bullet& b, Vec2 soul, float graze_radius, float hit_radius, bool check_hit, bool& touching,
                      OnGraze& on_graze) {
    const float dx = soul.x - b.x;
    const float dy = soul.y - b.y;
    if (b.shape == Shape::Round && !b.grazed && within_distance(dx * dx + dy * dy, b.radius + graze_radius)) {
        b.grazed = true;
        on_graze(Vec2{b.x, b.y});
    }
    if (check_hit && !touching) touching = b.hits(soul, hit_radius);
}

#if defined(__SSE2__)
// What every block of four records is compared against, in all four lanes.
struct FrameLanes {
    __m128 dt, limit_x, limit_y, soul_x, soul_y, ring;
    FrameLanes(float step, float edge_x, float edge_y, Vec2 soul, float reach)
        : dt(_mm_set1_ps(step)),
          limit_x(_mm_set1_ps(edge_x)),
          limit_y(_mm_set1_ps(edge_y)),
          soul_x(_mm_set1_ps(soul.x)),
          soul_y(_mm_set1_ps(soul.y)),
          ring(_mm_set1_ps(reach)) {}
};

// advance_one and may_reach for four records at once: the same
// single-precision operations lane by lane, so every result equals the
// scalar step bit for bit. Adds the drops to `dropped` and returns the lanes
// that survived, are active and may reach the soul, as a 4-bit mask.
inline int step_four(Bullet* block, const FrameLanes& frame, std::size_t& dropped) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    auto select = [](__m128 mask, __m128 yes, __m128 no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    __m128 x = _mm_loadu_ps(&block[0].x);
    __m128 y = _mm_loadu_ps(&block[1].x);
    __m128 vx = _mm_loadu_ps(&block[2].x);
    __m128 vy = _mm_loadu_ps(&block[3].x);
    _MM_TRANSPOSE4_PS(x, y, vx, vy);
    __m128 telegraph = _mm_loadu_ps(&block[0].telegraph);
    __m128 life = _mm_loadu_ps(&block[1].telegraph);
    __m128 radius = _mm_loadu_ps(&block[2].telegraph);
    __m128 half_height = _mm_loadu_ps(&block[3].telegraph);
    _MM_TRANSPOSE4_PS(telegraph, life, radius, half_height);

    const __m128 active = _mm_cmple_ps(telegraph, zero);
    x = select(active, _mm_add_ps(x, _mm_mul_ps(vx, frame.dt)), x);
    y = select(active, _mm_add_ps(y, _mm_mul_ps(vy, frame.dt)), y);
    life = select(active, _mm_sub_ps(life, frame.dt), life);
    const __m128 outside = _mm_or_ps(_mm_cmpgt_ps(_mm_and_ps(x, magnitude), frame.limit_x),
                                     _mm_cmpgt_ps(_mm_and_ps(y, magnitude), frame.limit_y));
    const __m128 drop = _mm_or_ps(_mm_cmple_ps(life, zero), _mm_and_ps(active, outside));
    life = _mm_andnot_ps(drop, life);
    // max(t − dt, 0) as the scalar step takes it: 0 when t − dt < 0.
    const __m128 counted = _mm_sub_ps(telegraph, frame.dt);
    telegraph = select(active, telegraph, select(_mm_cmplt_ps(counted, zero), zero, counted));
    // A bullet whose warning ran out this frame can already graze and hit.
    const __m128 live = _mm_cmple_ps(telegraph, zero);
    const __m128 extent = select(_mm_cmpgt_ps(radius, half_height), radius, half_height);
    const __m128 reach = _mm_add_ps(_mm_mul_ps(_mm_add_ps(extent, frame.ring), _mm_set1_ps(1.001f)), _mm_set1_ps(1.0f));
    const __m128 close = _mm_and_ps(_mm_cmple_ps(_mm_and_ps(_mm_sub_ps(frame.soul_x, x), magnitude), reach),
                                    _mm_cmple_ps(_mm_and_ps(_mm_sub_ps(frame.soul_y, y), magnitude), reach));
    // Bits set in a 4-bit mask (a table: the baseline target has no popcnt).
    static constexpr std::uint8_t BITS[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    dropped += BITS[_mm_movemask_ps(drop)];

    // Only x, y, telegraph and life changed: write those back as pairs,
    // which takes far fewer shuffles than transposing whole rows back.
    const __m128 xy_low = _mm_unpacklo_ps(x, y);
    const __m128 xy_high = _mm_unpackhi_ps(x, y);
    const __m128 tl_low = _mm_unpacklo_ps(telegraph, life);
    const __m128 tl_high = _mm_unpackhi_ps(telegraph, life);
    _mm_storel_pi(reinterpret_cast<__m64*>(&block[0].x), xy_low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&block[1].x), xy_low);
    _mm_storel_pi(reinterpret_cast<__m64*>(&block[2].x), xy_high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&block[3].x), xy_high);
    _mm_storel_pi(reinterpret_cast<__m64*>(&block[0].telegraph), tl_low);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&block[1].telegraph), tl_low);
    _mm_storel_pi(reinterpret_cast<__m64*>(&block[2].telegraph), tl_high);
    _mm_storeh_pi(reinterpret_cast<__m64*>(&block[3].telegraph), tl_high);
    return _mm_movemask_ps(_mm_andnot_ps(drop, _mm_and_ps(close, live)));
}
#endif

}  // namespace bullet_detail

template <class List, class OnGraze>
bool step_bullets(List& bullets, float dt, Vec2 half_size, Vec2 soul, float graze_radius, float hit_radius,
                  bool check_hit, OnGraze&& on_graze) {
    Bullet* items = bullets.data();
    const std::size_t count = bullets.size();
    const float limit_x = half_size.x + bullet_detail::CULL_MARGIN;
    const float limit_y = half_size.y + bullet_detail::CULL_MARGIN;
    const float ring = graze_radius > hit_radius ? graze_radius : hit_radius;
    bool touching = false;
    std::size_t dropped = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const bullet_detail::FrameLanes frame(dt, limit_x, limit_y, soul, ring);
    for (; i + 4 <= count; i += 4) {
        const int near_mask = bullet_detail::step_four(items + i, frame, dropped);
        if (near_mask != 0) [[unlikely]] {
            for (std::size_t lane = 0; lane < 4; ++lane) {
                if ((near_mask >> lane) & 1) {
                    bullet_detail::near_soul(items[i + lane], soul, graze_radius, hit_radius, check_hit, touching,
                                             on_graze);
                }
            }
        }
    }
#endif
    for (; i < count; ++i) {
        Bullet& b = items[i];
        const bool drop = bullet_detail::advance_one(b, dt, limit_x, limit_y);
        dropped += drop ? 1u : 0u;
        if (!drop && b.telegraph <= 0.0f && bullet_detail::may_reach(b, soul, ring)) {
            bullet_detail::near_soul(b, soul, graze_radius, hit_radius, check_hit, touching, on_graze);
        }
    }
    if (dropped > 0) bullet_detail::remove_spent(bullets);
    return touching;
}

}  // namespace velorinth
