// Building and checking a song program, and the measures the player shares with
// the composer's tools: song length, subtrack cycles, dangling jump names.
#include "music/track/program.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "music/document/text.hpp"

namespace velorinth::music {

namespace {

std::string file_name(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "name: settings" — the shape of a sound written on one line in old track files.
bool looks_like_one_line_sound(std::string_view line) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view name = trim(line.substr(0, colon));
    if (name.empty() || split_whitespace(name).size() != 1) return false;
    return !trim(line.substr(colon + 1)).empty();
}

template <typename T>
std::expected<void, ParseError> check_preamble(const SectionList<T>& list, std::string_view kind) {
    for (const std::string& raw : list.preamble) {
        std::string_view line = trim(raw);
        if (line.empty()) continue;
        std::string hint = fmt::format("move it into a '## <name>' block under '# {}'", kind);
        if (kind == "Sounds" && looks_like_one_line_sound(line)) {
            hint = fmt::format(
                "the pre-0.20 one-line sound syntax was replaced by a '## {}' block, one harmonic per line and every "
                "setting as its own '@' directive",
                trim(line.substr(0, line.find(':'))));
        }
        return std::unexpected(document_error(
            fmt::format("'{}' sits before the first block of '# {}', where nothing reads it: {}", line, kind, hint)));
    }
    return {};
}

float note_end(const Note& note) {
    float end = note.start + note.duration;
    for (const PitchSegment& segment : note.pitch_curve)
        end += segment.length;
    return end;
}

// The latest end among a layer's own notes and motif placements (a motif that is not
// found ends at 0).
float own_content_end(const TrackSections& sections, const Layer& layer) {
    float end = 0.0f;
    for (const Note& note : layer.notes)
        end = std::max(end, note_end(note));
    for (const MotifInstance& instance : layer.motif_instances) {
        float motif_end = 0.0f;
        if (const Motif* motif = sections.motifs.find(instance.motif)) {
            for (const Note& note : motif->notes)
                motif_end = std::max(motif_end, note_end(note));
        }
        end = std::max(end, instance.start + motif_end);
    }
    return end;
}

// Content end of `root` through its subtracks, walked depth first on an explicit stack
// so that a chain of placements as deep as the document is long cannot exhaust the
// thread's stack. Results are remembered per layer, so a layer placed many times over
// is measured once and a document that nests placements in a wide tree does not take
// exponential time. A placement of a layer already on the chain is a cycle, which the
// player refuses: it adds nothing to the length.
float content_end(const TrackSections& sections, const Layer& root) {
    // The first layer of each name, looked up once per placement rather than by a walk
    // through every layer of a document that may hold a great many.
    std::unordered_map<std::string_view, const Layer*> layers;
    for (const Named<Layer>& layer : sections.layers.items)
        layers.emplace(layer.name, &layer.value);
    struct Frame {
        const Layer* layer;
        std::size_t next = 0;  // the next subtrack placement to measure
        float end = 0.0f;
    };
    std::map<const Layer*, float> measured;
    std::set<const Layer*> on_chain;
    std::vector<Frame> chain;
    auto open = [&](const Layer& layer) {
        on_chain.insert(&layer);
        chain.push_back(Frame{&layer, 0, own_content_end(sections, layer)});
    };
    open(root);
    for (;;) {
        Frame& top = chain.back();
        if (top.next < top.layer->subtrack_instances.size()) {
            const SubtrackInstance& instance = top.layer->subtrack_instances[top.next++];
            const auto found = layers.find(instance.layer);
            const Layer* inner = found == layers.end() ? nullptr : found->second;
            if (!inner || on_chain.contains(inner)) continue;
            if (auto known = measured.find(inner); known != measured.end()) {
                top.end = std::max(top.end, instance.start + known->second);
            } else {
                open(*inner);
            }
            continue;
        }
        const Frame done = top;
        measured[done.layer] = done.end;
        on_chain.erase(done.layer);
        chain.pop_back();
        if (chain.empty()) return done.end;
        Frame& parent = chain.back();
        parent.end = std::max(parent.end, parent.layer->subtrack_instances[parent.next - 1].start + done.end);
    }
}

// The layer graph by name: an edge for every subtrack placement of the first layer of
// each name towards a layer that exists.
struct LayerGraph {
    std::map<std::string, std::size_t> index;
    std::vector<std::vector<std::size_t>> edges;
};

LayerGraph layer_graph(const TrackSections& sections) {
    LayerGraph graph;
    std::vector<const Layer*> layers;
    for (const Named<Layer>& layer : sections.layers.items) {
        if (graph.index.emplace(layer.name, layers.size()).second) layers.push_back(&layer.value);
    }
    graph.edges.resize(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        for (const SubtrackInstance& instance : layers[i]->subtrack_instances) {
            if (auto target = graph.index.find(instance.layer); target != graph.index.end()) {
                graph.edges[i].push_back(target->second);
            }
        }
    }
    return graph;
}

// Nodes that lie on a cycle (a strongly connected component of two or more, or a
// self-placement), found without recursion so deep chains cannot exhaust the stack.
std::vector<bool> nodes_on_cycles(const LayerGraph& graph) {
    std::size_t count = graph.edges.size();
    constexpr std::size_t UNSEEN = static_cast<std::size_t>(-1);
    std::vector<std::size_t> order(count, UNSEEN), low(count, 0);
    std::vector<bool> on_stack(count, false), cyclic(count, false);
    std::vector<std::size_t> stack;
    std::vector<std::pair<std::size_t, std::size_t>> frames;  // node, next edge
    std::size_t counter = 0;
    for (std::size_t root = 0; root < count; ++root) {
        if (order[root] != UNSEEN) continue;
        frames.push_back({root, 0});
        order[root] = low[root] = counter++;
        stack.push_back(root);
        on_stack[root] = true;
        while (!frames.empty()) {
            std::size_t node = frames.back().first;
            std::size_t& next = frames.back().second;
            if (next < graph.edges[node].size()) {
                std::size_t target = graph.edges[node][next++];
                if (target == node) cyclic[node] = true;
                if (order[target] == UNSEEN) {
                    order[target] = low[target] = counter++;
                    stack.push_back(target);
                    on_stack[target] = true;
                    frames.push_back({target, 0});
                } else if (on_stack[target]) {
                    low[node] = std::min(low[node], order[target]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) low[frames.back().first] = std::min(low[frames.back().first], low[node]);
            if (low[node] != order[node]) continue;
            std::vector<std::size_t> members;
            std::size_t member = UNSEEN;
            do {
                member = stack.back();
                stack.pop_back();
                on_stack[member] = false;
                members.push_back(member);
            } while (member != node);
            if (members.size() > 1) {
                for (std::size_t m : members)
                    cyclic[m] = true;
            }
        }
    }
    return cyclic;
}

// The number of subtrack levels below each node on its deepest chain, measured depth
// first on an explicit stack; an edge back to a node on the chain (a cycle) is not followed.
std::vector<std::size_t> subtrack_depths(const LayerGraph& graph) {
    constexpr std::size_t UNMEASURED = static_cast<std::size_t>(-1);
    std::vector<std::size_t> depth(graph.edges.size(), UNMEASURED);
    std::vector<bool> on_chain(graph.edges.size(), false);
    struct Frame {
        std::size_t node;
        std::size_t next = 0;
        std::size_t deepest = 0;
    };
    std::vector<Frame> chain;
    for (std::size_t root = 0; root < graph.edges.size(); ++root) {
        if (depth[root] != UNMEASURED) continue;
        chain.push_back({root});
        on_chain[root] = true;
        while (!chain.empty()) {
            Frame& top = chain.back();
            if (top.next < graph.edges[top.node].size()) {
                const std::size_t target = graph.edges[top.node][top.next++];
                if (on_chain[target]) continue;
                if (depth[target] == UNMEASURED) {
                    chain.push_back({target});
                    on_chain[target] = true;
                } else {
                    top.deepest = std::max(top.deepest, depth[target] + 1);
                }
                continue;
            }
            const Frame done = top;
            depth[done.node] = done.deepest;
            on_chain[done.node] = false;
            chain.pop_back();
            if (!chain.empty()) chain.back().deepest = std::max(chain.back().deepest, done.deepest + 1);
        }
    }
    return depth;
}

bool reaches(const LayerGraph& graph, std::vector<std::size_t> pending, std::size_t goal) {
    std::vector<bool> seen(graph.edges.size(), false);
    while (!pending.empty()) {
        std::size_t node = pending.back();
        pending.pop_back();
        if (node == goal) return true;
        if (seen[node]) continue;
        seen[node] = true;
        for (std::size_t target : graph.edges[node])
            pending.push_back(target);
    }
    return false;
}

}  // namespace

std::expected<void, ParseError> check_meta_directives(const std::vector<std::string>& preamble) {
    for (std::size_t i = 0; i < preamble.size(); ++i) {
        std::string_view line = trim(preamble[i]);
        if (line.empty() || line.front() != '@') continue;
        std::string_view rest;
        std::string_view word = first_word(line.substr(1), rest);
        if (word == "import") continue;
        return std::unexpected(
            line_error(i + 1, fmt::format("'@{}' outside a song block does nothing: only '@import' is a document-level "
                                          "directive, a song header belongs in a '## <name>' block under '# Songs'",
                                          word)));
    }
    return {};
}

std::expected<void, ParseError> check_section_preambles(const TrackSections& sections) {
    std::expected<void, ParseError> result;
    if (!(result = check_preamble(sections.songs, "Songs"))) return result;
    if (!(result = check_preamble(sections.layers, "Layers"))) return result;
    if (!(result = check_preamble(sections.sounds, "Sounds"))) return result;
    if (!(result = check_preamble(sections.tunings, "Tunings"))) return result;
    if (!(result = check_preamble(sections.waves, "Waves"))) return result;
    if (!(result = check_preamble(sections.subtitles, "Subtitles"))) return result;
    if (!(result = check_preamble(sections.motifs, "Motifs"))) return result;
    if (!(result = check_preamble(sections.snapshots, "Snapshots"))) return result;
    return check_preamble(sections.reverbs, "Reverb");
}

std::expected<SongProgram, ParseError> SongProgram::from_sources(const std::vector<TrackSource>& sources,
                                                                 const std::string& entry) {
    std::map<std::string, const std::string*> index;
    for (const auto& [name, text] : sources)
        index[name] = &text;
    auto found = index.find(entry);
    if (found == index.end()) {
        return std::unexpected(document_error(fmt::format("entry '{}' is not among the given sources", entry)));
    }
    auto document = parse_track(*found->second, false);
    if (!document) return std::unexpected(document.error());
    Loader loader = [&index](const std::string& path, bool) -> std::optional<std::string> {
        auto source = index.find(file_name(path));
        if (source == index.end()) return std::nullopt;
        return *source->second;
    };
    // The set knows its documents by file name only, so that is their identity too: "x/a.track"
    // and "x/x/a.track" are one document, and a document that imports itself through a
    // growing relative path still ends as a cycle.
    CacheKey key = [](const ResolvedPath& path) { return file_name(path.path); };
    if (auto resolved = resolve_track_imports(*document, std::nullopt, false, false, loader, key); !resolved) {
        return std::unexpected(resolved.error());
    }
    return from_document(std::move(*document), std::nullopt);
}

std::expected<SongProgram, ParseError> SongProgram::from_document(TrackDocument document,
                                                                  std::optional<std::string> base) {
    if (auto checked = check_meta_directives(document.preamble); !checked) return std::unexpected(checked.error());
    if (auto checked = check_section_preambles(document.sections); !checked) return std::unexpected(checked.error());
    if (document.sections.songs.items.empty()) {
        return std::unexpected(line_error(0, "the entry document defines no song"));
    }
    std::string entry = document.sections.songs.items.front().name;
    return SongProgram{std::move(document), std::move(entry), std::move(base)};
}

std::expected<std::vector<const Layer*>, std::string> resolve_layers(const TrackSections& sections, const Song& song) {
    std::vector<const Layer*> layers;
    for (const std::string& name : song.layers) {
        const Layer* layer = sections.layers.find(name);
        if (!layer) return std::unexpected(fmt::format("unknown layer '{}'", name));
        layers.push_back(layer);
    }
    return layers;
}

float layer_content_end_recursive(const TrackSections& sections, const Layer& layer) {
    return content_end(sections, layer);
}

float song_length(const TrackSections& sections, const Song& song, const std::vector<const Layer*>& layers) {
    if (song.length) return *song.length;
    float length = 0.0f;
    for (const Layer* layer : layers)
        length = std::max(length, layer_content_end_recursive(sections, *layer));
    return length;
}

std::optional<float> SongProgram::song_length(std::string_view name) const {
    const Song* song = resolve_song(name);
    if (!song) return std::nullopt;
    if (song->length) return *song->length;
    auto layers = resolve_layers(document.sections, *song);
    if (!layers) return std::nullopt;
    return music::song_length(document.sections, *song, *layers);
}

std::vector<std::string> SongProgram::cyclic_subtracks() const {
    // Walking every chain of placements one by one takes exponential time on a wide tree
    // of placements; the names such a walk reports are exactly those on a cycle of the
    // graph, plus the name of a shadowed duplicate layer whose placements lead back to it.
    const TrackSections& sections = document.sections;
    LayerGraph graph = layer_graph(sections);
    std::vector<bool> cyclic = nodes_on_cycles(graph);
    std::set<std::string> result;
    for (const auto& [name, node] : graph.index) {
        if (cyclic[node]) result.insert(name);
    }
    std::set<std::string> first_seen;
    for (const Named<Layer>& layer : sections.layers.items) {
        if (first_seen.insert(layer.name).second) continue;
        std::size_t self = graph.index.at(layer.name);
        std::vector<std::size_t> children;
        for (const SubtrackInstance& instance : layer.value.subtrack_instances) {
            if (auto target = graph.index.find(instance.layer); target != graph.index.end()) {
                children.push_back(target->second);
            }
        }
        if (reaches(graph, std::move(children), self)) result.insert(layer.name);
    }
    return {result.begin(), result.end()};
}

std::vector<std::pair<std::string, std::size_t>> SongProgram::deep_subtracks() const {
    const LayerGraph graph = layer_graph(document.sections);
    const std::vector<std::size_t> depths = subtrack_depths(graph);
    std::vector<std::pair<std::string, std::size_t>> deep;
    for (const Named<Song>& song : document.sections.songs.items) {
        for (const std::string& layer : song.value.layers) {
            const auto node = graph.index.find(layer);
            if (node == graph.index.end() || depths[node->second] <= MAX_SUBTRACK_DEPTH) continue;
            std::pair<std::string, std::size_t> entry{layer, depths[node->second]};
            if (std::find(deep.begin(), deep.end(), entry) == deep.end()) deep.push_back(std::move(entry));
        }
    }
    return deep;
}

std::vector<std::string> SongProgram::unresolved_jump_targets() const {
    std::vector<std::string> missing;
    auto note = [&](const Jump& jump) {
        if (!resolve_jump(jump) && std::find(missing.begin(), missing.end(), jump.target) == missing.end()) {
            missing.push_back(jump.target);
        }
    };
    for (const Named<Song>& song : document.sections.songs.items) {
        for (const Jump& jump : song.value.jumps)
            note(jump);
        for (const JumpAt& jump : song.value.jump_ats)
            note(jump.jump);
    }
    return missing;
}

std::vector<std::pair<std::string, std::string>> SongProgram::unresolved_jump_markers() const {
    std::vector<std::pair<std::string, std::string>> missing;
    for (const Named<Song>& song : document.sections.songs.items) {
        for (const JumpAt& jump : song.value.jump_ats) {
            if (jump.at.is_beat() || beat_in(jump.at, song.value.markers)) continue;
            std::pair<std::string, std::string> entry{song.name, std::get<std::string>(jump.at.value)};
            if (std::find(missing.begin(), missing.end(), entry) == missing.end()) missing.push_back(std::move(entry));
        }
    }
    return missing;
}

}  // namespace velorinth::music
