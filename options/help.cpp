// The help text: about, usage, and a two-column table of options and cheats.
#include <fmt/format.h>

#include "options/options.hpp"
#include "options/text.hpp"

namespace velorinth::options {
namespace {

// Turns option declarations into the text shown for help. Each spec passes through row_of, which
// builds a label and its help lines and draws on value_label and option_notes for the value word
// and the parenthesised notes. Options::help sorts the rows into ordinary options and cheats,
// measures the widest label over both groups, and only then prints, since the padding of each row
// depends on that width.
struct Row {
    std::string label;
    std::vector<std::string> lines;
};

// Empty text gives no lines at all, which row_of relies on, while a trailing newline gives a final
// empty line: "a\n" becomes "a" and "".
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    for (;;) {
        const std::size_t feed = text.find('\n');
        lines.emplace_back(text.substr(0, feed));
        if (feed == std::string_view::npos) break;
        text.remove_prefix(feed + 1);
    }
    return lines;
}

Row row_of(const OptionSpec& spec) {
    Row row;
    // The four spaces take the place of "-x, ", so long names start in the same column with or
    // without a short letter.
    row.label = spec.short_letter ? fmt::format("-{}, ", *spec.short_letter) : std::string(4, ' ');
    row.label += "--" + spec.name;
    if (const std::string shown = value_label(spec); !shown.empty()) row.label += fmt::format(" <{}>", shown);
    row.lines = split_lines(spec.help);
    if (const std::string notes = option_notes(spec); !notes.empty()) {
        // Without help text the notes become the first line themselves, because back() on an empty
        // vector is undefined.
        if (row.lines.empty()) {
            row.lines.push_back("(" + notes + ")");
        } else {
            row.lines.back() += " (" + notes + ")";
        }
    }
    return row;
}

}  // namespace

std::string option_notes(const OptionSpec& spec) {
    std::vector<std::string> notes;
    if (std::string note = kind_note(spec.kind); !note.empty()) notes.push_back(std::move(note));
    if (spec.default_text) notes.push_back("default " + *spec.default_text);
    if (spec.repeatable) notes.emplace_back("repeatable");
    if (spec.scope == Scope::NativeOnly) notes.emplace_back("command line only");
    if (spec.scope == Scope::PageOnly) notes.emplace_back("page address only");
    if (spec.destructive) notes.emplace_back("destructive, a link needs confirmation");
    return fmt::format("{}", fmt::join(notes, "; "));
}

std::string value_label(const OptionSpec& spec) {
    // An empty placeholder means the option takes no value, so value_name is ignored in that case.
    const std::string shown = placeholder(spec.kind);
    if (shown.empty()) return shown;
    return spec.value_name.value_or(shown);
}

std::string Options::help() const {
    std::vector<Row> options_rows, cheat_rows;
    for (const OptionSpec& spec : specs) {
        (spec.cheat ? cheat_rows : options_rows).push_back(row_of(spec));
    }
    // This row has no spec behind it, and it must be added before the widths are measured.
    options_rows.push_back(Row{.label = "-h, --help", .lines = {std::string(HELP_OPTION_TEXT)}});

    std::size_t width = 0;
    for (const auto* rows : {&options_rows, &cheat_rows}) {
        for (const Row& row : *rows)
            width = std::max(width, character_count(row.label));
    }

    std::string out;
    if (!about_text.empty()) out += about_text + "\n\n";
    out += fmt::format("Usage: {} [OPTIONS]\n\n", program);
    auto section = [&](std::string_view heading, const std::vector<Row>& rows) {
        out += fmt::format("{}:\n", heading);
        for (const Row& row : rows) {
            // width is the maximum over these same labels, so the unsigned subtraction cannot
            // wrap. With width 20, the 10 characters of "-h, --help" get 13 spaces.
            const std::size_t padding = width - character_count(row.label) + 3;
            out += fmt::format("  {}{:{}}{}\n", row.label, "", padding, row.lines.empty() ? "" : row.lines.front());
            for (std::size_t i = 1; i < row.lines.size(); ++i) {
                out += fmt::format("  {:{}}{}\n", "", width + 3, row.lines[i]);
            }
        }
    };
    section("Options", options_rows);
    if (!cheat_rows.empty()) {
        out += "\n";
        section(CHEATS_HEADING, cheat_rows);
    }
    return out;
}

}  // namespace velorinth::options
