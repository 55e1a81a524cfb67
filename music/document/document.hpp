// The sectioned document container: splits a text into header blocks, reads the
// "# Meta" and "# Imports" blocks, and resolves "@import" lines by merging other
// documents into this one. It knows nothing of what the sections mean: a section
// set type `S` (the music engine's is `TrackSections`) parses the blocks it claims.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorinth::music {

// A header of level 2 or deeper and what follows it.
struct Instance {
    std::string name;
    std::vector<std::string> lines;
    std::vector<Instance> instances;
    std::size_t first_line = 0;  // 1-based number of the first body line
};

// A level-1 header and what follows it.
struct Block {
    std::string name;
    std::vector<std::string> lines;
    std::vector<Instance> instances;
    std::size_t first_line = 0;
    std::optional<std::size_t> first_subheader_line;
};

struct SplitDocument {
    std::vector<std::string> preamble;
    std::vector<Block> blocks;
};

// A level-1 block that no section kind claims (and every "# Imports" block), kept as
// it was split.
using UnknownSection = Block;

struct Meta {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> description;
    std::vector<std::string> tags;
    friend bool operator==(const Meta&, const Meta&) = default;
};

struct Import {
    std::string path;
    std::optional<std::string> alias;
    bool refresh = false;
    friend bool operator==(const Import&, const Import&) = default;
};

// The failure of a section kind's body parser; `line` is relative to the item's body (1 = first body line).
struct SectionError {
    std::optional<std::size_t> line;
    std::string message;
};

enum class ParseErrorKind {
    SubheaderWithoutHeader,
    StrayLine,  // text = the trimmed line
    Section,    // text = the inner message
    SectionAt,  // line, text = the inner message
    Line,       // line, text = the message (track-format errors)
    Document,   // text = the message
};

// Every failure of reading a document. An error that came through imports keeps the
// chain of import paths, outermost first; `message` renders each as "in import {path}: ".
struct ParseError {
    ParseErrorKind kind = ParseErrorKind::Document;
    std::size_t line = 0;
    std::string text;
    std::vector<std::string> imports;

    std::string message() const;
    friend bool operator==(const ParseError&, const ParseError&) = default;
};

ParseError subheader_without_header();
ParseError stray_line(std::string line);
ParseError section_error(std::string message);
ParseError section_error_at(std::size_t line, std::string message);
ParseError line_error(std::size_t line, std::string message);
ParseError document_error(std::string message);
// Wraps `inner` as coming from the import `path`.
ParseError import_error(std::string path, ParseError inner);
// An item error with a body-relative line made absolute against the item's first body line.
ParseError shifted(std::size_t first_line, const SectionError& error);

// Splitting and trimming
std::expected<SplitDocument, ParseError> split_document(std::string_view text);
void trim_blank_edges(std::vector<std::string>& lines, std::size_t& first_line);
std::expected<void, ParseError> reject_stray_meta(const std::vector<std::string>& preamble);

// Header levels: the path of open header names. `accept` pushes a header of `level`
// (popping to level - 1), or refuses one that skips a level.
struct Parser {
    std::vector<std::string> path;
    bool accept(std::size_t level, std::string name);
};
// Number of leading '#' characters of a header line (0 for a non-header line).
std::size_t header_level(std::string_view line);

// "# Meta"
std::expected<Meta, ParseError> meta_from_block(const std::vector<std::string>& lines,
                                                const std::vector<Instance>& instances);

// Imports
std::vector<Import> parse_imports(const std::vector<std::string>& preamble);
std::expected<std::optional<Import>, std::string> parse_section_line(std::string_view line);
std::expected<std::vector<Import>, ParseError> parse_imports_section(const std::vector<std::string>& lines,
                                                                     std::size_t first_line);
std::expected<void, ParseError> check_imports_section(const Block& block);
std::vector<Import> imports_of(const std::vector<std::string>& preamble, const std::vector<UnknownSection>& others);

bool is_url(std::string_view text);
bool has_scheme(std::string_view text);

struct ResolvedPath {
    std::string path;
    bool url = false;
    friend bool operator==(const ResolvedPath&, const ResolvedPath&) = default;
};
ResolvedPath resolve_import_path(const std::optional<std::string>& base_dir, const std::string& path);
std::string cache_key(const ResolvedPath& path);
// Directory of a resolved path, against which that document's own imports resolve.
std::optional<std::string> parent_directory(const ResolvedPath& path);

// Supplies a document's text for a resolved path, or nothing when it has no such document.
using Loader = std::function<std::optional<std::string>(const std::string& path, bool refresh)>;
// Built-in documents, asked before the loader: nothing when `path` is not one of its names
// (the loader is asked then), the text, or an error for a reserved name it does not have.
using BuiltinSource = std::function<std::expected<std::optional<std::string_view>, ParseError>(std::string_view path)>;

// Identifies a resolved path for the once-per-run rule; `cache_key` unless the caller's
// loader knows its documents by something else (an in-memory set knows them by file name).
using CacheKey = std::function<std::string(const ResolvedPath& path)>;

template <typename S>
struct Document {
    std::vector<std::string> preamble;
    Meta meta;
    S sections;
    std::vector<UnknownSection> others;
};

// Reads one document. `strict` also rejects preamble lines that are neither blank nor "@" lines.
template <typename S>
std::expected<Document<S>, ParseError> parse_with(std::string_view text, bool strict) {
    auto split = split_document(text);
    if (!split) return std::unexpected(split.error());
    if (strict) {
        if (auto stray = reject_stray_meta(split->preamble); !stray) return std::unexpected(stray.error());
    }
    Document<S> document;
    document.preamble = std::move(split->preamble);
    for (Block& block : split->blocks) {
        if (block.name == "Meta") {
            auto meta = meta_from_block(block.lines, block.instances);
            if (!meta) return std::unexpected(meta.error());
            document.meta = std::move(*meta);
            continue;
        }
        if (block.name == "Imports") {
            if (auto checked = check_imports_section(block); !checked) return std::unexpected(checked.error());
        } else {
            auto claimed = document.sections.try_parse_into(block.name, block.lines, block.instances);
            if (!claimed) return std::unexpected(claimed.error());
            if (*claimed) continue;
        }
        document.others.push_back(std::move(block));
    }
    return document;
}

namespace detail {

struct ImportRun {
    const BuiltinSource& builtin;
    const Loader& loader;
    const CacheKey& key;
    bool strict = false;
    std::set<std::string> visited;
};

// The imports of one merged document still to load, with the directory they resolve
// against and the path its own importer wrote (for the "in import" chain of an error).
struct PendingImports {
    std::optional<std::string> base_dir;
    std::vector<Import> imports;
    std::size_t next = 0;
    std::string path;
};

// Merges the one document `request` names into `sections`; its own imports are returned
// to load next, or nothing when the request was already merged or has no document.
template <typename S>
std::expected<std::optional<PendingImports>, ParseError> merge_import(S& sections,
                                                                      const std::optional<std::string>& base_dir,
                                                                      const Import& request, ImportRun& run) {
    ResolvedPath resolved = resolve_import_path(base_dir, request.path);
    if (!run.visited.insert(run.key ? run.key(resolved) : cache_key(resolved)).second) return std::nullopt;

    std::optional<std::string> text;
    if (run.builtin) {
        auto builtin = run.builtin(resolved.path);
        if (!builtin) return std::unexpected(import_error(request.path, builtin.error()));
        if (*builtin) text = std::string(**builtin);
    }
    if (!text && run.loader) text = run.loader(resolved.path, request.refresh);
    if (!text) return std::nullopt;

    auto imported = parse_with<S>(*text, run.strict);
    if (!imported) return std::unexpected(import_error(request.path, imported.error()));
    imported->sections.set_origin(resolved.path);
    std::vector<Import> nested = imports_of(imported->preamble, imported->others);
    if (request.alias) imported->sections.qualify_collisions(sections, *request.alias);
    sections.merge_first_wins(std::move(imported->sections));
    return PendingImports{parent_directory(resolved), std::move(nested), 0, request.path};
}

// Merges the document `request` names and, depth first, everything it imports in turn.
// The chain of documents being loaded is an explicit stack: a chain of imports as long
// as the caller's set of documents cannot exhaust the thread's stack.
template <typename S>
std::expected<void, ParseError> load_import(S& sections, const std::optional<std::string>& base_dir,
                                            const Import& request, ImportRun& run) {
    auto first = merge_import(sections, base_dir, request, run);
    if (!first) return std::unexpected(first.error());
    std::vector<PendingImports> chain;
    if (*first) chain.push_back(std::move(**first));
    while (!chain.empty()) {
        PendingImports& top = chain.back();
        if (top.next == top.imports.size()) {
            chain.pop_back();
            continue;
        }
        const Import inner = top.imports[top.next++];
        auto merged = merge_import(sections, top.base_dir, inner, run);
        if (!merged) {
            // As import_error would wrap it level by level, in one insertion.
            ParseError error = merged.error();
            std::vector<std::string> paths;
            for (const PendingImports& level : chain)
                paths.push_back(level.path);
            error.imports.insert(error.imports.begin(), paths.begin(), paths.end());
            return std::unexpected(std::move(error));
        }
        if (*merged) chain.push_back(std::move(**merged));
    }
    return {};
}

}  // namespace detail

// Merges every import of `document` (and, recursively, theirs) into its sections. A
// document is merged at most once per run, which also ends import cycles quietly.
template <typename S>
std::expected<void, ParseError> resolve_imports_with_strictness(Document<S>& document,
                                                                const std::optional<std::string>& base_dir,
                                                                bool refresh, bool strict, const Loader& loader,
                                                                const BuiltinSource& builtin = {},
                                                                const CacheKey& key = {}) {
    detail::ImportRun run{builtin, loader, key, strict, {}};
    for (Import request : imports_of(document.preamble, document.others)) {
        request.refresh = request.refresh || refresh;
        if (auto loaded = detail::load_import(document.sections, base_dir, request, run); !loaded) {
            return std::unexpected(loaded.error());
        }
    }
    return {};
}

}  // namespace velorinth::music
