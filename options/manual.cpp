// The manual page of a program in roff for the man macros: title, NAME, SYNOPSIS, DESCRIPTION,
// the options (or the commands with theirs), the program's own sections and SEE ALSO.
#include "options/manual.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "options/text.hpp"

namespace velorinth::options {
namespace {

// roff_escape for text that may continue a line (`line_start` false) rather than start one.
std::string escape(std::string_view text, bool line_start);

std::string_view section_title(int section) {
    switch (section) {
        case 1:
            return "User Commands";
        case 6:
            return "Games";
        default:
            return "";
    }
}

// A macro argument in double quotes; a quote inside is the roff character \(dq.
std::string macro_argument(std::string_view text) {
    std::string out = "\"";
    for (const char c : roff_escape(text)) {
        if (c == '"') {
            out += "\\(dq";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Operands as a usage writes them ("FILE...", "[KEY] PHASE"): the words in capitals, which the
// reader replaces, in italics; everything else as written.
std::string operands_roff(std::string_view operands) {
    std::string out;
    std::size_t at = 0;
    while (at < operands.size()) {
        if (!is_upper(operands[at])) {
            const std::size_t next = operands.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ", at);
            out += escape(operands.substr(at, next == std::string_view::npos ? next : next - at), at == 0);
            at = next == std::string_view::npos ? operands.size() : next;
            continue;
        }
        std::size_t end = at;
        while (end < operands.size() &&
               (is_upper(operands[end]) || operands[end] == '_' || (operands[end] >= '0' && operands[end] <= '9')))
            ++end;
        out += fmt::format("\\fI{}\\fR", roff_escape(operands.substr(at, end - at)));
        at = end;
    }
    return out;
}

// "\fB\-s\fR, \fB\-\-name\fR \fIVALUE\fR": the option as it is typed.
std::string option_label(const OptionSpec& spec) {
    std::string out;
    if (spec.short_letter) out += fmt::format("\\fB\\-{}\\fR, ", roff_escape(std::string(1, *spec.short_letter)));
    out += fmt::format("\\%\\fB\\-\\-{}\\fR", roff_escape(spec.name));
    if (const std::string value = value_label(spec); !value.empty())
        out += fmt::format(" \\fI{}\\fR", roff_escape(value));
    return out;
}

// The option in a synopsis: "[--name VALUE]", with "..." when it may be given again; without the
// brackets when the command needs it.
std::string synopsis_item(const OptionSpec& spec, bool required) {
    std::string out = fmt::format("\\%{}\\fB\\-\\-{}\\fR", required ? "" : "[", roff_escape(spec.name));
    if (const std::string value = value_label(spec); !value.empty())
        out += fmt::format(" \\fI{}\\fR", roff_escape(value));
    if (!required) out += "]";
    if (spec.repeatable) out += "...";
    return out;
}

// A sentence ends with a full stop on the page, where the help's one-line rows leave it out.
std::string sentence(std::string text) {
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?' && text.back() != ':')
        text += '.';
    return text;
}

// What the help says of an option, its lines joined, with the same notes in parentheses.
std::string option_text(const OptionSpec& spec) {
    std::string text;
    for (const char c : spec.help)
        text += c == '\n' ? ' ' : c;
    if (const std::string notes = option_notes(spec); !notes.empty())
        text += text.empty() ? fmt::format("({})", notes) : fmt::format(" ({})", notes);
    return sentence(std::move(text));
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const std::size_t feed = text.find('\n');
        lines.push_back(text.substr(0, feed));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

// Paragraphs separated by blank lines; a paragraph indented by two spaces is kept as written.
void add_paragraphs(std::string& out, std::string_view text) {
    std::vector<std::vector<std::string_view>> paragraphs(1);
    for (const std::string_view line : lines_of(text)) {
        if (line.find_first_not_of(' ') == std::string_view::npos) {
            if (!paragraphs.back().empty()) paragraphs.emplace_back();
        } else {
            paragraphs.back().push_back(line);
        }
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) out += ".PP\n";
        const auto& lines = paragraphs[i];
        const bool literal = std::ranges::all_of(lines, [](std::string_view line) { return line.starts_with("  "); });
        if (literal) out += ".RS 4\n.nf\n";
        for (std::string_view line : lines) {
            // A line that starts with a space would break the filled text there.
            line.remove_prefix(literal ? 2 : std::min(line.find_first_not_of(' '), line.size()));
            out += roff_escape(line) + "\n";
        }
        if (literal) out += ".fi\n.RE\n";
    }
}

void add_option_list(std::string& out, const Options& options) {
    bool cheats = false;
    for (const bool cheat_rows : {false, true}) {
        for (const OptionSpec& spec : options.specs) {
            if (spec.cheat != cheat_rows) continue;
            if (cheat_rows && !cheats) {
                out += fmt::format(".SS {}\n", macro_argument(CHEATS_HEADING));
                cheats = true;
            }
            out += fmt::format(".TP\n{}\n{}\n", option_label(spec), roff_escape(option_text(spec)));
        }
    }
}

void add_help_option(std::string& out) {
    out += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help and exit.\n";
}

// Whether the word at the start of `text` is an option or a negative number, behind any brackets.
bool starts_with_dash(std::string_view text) {
    const std::size_t first = text.find_first_not_of("([|\"");
    return first != std::string_view::npos && text[first] == '-';
}

std::string escape(std::string_view text, bool line_start) {
    std::string out;
    out.reserve(text.size());
    char previous = ' ';
    while (!text.empty()) {
        const char c = text.front();
        // An option is never hyphenated across lines: \% at the start of its word. (Inside a word
        // \% would mark the one place it may break instead.)
        if ((previous == ' ' || previous == '\n') && starts_with_dash(text)) out += "\\%";
        const std::size_t length = utf8_sequence_length(text);
        if (length > 1) {
            char32_t value = static_cast<unsigned char>(c) & (0xFF >> (length + 1));
            for (std::size_t i = 1; i < length; ++i)
                value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
            out += fmt::format("\\[u{:04X}]", static_cast<std::uint32_t>(value));
            text.remove_prefix(length);
            previous = 'x';
            line_start = false;
            continue;
        }
        text.remove_prefix(1);
        const bool option_dash = previous == ' ' || previous == '\n' || previous == '(' || previous == '[' ||
                                 previous == '|' || previous == '=' || previous == '"' ||
                                 (previous == '-' && out.ends_with("\\-"));
        if (length == 0) {
            out += '?';  // a stray byte of broken UTF-8
        } else if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && option_dash) {
            // The minus sign, not a hyphen: the option reads and copies as typed.
            out += "\\-";
        } else {
            if (line_start && (c == '.' || c == '\'')) out += "\\&";
            out += c;
        }
        line_start = c == '\n';
        previous = c;
    }
    return out;
}

}  // namespace

std::string roff_escape(std::string_view text) {
    return escape(text, true);
}

std::expected<std::string, DeclarationError> manual_page(const Manual& manual, const ManualSource& source) {
    std::vector<Options> declared;
    for (const ManualCommand& command : manual.commands) {
        auto options = command.options.build();
        if (!options) return std::unexpected(options.error());
        declared.push_back(std::move(*options));
    }

    std::string out;
    out += fmt::format(".\\\" The manual of {}, written by the build from its option declarations.\n",
                       roff_escape(manual.program));
    out += fmt::format(".TH {} {} {} {} {}\n", macro_argument(upper(manual.program)), manual.section,
                       macro_argument(source.date), macro_argument(source.product),
                       macro_argument(section_title(manual.section)));

    out += ".SH NAME\n";
    out += fmt::format("{} \\- {}\n", roff_escape(manual.program), roff_escape(manual.summary));

    out += ".SH SYNOPSIS\n";
    for (std::size_t i = 0; i < manual.commands.size(); ++i) {
        const ManualCommand& command = manual.commands[i];
        if (i > 0) out += ".br\n";
        out += fmt::format("\\fB{}\\fR", roff_escape(manual.program));
        if (!command.name.empty()) out += fmt::format(" \\fB{}\\fR", roff_escape(command.name));
        out += "\n";
        // "..." at the end of a line would end a sentence, and roff would put two spaces after it.
        if (!command.operands.empty()) out += operands_roff(command.operands) + "\\&\n";
        auto required = [&](const OptionSpec& spec) {
            return std::ranges::find(command.required, spec.name) != command.required.end();
        };
        for (const OptionSpec& spec : declared[i].specs)
            if (required(spec)) out += synopsis_item(spec, true) + "\n";
        for (const OptionSpec& spec : declared[i].specs)
            if (!required(spec)) out += synopsis_item(spec, false) + "\n";
    }
    out += ".br\n";
    out += fmt::format("\\fB{}\\fR \\fB\\-\\-help\\fR\n", roff_escape(manual.program));

    out += ".SH DESCRIPTION\n";
    add_paragraphs(out, manual.description);

    const bool has_commands =
        manual.commands.size() > 1 || (!manual.commands.empty() && !manual.commands[0].name.empty());
    if (has_commands) {
        out += ".SH COMMANDS\n";
        for (std::size_t i = 0; i < manual.commands.size(); ++i) {
            const ManualCommand& command = manual.commands[i];
            std::string title = command.name;
            if (!command.operands.empty()) title += " " + command.operands;
            out += fmt::format(".SS {}\n", macro_argument(title));
            add_paragraphs(out, command.description);
            add_option_list(out, declared[i]);
        }
        out += ".SH OPTIONS\n";
        out += "Every command takes:\n";
    } else {
        out += ".SH OPTIONS\n";
        if (!declared.empty()) add_option_list(out, declared[0]);
    }
    add_help_option(out);

    for (const ManualSection& section : manual.sections) {
        out += fmt::format(".SH {}\n", macro_argument(upper(section.heading)));
        add_paragraphs(out, section.text);
    }

    if (!manual.see_also.empty()) {
        out += ".SH SEE ALSO\n";
        for (std::size_t i = 0; i < manual.see_also.size(); ++i) {
            const std::string_view reference = manual.see_also[i];
            const std::size_t open = reference.find('(');
            out += fmt::format("\\fB{}\\fR{}{}\n", roff_escape(reference.substr(0, open)),
                               open == std::string_view::npos ? "" : roff_escape(reference.substr(open)),
                               i + 1 < manual.see_also.size() ? "," : "");
        }
    }
    return out;
}

}  // namespace velorinth::options
