// Stroke tessellation on the CPU. A polyline becomes a strip of cross-sections
// (a vertex on each outer edge of the fringes), each quad between two of them
// its core and fringes at once, mitred at gentle turns so that pieces meet
// without overlapping. A sharp turn ends the strip and starts a new one;
// the outer side of the turn gets a round, bevelled or mitred piece of its
// own, and the inner side, where the two strips overlap, is left to the
// stencil. Caps are pieces of the same kind. Lines whose pieces never come
// near each other are drawn without the stencil.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "canvas/internal/geometry.hpp"

namespace velorinth::canvas::detail {

namespace {

constexpr float TOLERANCE = 0.2f;  // pixels a miter may stick out past a round join
constexpr float PI = std::numbers::pi_v<float>;
// An open polyline turning less than this in all never comes back near itself:
// every direction it takes lies within a quarter turn.
constexpr float SIMPLE_TURNING = PI / 2;
// Round and bevel joins are mitred up to this miter length over line width
// (a third of a turn) when the miter sticks out less than the tolerance.
constexpr float ROUND_MITER_LIMIT = 2.0f;
// Below this turn, radians, two directions count as one.
constexpr float STRAIGHT = 1e-4f;

// A piece of the strip: a quad between two cross-sections (`first` and
// `second` their first vertices, the left edge's), or a fan (`first` its
// first vertex, `second` its vertex count).
struct Piece {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t place = 0;  // along its line
    std::uint32_t line = 0;
    bool quad = false;
    Box box;  // worked out only when lines are compared
};

// Whether an edge of either of two quads (convex) separates them.
bool apart(const Piece& a, const Piece& b, const Mesh& out) {
    if (!a.quad || !b.quad) return false;
    auto corners = [&](const Piece& piece) {
        auto at = [&](std::uint32_t i) { return Vec2{out.vertices[i].x, out.vertices[i].y}; };
        return std::array<Vec2, 4>{at(piece.first), at(piece.second), at(piece.second + 1), at(piece.first + 1)};
    };
    const std::array<std::array<Vec2, 4>, 2> quads{corners(a), corners(b)};
    for (const auto& quad : quads) {
        for (std::size_t i = 0; i < 4; ++i) {
            Vec2 axis = perpendicular(quad[(i + 1) % 4] - quad[i]);
            std::array<float, 2> low{INFINITY, INFINITY};
            std::array<float, 2> high{-INFINITY, -INFINITY};
            for (std::size_t k = 0; k < 2; ++k) {
                for (Vec2 c : quads[k]) {
                    low[k] = std::min(low[k], dot(c, axis));
                    high[k] = std::max(high[k], dot(c, axis));
                }
            }
            if (high[0] < low[1] || high[1] < low[0]) return true;
        }
    }
    return false;
}

// Scratch kept across calls so a steady frame does not allocate.
struct StrokeScratch {
    std::vector<Vec2> line;
    // The pieces of the strip (a quad between two cross-sections, a cap, a
    // join's piece), in order along each line.
    std::vector<Piece> pieces;
    std::vector<std::uint32_t> indices;
    struct Chain {
        std::uint32_t pieces = 0;
        bool closed = false;
        bool simple = false;  // turns too little to come back near itself
    };
    std::vector<Chain> chains;
};

// The width profile every cross-section and piece shares.
struct Profile {
    float half = 0;   // half the line width
    float outer = 0;  // edge of the fringe: half + half a fringe
    float inner = 0;  // edge of the core: half - half a fringe, at least 0
    // The outer edge's distance across, in units of the fringe's width (outer
    // - inner): the vertices' v, and their u on the edges.
    float reach = 0;
    Tint tint{};  // the core's coverage
};

Profile profile_for(float width) {
    Profile p;
    p.half = width * 0.5f;
    p.outer = p.half + FRINGE * 0.5f;
    p.inner = std::max(p.half - FRINGE * 0.5f, 0.0f);
    p.reach = p.outer / (p.outer - p.inner);
    // A line thinner than the fringe keeps its fringe and fades with its width.
    p.tint = coverage_tint(std::min(1.0f, p.half / (FRINGE * 0.5f)));
    return p;
}

struct Builder {
    const Profile& profile;
    const StrokeStyle& style;
    Mesh& out;
    StrokeScratch& s;
    float smooth_turn = 0;  // a turn up to this is mitred even for round and bevel joins
    bool faded = false;     // a cap fades some vertices' tint

    std::uint32_t vertex(Vec2 p, float across, Tint tint) {
        out.vertices.push_back({p.x, p.y, across, profile.reach, tint});
        return static_cast<std::uint32_t>(out.vertices.size() - 1);
    }

    // A cross-section at p; `side` is the unit normal or a miter vector.
    // Vertices: left edge, right edge. A faded one has no coverage at all.
    std::uint32_t section(Vec2 p, Vec2 side, bool fade = false) {
        Tint tint = fade ? coverage_tint(0.0f) : profile.tint;
        faded |= fade;
        auto base = vertex(p + side * profile.outer, profile.reach, tint);
        vertex(p - side * profile.outer, -profile.reach, tint);
        return base;
    }

    void connect(std::uint32_t a, std::uint32_t b) {
        add_quad(s.indices, a, b, b + 1, a + 1);
        note(a, b, true);
    }

    void note(std::uint32_t first, std::uint32_t second, bool quad) {
        auto& chain = s.chains.back();
        Piece piece;
        piece.first = first;
        piece.second = second;
        piece.quad = quad;
        piece.place = chain.pieces++;
        piece.line = static_cast<std::uint32_t>(s.chains.size() - 1);
        s.pieces.push_back(piece);
    }

    // A piece around p through the given directions (unit vectors, or miter
    // vectors for a mitred tip): a fan out to the fringe's edge, covered in
    // full out to the core's.
    void piece(Vec2 p, std::span<const Vec2> directions) {
        auto centre = vertex(p, 0.0f, profile.tint);
        for (std::size_t k = 0; k < directions.size(); ++k) {
            auto rim = vertex(p + directions[k] * profile.outer, profile.reach, profile.tint);
            if (k > 0) s.indices.insert(s.indices.end(), {centre, rim - 1, rim});
        }
        note(centre, static_cast<std::uint32_t>(out.vertices.size()) - centre, false);
    }

    // A round piece from direction `from` turning by `sweep` radians.
    void round(Vec2 p, Vec2 from, float sweep) {
        int steps = std::max(1, static_cast<int>(std::ceil(static_cast<float>(circle_segments(profile.half)) *
                                                           std::abs(sweep) / (2.0f * PI))));
        static thread_local std::vector<Vec2> directions;
        directions.clear();
        for (int k = 0; k <= steps; ++k) {
            float angle = sweep * static_cast<float>(k) / static_cast<float>(steps);
            float c = std::cos(angle);
            float sn = std::sin(angle);
            directions.push_back({from.x * c - from.y * sn, from.x * sn + from.y * c});
        }
        piece(p, directions);
    }

    // A cap at `end`: `side` is the strip's normal there, `away` points out of
    // the line, `room` is the length of the segment at the cap. Returns the
    // cross-section the strip meets.
    std::uint32_t cap(Vec2 end, Vec2 side, Vec2 away, float room) {
        if (style.cap == LineCap::Round) {
            round(end, side, cross(side, away) > 0.0f ? PI : -PI);
            return section(end, side);
        }
        // Butt and square: the coverage falls across the end as across the
        // sides, from full half a pixel inside to none half a pixel out.
        float extension = style.cap == LineCap::Square ? profile.half : 0.0f;
        float inside = std::min(FRINGE * 0.5f - extension, room * 0.5f);
        auto faded = section(end + away * (extension + FRINGE * 0.5f), side, true);
        auto full = section(end - away * inside, side);
        connect(faded, full);
        return full;
    }

    // The join at p between unit directions `in` and `out`, with the lengths
    // of the segments on either side: the cross-section the incoming strip
    // ends on, the one the outgoing strip starts from (the same one at a
    // gentle turn), and how far the line turns there.
    struct Joint {
        std::uint32_t end = 0;
        std::uint32_t start = 0;
        float turn = 0;
        bool sharp = false;  // the two strips overlap on the inner side
    };
    Joint join(Vec2 p, Vec2 in, Vec2 out_direction, float before, float after) {
        Vec2 n0 = perpendicular(in);
        Vec2 n1 = perpendicular(out_direction);
        float turn = std::acos(std::clamp(dot(in, out_direction), -1.0f, 1.0f));
        // Miter length over line width: one over the cosine of half the turn.
        float half_turn_cosine = length((n0 + n1) * 0.5f);
        float ratio = half_turn_cosine > 0.0f ? 1.0f / half_turn_cosine : INFINITY;
        Vec2 corner = miter(n0, n1, std::max(style.miter_limit, 1.0f));
        bool gentle = style.join == LineJoin::Miter ? ratio <= style.miter_limit
                                                    : turn <= smooth_turn && ratio <= ROUND_MITER_LIMIT;
        // The inner side of a mitred section reaches back along both segments;
        // past the middle of one, the strip would fold over itself.
        float reach = profile.outer * std::sqrt(std::max(ratio * ratio - 1.0f, 0.0f));
        if (turn < STRAIGHT || (gentle && reach <= 0.5f * std::min(before, after))) {
            auto both = section(p, corner);
            return {both, both, turn, false};
        }
        Joint joint{section(p, n0), section(p, n1), turn, true};
        // The outer side of the turn is away from the way it turns.
        float outside = cross(in, out_direction) > 0.0f ? -1.0f : 1.0f;
        Vec2 o0 = n0 * outside;
        Vec2 o1 = n1 * outside;
        if (style.join == LineJoin::Round) {
            round(p, o0, std::atan2(cross(o0, o1), dot(o0, o1)));
        } else if (style.join == LineJoin::Miter && ratio <= style.miter_limit) {
            const Vec2 tip[] = {o0, corner * outside, o1};
            piece(p, tip);
        } else {
            const Vec2 bevel[] = {o0, o1};
            piece(p, bevel);
        }
        return joint;
    }

    // One sub-path of at least two points; reports whether a join folds its
    // strip over itself (where pieces further apart meet is for the caller).
    bool polyline(std::span<const Vec2> line, bool closed) {
        s.chains.push_back({0, closed});
        std::size_t n = line.size();
        auto direction = [&](std::size_t i) { return unit(line[(i + 1) % n] - line[i]); };
        auto span_of = [&](std::size_t i) { return length(line[(i + 1) % n] - line[i]); };
        bool sharp = false;
        float turning = 0;
        auto join_at = [&](std::size_t i) {
            std::size_t before = (i + n - 1) % n;
            Joint joint = join(line[i], direction(before), direction(i), span_of(before), span_of(i));
            sharp |= joint.sharp;
            turning += joint.turn;
            return joint;
        };
        if (closed) {
            Joint first = join_at(0);
            std::uint32_t current = first.start;
            for (std::size_t i = 1; i < n; ++i) {
                Joint joint = join_at(i);
                connect(current, joint.end);
                current = joint.start;
            }
            connect(current, first.end);
            // Once round, a closed line turns by a full turn if it is convex,
            // and by more if it bends back towards itself somewhere.
            s.chains.back().simple = turning <= 2.0f * PI + STRAIGHT * static_cast<float>(n);
            return sharp;
        }
        Vec2 start_direction = direction(0);
        std::uint32_t current = cap(line[0], perpendicular(start_direction), -start_direction, span_of(0));
        for (std::size_t i = 1; i + 1 < n; ++i) {
            Joint joint = join_at(i);
            connect(current, joint.end);
            current = joint.start;
        }
        Vec2 end_direction = direction(n - 2);
        connect(current, cap(line[n - 1], perpendicular(end_direction), end_direction, span_of(n - 2)));
        // The end cap's piece was noted before the strip's last quad, which
        // lies between it and the rest.
        std::swap(s.pieces[s.pieces.size() - 1].place, s.pieces[s.pieces.size() - 2].place);
        s.chains.back().simple = turning < SIMPLE_TURNING;
        return sharp;
    }
};

// Whether pieces of the strip that do not follow one another along a line
// come near each other (by boxes, then by the quads' own edges): a line that
// curls back, or two lines of the path that meet. Pieces next to each other share a cross-section and never
// overlap, nor do any two of a line that turns too little to come back (the
// pieces of a rounded corner are shorter than the line is wide). Gives up,
// reporting an overlap, past a budget of comparisons.
bool far_pieces_meet(StrokeScratch& s, const Mesh& out) {
    if (s.chains.size() == 1 && s.chains[0].simple) return false;
    auto& pieces = s.pieces;
    for (Piece& piece : pieces) {
        if (piece.quad) {
            Box a = bounds(std::span(out.vertices).subspan(piece.first, 2));
            Box b = bounds(std::span(out.vertices).subspan(piece.second, 2));
            piece.box = {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y)},
                         {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y)}};
        } else {
            piece.box = bounds(std::span(out.vertices).subspan(piece.first, piece.second));
        }
    }
    std::ranges::sort(pieces, {}, [](const Piece& piece) { return piece.box.min.x; });
    auto neighbours = [&](const Piece& a, const Piece& b) {
        if (a.line != b.line) return false;
        std::uint32_t gap = a.place > b.place ? a.place - b.place : b.place - a.place;
        const auto& chain = s.chains[a.line];
        return chain.simple || gap <= 1 || (chain.closed && gap == chain.pieces - 1);
    };
    std::size_t budget = OVERLAP_BUDGET * pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = i + 1; j < pieces.size() && pieces[j].box.min.x <= pieces[i].box.max.x; ++j) {
            if (budget-- == 0) return true;
            if (pieces[j].box.min.y <= pieces[i].box.max.y && pieces[i].box.min.y <= pieces[j].box.max.y &&
                !neighbours(pieces[i], pieces[j]) && !apart(pieces[i], pieces[j], out))
                return true;
        }
    }
    return false;
}

}  // namespace

StrokeSplit tessellate_stroke(const Path& path, Vec2 offset, const StrokeStyle& style, Mesh& out) {
    if (!(style.width > 0.0f)) return {};
    static thread_local StrokeScratch s;
    s.indices.clear();
    s.pieces.clear();
    s.chains.clear();
    Profile profile = profile_for(style.width);
    Builder builder{profile, style, out, s};
    // A turn this small leaves a miter sticking out less than the tolerance.
    builder.smooth_turn = 2.0f * std::acos(std::max(0.0f, 1.0f - TOLERANCE / profile.half));
    StrokeSplit split;
    auto points = path.points();
    for (const auto& sub : path.sub_paths()) {
        s.line.clear();
        for (std::uint32_t i = 0; i < sub.count; ++i) {
            Vec2 p = points[sub.first + i] + offset;
            if (s.line.empty() || !same_point(s.line.back(), p)) s.line.push_back(p);
        }
        bool closed = sub.closed;
        if (closed && s.line.size() > 1 && same_point(s.line.front(), s.line.back())) s.line.pop_back();
        if (s.line.size() < 2) continue;
        if (s.line.size() == 2) closed = false;  // a closed two-point line is the same segment twice
        split.overlaps |= builder.polyline(s.line, closed);
    }
    if (!split.overlaps) split.overlaps = far_pieces_meet(s, out);
    split.count = static_cast<std::uint32_t>(s.indices.size());
    split.tinted = builder.faded || profile.tint != OPAQUE_WHITE;
    out.indices.insert(out.indices.end(), s.indices.begin(), s.indices.end());
    return split;
}

}  // namespace velorinth::canvas::detail
