// velorinth-sync's options.
#include "declaration.hpp"

namespace velorinth::sync {

options::Builder sync_options() {
    using options::Kind;
    using options::OptionSpec;
    using options::Scope;
    options::Builder builder("velorinth-sync");
    builder.about("Measure and store the audio offset Velorinth keeps its fights on")
        .option(OptionSpec::make("show", Kind::flag())
                    .with_help("Print the stored audio offset, then exit")
                    .with_scope(Scope::NativeOnly))
        .option(OptionSpec::make("set", Kind::integer(-1000, 1000))
                    .with_value_name("MS")
                    .with_help("Store this audio offset in milliseconds without measuring, then exit")
                    .with_scope(Scope::NativeOnly))
        .option(OptionSpec::make("reset", Kind::flag())
                    .with_help("Remove the stored audio offset (back to 0 ms), then exit")
                    .with_scope(Scope::NativeOnly));
    return builder;
}

}  // namespace velorinth::sync
