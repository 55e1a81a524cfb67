// Splitting, header levels, the "# Meta" and "# Imports" blocks, import paths and
// the container's error messages. The import merge itself is generic over the
// section set and lives in the header.
#include "music/document/document.hpp"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "music/document/text.hpp"

namespace velorinth::music {

// Turns raw document text into a tree of header blocks, then reads from it the parts the container
// itself understands. split_document files each line under the header open at that point and
// records where each body starts, so that later parsers can report absolute line numbers. Import
// requests come from the preamble and from "Imports" blocks. Each is resolved against a base
// directory, keyed so that it is merged once, and its own parent directory becomes the base for
// the imports nested in it. Failures travel as ParseError values inside std::expected, and the
// text for the user is built only here.
std::string ParseError::message() const {
    std::string result;
    for (const std::string& path : imports)
        result += fmt::format("in import {}: ", path);
    switch (kind) {
        case ParseErrorKind::SubheaderWithoutHeader:
            result += "subheader without an enclosing header";
            break;
        case ParseErrorKind::StrayLine:
            result += fmt::format("line outside any section: {}", text);
            break;
        case ParseErrorKind::Section:
        case ParseErrorKind::Document:
            result += text;
            break;
        case ParseErrorKind::SectionAt:
        case ParseErrorKind::Line:
            result += fmt::format("line {}: {}", line, text);
            break;
    }
    return result;
}

ParseError subheader_without_header() {
    return {ParseErrorKind::SubheaderWithoutHeader, 0, {}, {}};
}
ParseError stray_line(std::string line) {
    return {ParseErrorKind::StrayLine, 0, std::move(line), {}};
}
ParseError section_error(std::string message) {
    return {ParseErrorKind::Section, 0, std::move(message), {}};
}
ParseError section_error_at(std::size_t line, std::string message) {
    return {ParseErrorKind::SectionAt, line, std::move(message), {}};
}
ParseError line_error(std::size_t line, std::string message) {
    return {ParseErrorKind::Line, line, std::move(message), {}};
}
ParseError document_error(std::string message) {
    return {ParseErrorKind::Document, 0, std::move(message), {}};
}

// Each outer level puts its path in front, so wrapping first with "b" and then with "a" leaves {a,
// b}, the order message() prints.
ParseError import_error(std::string path, ParseError inner) {
    inner.imports.insert(inner.imports.begin(), std::move(path));
    return inner;
}

ParseError shifted(std::size_t first_line, const SectionError& error) {
    if (!error.line) return section_error(error.message);
    return section_error_at(first_line + *error.line - 1, error.message);
}

// No space is needed after the marks, so "#Lead" is level 1, but a line indented before its '#'
// counts as body text.
std::size_t header_level(std::string_view line) {
    std::size_t level = 0;
    while (level < line.size() && line[level] == '#')
        ++level;
    return level;
}

// path[i] holds the open header of level i + 1, so a header may go at most one level deeper than
// the path. With {A, B} open, level 2 "C" leaves {A, C}, while level 4 is refused and leaves the
// path as it was. Refusing level 0 also keeps level - 1 from wrapping around.
bool Parser::accept(std::size_t level, std::string name) {
    if (level == 0 || level > path.size() + 1) return false;
    path.resize(level - 1);
    path.push_back(std::move(name));
    return true;
}

namespace {

void trim_instance(Instance& instance) {
    trim_blank_edges(instance.lines, instance.first_line);
    for (Instance& child : instance.instances)
        trim_instance(child);
}

// The innermost open instance at `depth` levels below the block (depth 1 = a level-2 instance).
Instance* open_instance(Block& block, std::size_t depth) {
    // Depth 0 stands for the block itself, which is not an instance.
    if (depth == 0 || block.instances.empty()) return nullptr;
    Instance* current = &block.instances.back();
    // Only the last child at each level can still be open, so the walk follows back() alone. A
    // level-4 header asks for depth 2 and gets the latest level-3 instance.
    for (std::size_t level = 1; level < depth; ++level) {
        if (current->instances.empty()) return nullptr;
        current = &current->instances.back();
    }
    return current;
}

}  // namespace

// Moves first_line along with the dropped leading lines so that it still names the first kept
// line: {"", "", "x", ""} starting at 5 becomes {"x"} starting at 7. Blank lines between text
// stay, because they count towards the line numbers of what follows them.
void trim_blank_edges(std::vector<std::string>& lines, std::size_t& first_line) {
    std::size_t leading = 0;
    while (leading < lines.size() && is_blank(lines[leading]))
        ++leading;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(leading));
    first_line += leading;
    while (!lines.empty() && is_blank(lines.back()))
        lines.pop_back();
}

// Works in one pass: a header line changes where the following body lines go, and lines before the
// first header form the preamble. One badly nested header fails the whole split.
std::expected<SplitDocument, ParseError> split_document(std::string_view text) {
    SplitDocument document;
    Parser parser;
    // The innermost open instance of the current block (null: the block's own lines). Headers
    // walk the open chain once; body lines append here directly, so deep nesting stays linear.
    Instance* current = nullptr;
    std::size_t number = 0;
    for (std::string& line : split_lines(text)) {
        ++number;
        std::size_t level = header_level(line);
        if (level == 0) {
            if (document.blocks.empty()) {
                document.preamble.push_back(std::move(line));
            } else if (current) {
                current->lines.push_back(std::move(line));
            } else {
                document.blocks.back().lines.push_back(std::move(line));
            }
            continue;
        }
        std::string name(trim(std::string_view(line).substr(level)));
        if (level == 1) {
            // Level 1 is accepted whatever the path, so the result needs no check. The call still
            // matters, as it closes the previous block's headers, and it must come before name is
            // moved away.
            parser.accept(1, name);
            document.blocks.push_back(Block{std::move(name), {}, {}, number + 1, std::nullopt});
            // Without this reset, body lines of the new block would land in the last instance of
            // the previous one.
            current = nullptr;
            continue;
        }
        // A "###" straight after a "#" is refused here, since 3 > 1 + 1.
        if (document.blocks.empty() || !parser.accept(level, name)) {
            return std::unexpected(subheader_without_header());
        }
        Block& block = document.blocks.back();
        Instance instance{std::move(name), {}, {}, number + 1};
        if (level == 2) {
            if (!block.first_subheader_line) block.first_subheader_line = number;
            block.instances.push_back(std::move(instance));
            // push_back may reallocate the vector, so the pointer is taken from it only
            // afterwards.
            current = &block.instances.back();
        } else {
            // The parent is found without a null check because accept has just confirmed that a
            // header of level - 1 is open, and the chain of last instances mirrors its path.
            Instance* parent = open_instance(block, level - 2);
            parent->instances.push_back(std::move(instance));
            current = &parent->instances.back();
        }
    }
    // Trimming waits until the bodies are complete, since only then is it known which blank lines
    // are trailing ones.
    for (Block& block : document.blocks) {
        trim_blank_edges(block.lines, block.first_line);
        for (Instance& instance : block.instances)
            trim_instance(instance);
    }
    return document;
}

std::expected<void, ParseError> reject_stray_meta(const std::vector<std::string>& preamble) {
    for (const std::string& line : preamble) {
        std::string_view trimmed = trim(line);
        if (!trimmed.empty() && trimmed.front() != '@') return std::unexpected(stray_line(std::string(trimmed)));
    }
    return {};
}

// Takes "@title Dawn" and plain "title Dawn" alike, while other names fail with or without the
// '@'. A later title, author or subsection of the same name replaces the earlier one.
std::expected<Meta, ParseError> meta_from_block(const std::vector<std::string>& lines,
                                                const std::vector<Instance>& instances) {
    Meta meta;
    for (const std::string& raw : lines) {
        std::string_view line = trim(raw);
        if (line.empty()) continue;
        bool directive = line.front() == '@';
        std::string_view value;
        std::string word(first_word(directive ? line.substr(1) : line, value));
        // first_word skips leading white space, so without this case "@ title" would pass as the
        // title directive. With the word cleared it ends as the unknown directive '@'.
        if (directive && starts_with_whitespace(line.substr(1))) {
            // "@ title": the word is empty and everything after the blank is the value.
            word.clear();
            value = trim_start(line.substr(1));
        }
        if (!directive && word != "title" && word != "author") {
            return std::unexpected(section_error(fmt::format("expected a '@directive value' line, got '{}'", line)));
        }
        // Tested before the name is looked up, so a bare "@foo" is reported as lacking a value,
        // not as unknown.
        if (value.empty()) {
            return std::unexpected(section_error(directive ? fmt::format("meta '@{}' needs a value", word)
                                                           : fmt::format("meta '{}' needs a value", word)));
        }
        if (word == "title") {
            meta.title = std::string(value);
        } else if (word == "author") {
            meta.author = std::string(value);
        } else {
            return std::unexpected(section_error(fmt::format("unknown meta directive '@{}'", word)));
        }
    }
    for (const Instance& instance : instances) {
        if (instance.name == "Description") {
            std::string description;
            for (std::size_t i = 0; i < instance.lines.size(); ++i) {
                if (i > 0) description += '\n';
                description += instance.lines[i];
            }
            meta.description = std::move(description);
        } else if (instance.name == "Tags") {
            meta.tags = instance.lines;
        } else {
            return std::unexpected(section_error(fmt::format("unknown meta subsection '## {}'", instance.name)));
        }
    }
    return meta;
}

// The lenient reader: words it does not know are skipped, whereas parse_section_line rejects them.
// The prefix must open the untrimmed line, its space included.
std::vector<Import> parse_imports(const std::vector<std::string>& preamble) {
    constexpr std::string_view PREFIX = "@import ";
    std::vector<Import> imports;
    for (const std::string& line : preamble) {
        if (!std::string_view(line).starts_with(PREFIX)) continue;
        std::vector<std::string_view> words = split_whitespace(std::string_view(line).substr(PREFIX.size()));
        if (words.empty()) continue;
        Import request{std::string(words[0]), std::nullopt, false};
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i] == "as") {
                if (i + 1 < words.size()) {
                    // The word after "as" is consumed whatever it is, so "x as refresh" sets the
                    // alias "refresh" and leaves the flag false.
                    request.alias = std::string(words[++i]);
                } else {
                    request.alias.reset();
                }
            } else if (words[i] == "refresh") {
                request.refresh = true;
            }
        }
        imports.push_back(std::move(request));
    }
    return imports;
}

// Has three outcomes: a request, nullopt for a blank line, or a message without a line number,
// which parse_imports_section adds.
std::expected<std::optional<Import>, std::string> parse_section_line(std::string_view raw) {
    std::string_view line = trim(raw);
    std::vector<std::string_view> words = split_whitespace(line);
    if (words.empty()) return std::nullopt;
    Import request{std::string(words[0]), std::nullopt, false};
    bool refresh_seen = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "as") {
            if (request.alias) return std::unexpected(fmt::format("'as' given twice in import line '{}'", line));
            if (i + 1 >= words.size()) {
                return std::unexpected(fmt::format("'as' needs an alias after it in import line '{}'", line));
            }
            request.alias = std::string(words[++i]);
        } else if (words[i] == "refresh") {
            if (refresh_seen) return std::unexpected(fmt::format("'refresh' given twice in import line '{}'", line));
            refresh_seen = true;
            request.refresh = true;
        } else {
            return std::unexpected(fmt::format("unknown token '{}' in import line '{}'", words[i], line));
        }
    }
    return request;
}

std::expected<std::vector<Import>, ParseError> parse_imports_section(const std::vector<std::string>& lines,
                                                                     std::size_t first_line) {
    std::vector<Import> imports;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto parsed = parse_section_line(lines[i]);
        if (!parsed) return std::unexpected(section_error_at(first_line + i, parsed.error()));
        if (*parsed) imports.push_back(std::move(**parsed));
    }
    return imports;
}

// The parsed requests are dropped here because the block is kept as it is and imports_of reads it
// again. A bad line is reported ahead of a subheader.
std::expected<void, ParseError> check_imports_section(const Block& block) {
    if (auto parsed = parse_imports_section(block.lines, block.first_line); !parsed) {
        return std::unexpected(parsed.error());
    }
    if (!block.instances.empty()) {
        return std::unexpected(
            section_error_at(block.first_subheader_line.value_or(0),
                             fmt::format("'# Imports' takes no '## {}' block, only 'path [as Alias] [refresh]' lines",
                                         block.instances.front().name)));
    }
    return {};
}

// The order of the result is the order of loading and merging, with preamble requests first.
// Duplicates stay in, and the visited set of the import run skips them.
std::vector<Import> imports_of(const std::vector<std::string>& preamble, const std::vector<UnknownSection>& others) {
    std::vector<Import> imports = parse_imports(preamble);
    for (const UnknownSection& section : others) {
        if (section.name != "Imports") continue;
        auto parsed = parse_imports_section(section.lines, section.first_line);
        // Kept "Imports" blocks were checked when the document was parsed.
        if (parsed) imports.insert(imports.end(), parsed->begin(), parsed->end());
    }
    return imports;
}

bool is_url(std::string_view text) {
    return text.find("://") != std::string_view::npos;
}

// The colon must come before any slash: "mem:drums" has a scheme, "a/b:c" does not. A drive path
// such as "C:/songs" also matches and is therefore passed on unchanged.
bool has_scheme(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::size_t slash = text.find('/');
    return slash == std::string_view::npos || colon < slash;
}

// A path that is complete in itself ignores the base, even a URL base. Without a base, a relative
// path stays as written.
ResolvedPath resolve_import_path(const std::optional<std::string>& base_dir, const std::string& path) {
    if (has_scheme(path)) return {path, is_url(path)};
    if (!base_dir || std::filesystem::path(path).is_absolute()) return {path, false};
    if (is_url(*base_dir)) {
        std::string_view base = *base_dir;
        while (!base.empty() && base.back() == '/')
            base.remove_suffix(1);
        return {fmt::format("{}/{}", base, path), true};
    }
    return {(std::filesystem::path(*base_dir) / path).string(), false};
}

std::string cache_key(const ResolvedPath& path) {
    if (path.url) return path.path;
    std::error_code error;
    // Makes different spellings of one file, such as "a/../b" and "b", share a key. The error_code
    // overload does not throw for a path that is not on disk, and the written path then serves as
    // the key.
    std::filesystem::path canonical = std::filesystem::canonical(path.path, error);
    if (error || canonical.empty()) return path.path;
    return canonical.string();
}

std::optional<std::string> parent_directory(const ResolvedPath& path) {
    std::string_view text = path.path;
    std::size_t slash = text.rfind('/');
    if (path.url) {
        // Never cut into the "scheme://" part of a URL.
        std::size_t authority = text.find("://");
        if (slash == std::string_view::npos || slash < authority + 3) return std::nullopt;
        return std::string(text.substr(0, slash));
    }
    std::string parent = std::filesystem::path(path.path).parent_path().string();
    // A bare file name has an empty parent, and returning nullopt leaves its nested relative
    // imports as written.
    if (parent.empty()) return std::nullopt;
    return parent;
}

}  // namespace velorinth::music
