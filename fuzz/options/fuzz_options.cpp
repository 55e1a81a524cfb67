// Feeds arbitrary argument vectors to the options parser. The input bytes split on NUL into
// arguments, so the fuzzer can build any command line, including empty and non-UTF-8 arguments.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "options/options.hpp"
#include "options/text.hpp"

namespace {

using velorinth::options::Kind;
using velorinth::options::OptionSpec;
using velorinth::options::Scope;

const velorinth::options::Options& declaration() {
    // Built once, on the first call, and shared by every later input, so each run spends its time
    // on parsing rather than on the declaration.
    static const velorinth::options::Options options = [] {
        velorinth::options::Builder builder("fuzzed");
        builder.about("Every kind at once")
            .option(OptionSpec::make("verbose", Kind::flag()).with_short('v').with_help("Flag"))
            .option(OptionSpec::make("title", Kind::text()).with_short('t').with_default("none"))
            .option(OptionSpec::make("count", Kind::integer(1, 10)).with_short('c').with_repeatable())
            .option(OptionSpec::make("offset", Kind::integer()).with_short('o'))
            .option(OptionSpec::make("scale", Kind::number(0.25, 4.0)).with_short('s').with_default("1"))
            .option(OptionSpec::make("gain", Kind::number({}, 0.0)))
            .option(OptionSpec::make("mode", Kind::choice({"easy", "hard"})).with_short('m'))
            .option(OptionSpec::make("window", Kind::size()).with_short('w').with_cheat())
            .option(OptionSpec::make("out", Kind::path()).with_scope(Scope::NativeOnly))
            .option(OptionSpec::make("inputs", Kind::list(Kind::path())).with_scope(Scope::NativeOnly))
            .option(OptionSpec::make("levels", Kind::list(Kind::integer(0, 99))).with_repeatable())
            .option(OptionSpec::make("tags", Kind::list(Kind::choice({"a", "b"}))).with_scope(Scope::PageOnly))
            .option(OptionSpec::make("wipe", Kind::flag()).with_destructive().with_short('W'));
        auto built = builder.build();
        // The declaration is fixed and does not depend on the input, so a refusal here is an error
        // in the harness or the builder and stops the run at once.
        if (!built) std::abort();
        return *built;
    }();
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The arguments are views into the fuzzer's own buffer, with no copy made, so they hold only
    // for the length of this call.
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> arguments;
    std::size_t start = 0;
    // The loop runs one step past the last byte so that the text after the final NUL is also
    // added. Input with n NULs gives n + 1 arguments: two NULs in a row produce an empty one
    // between them, and empty input gives a single empty argument.
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == '\0') {
            arguments.push_back(input.substr(start, i - start));
            start = i + 1;
        }
    }
    // Caps the work for one input; arguments beyond the 64th are dropped.
    if (arguments.size() > 64) arguments.resize(64);

    const auto& options = declaration();
    const auto parsed = options.parse(arguments);
    // A successful parse is followed by typed reads whose results are discarded, since the point
    // is that reading each kind of value does not crash.
    if (parsed) {
        const auto& values = parsed->values;
        (void)values.flag("verbose");
        (void)values.get<std::string>("title");
        (void)values.get<std::int64_t>("count");
        (void)values.get<double>("scale");
        (void)values.get<velorinth::options::Size>("window");
        (void)values.get<std::filesystem::path>("out");
        (void)values.get<velorinth::options::List>("levels");
    } else {
        // Every message must be printable text, whatever bytes came in.
        const std::string message = parsed.error().message();
        // A refused command line is a normal outcome. What counts as a failure is a message
        // without its prefix or one that lets invalid UTF-8 from an argument through.
        if (!message.starts_with("command line: ") || !velorinth::options::is_utf8(message)) std::abort();
    }

    // The same arguments as name and value pairs from a link.
    velorinth::options::Values values;
    // Arguments 0 and 1 form the first pair, 2 and 3 the next; an odd one left at the end is
    // ignored. All pairs go into the same values, so a repeated name meets what an earlier pair
    // has set.
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const auto applied =
            options.apply(values, arguments[i], arguments[i + 1], velorinth::options::Source::PageAddress);
        // Refusing a pair is fine too, and the loop carries on with the next one; only the
        // encoding of the message is checked here, not its prefix.
        if (!applied && !velorinth::options::is_utf8(applied.error().message())) std::abort();
    }
    return 0;
}
