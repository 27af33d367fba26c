/*
 * Turns the argument list into calls in a single pass: an argument that begins with a dash is
 * looked up in the option table and its action run, and anything else goes to the anonymous
 * handler. The first error is held as one value and stops the pass; its message and the listing
 * are printed after the loop, and the exit status is thrown last. Effects of arguments already
 * handled stay in place, since nothing is undone.
 */
#include "driver/arg.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>

namespace orvex::arg {

namespace {

struct UnknownOption { std::string argument; };
struct WrongArgument { std::string option, argument, expected; };
struct MissingArgument { std::string option; };
struct Message { std::string text; };
using Error = std::variant<UnknownOption, WrongArgument, MissingArgument, Message>;

// The whole text has to be the number: "12x" stops short of the end and is refused, as are an
// empty text and a value outside int. from_chars takes a minus but no plus, so a leading plus is
// skipped by hand.
std::optional<int> decimal_integer(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  int value = 0;
  auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
  return value;
}

std::optional<double> decimal_float(const std::string& text) {
  // On an empty text strtod would stop at the start, which is also the end, and the text would
  // pass as 0.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // Anything left after the number refuses the text, and so does a NUL inside it, where strtod
  // stops early.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

void flush_all(Run& run) {
  run.console.out.flush();
  run.console.err.flush();
  if (run.util.log) run.util.log->stream().flush();
}

}  // namespace

void usage(Run& run, const std::vector<Option>& options, const std::string& usage_message) {
  std::ostream& err = run.console.err;
  err << usage_message << "\n";
  int counter = 0;
  bool has_short_help = false, has_long_help = false;
  for (const auto& option : options) {
    // Entries with an empty key count too. The counter restarts at 0 after a pause, so the pauses
    // come before entries 11, 22, 33 and so on.
    if (++counter > 10 && run.term != "xterm") {
      err << "\n\t\tPress Enter For More Options\n";
      flush_all(run);
      std::string ignored;
      std::getline(run.console.in, ignored);
      counter = 0;
    }
    err << "  " << option.key << " " << option.help << "\n";
    has_short_help = has_short_help || option.key == "-help";
    has_long_help = has_long_help || option.key == "--help";
  }
  if (!has_short_help) err << "  -help\t\tdisplay this list of options\n";
  if (!has_long_help) err << "  --help\tdisplay this list of options\n";
  err.flush();
}

void parse(Run& run, const std::vector<Option>& options, const AnonymousHandler& anonymous,
           const std::string& usage_message) {
  const auto& argv = run.arguments;
  const size_t start = 0;
  size_t position = start + 1;
  std::optional<Error> error;

  while (!error && position < argv.size()) {
    const std::string& argument = argv[position];
    try {
      if (!argument.empty() && argument.front() == '-') {
        const Option* option = nullptr;
        for (const auto& candidate : options) {
          // Keys match whole, and the first match wins. An entry with an empty key is never
          // chosen, because the argument here has at least its dash.
          if (candidate.key == argument) {
            option = &candidate;
            break;
          }
        }
        if (option == nullptr) {
          error = UnknownOption{argument};
          break;
        }
        // Moving position here makes the step at the end of the loop pass over the value. The
        // value is taken as it stands, dash or not: in "--game --nogame" the second word is the
        // directory.
        auto next_argument = [&]() -> const std::string* {
          if (position + 1 >= argv.size()) {
            error = MissingArgument{argument};
            return nullptr;
          }
          return &argv[++position];
        };
        std::visit(
            [&](const auto& action) {
              using Kind = std::decay_t<decltype(action)>;
              if constexpr (std::is_same_v<Kind, Unit>) {
                action.action();
              } else if constexpr (std::is_same_v<Kind, SetFlag>) {
                *action.flag = true;
              } else if constexpr (std::is_same_v<Kind, ClearFlag>) {
                *action.flag = false;
              } else if constexpr (std::is_same_v<Kind, String>) {
                if (const std::string* value = next_argument()) action.action(*value);
              } else if constexpr (std::is_same_v<Kind, Integer>) {
                if (const std::string* value = next_argument()) {
                  if (auto number = decimal_integer(*value)) {
                    action.action(*number);
                  } else {
                    error = WrongArgument{argument, *value, "an integer"};
                  }
                }
              } else if constexpr (std::is_same_v<Kind, Float>) {
                if (const std::string* value = next_argument()) {
                  if (auto number = decimal_float(*value)) {
                    action.action(*number);
                  } else {
                    error = WrongArgument{argument, *value, "a float"};
                  }
                }
              } else if constexpr (std::is_same_v<Kind, Rest>) {
                while (position + 1 < argv.size()) action.action(argv[++position]);
              }
            },
            option->action);
      } else {
        anonymous(argument);
      }
    } catch (const Bad& bad) {
      // Only Bad becomes a parser message. Another Failure, or an ExitRequest, leaves parse at
      // once without the listing below.
      error = Message{bad.what()};
    }
    ++position;
  }
  if (!error) return;

  std::string program = start < argv.size() ? argv[start] : "(?)";
  std::ostream& err = run.console.err;
  int status = 2;
  std::visit(
      [&](const auto& e) {
        using Kind = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<Kind, UnknownOption>) {
          // The help options arrive here as unknown ones when the table has no entry for them; no
          // message is printed then, just the listing.
          if (e.argument == "-help" || e.argument == "--help") {
            status = 0;
          } else {
            err << program << ": unknown option `" << e.argument << "'.\n";
          }
        } else if constexpr (std::is_same_v<Kind, WrongArgument>) {
          err << program << ": wrong argument `" << e.argument << "'; option `" << e.option
              << "' expects " << e.expected << ".\n";
        } else if constexpr (std::is_same_v<Kind, MissingArgument>) {
          err << program << ": option `" << e.option << "' needs an argument.\n";
        } else {
          err << program << ": " << e.text << ".\n";
        }
      },
      *error);
  usage(run, options, usage_message);
  throw ExitRequest{status};
}

}  // namespace orvex::arg
