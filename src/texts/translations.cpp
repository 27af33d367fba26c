#include "texts/translations.h"

#include <algorithm>
#include <string_view>

#include "core/stats.h"
#include "core/util_log.h"
#include "resources/load.h"

namespace orvex {

namespace {

// The phase labels, built once: a label of more than 15 characters would
// otherwise cost an allocation on every resolution.
const std::string& find_label() {
  static const std::string label = "find local string";
  return label;
}
const std::string& add_label() {
  static const std::string label = "strings to add";
  return label;
}

// The running seed takes part in each step, so the order of the fields counts: the same string as
// a sound or as a text normally leads to a different hash.
size_t mix(size_t seed, std::string_view text) {
  return seed ^ (std::hash<std::string_view>()(text) + 0x9e3779b97f4a7c15ULL + (seed << 6) +
                 (seed >> 2));
}

// The noreturn mark matters to follow_translation, which dereferences its pointer right after the
// null check that calls this.
[[noreturn]] void missing_translation(Run& run, int32_t number) {
  log_and_print(run, "ERROR: No translation provided for @%d\n", number);
  throw NotFound(format("no translation provided for @%d", number));
}

[[noreturn]] void self_reference(Run& run, int32_t number) {
  log_and_print(run, "ERROR: Translation @%d refers to itself\n", number);
  throw Failure(format("translation @%d refers to itself", number));
}

// The text that a translation reference finally names: never a translation
// reference itself. Followed in a loop; a number met twice is a cycle.
const TextRef& follow_translation(Run& run, int32_t number) {
  // Short chains are checked by scanning this vector, which avoids building a hash set for the
  // usual one or two steps. With @1 = @2 and @2 = @1, the numbers 1 and 2 are stored, then 1 is
  // met again and reported.
  std::vector<int32_t> seen;
  std::unordered_set<int32_t> seen_set;  // used once the chain is long
  for (;;) {
    const TextRef* text = find_translation(run, number);
    // The lookup comes before the cycle check, so the error names the number that is absent, not
    // the one the chain started from: @3 = @8 without an @8 reports @8.
    if (text == nullptr) missing_translation(run, number);
    const auto* next = std::get_if<TextTranslation>(text);
    // The result points into the top table, so it must not be used after that table is changed or
    // popped.
    if (next == nullptr) return *text;
    // An empty set means the chain is still in its short stage. Once filled it is not emptied
    // again, and the vector is no longer consulted.
    if (seen_set.empty()) {
      if (std::find(seen.begin(), seen.end(), number) != seen.end()) self_reference(run, number);
      seen.push_back(number);
      // The 17th number moves the whole history into the set. Leaving out the earlier numbers
      // would delay the detection of a cycle that leads back to one of them and report another
      // number.
      if (seen.size() > 16) seen_set.insert(seen.begin(), seen.end());
    } else if (!seen_set.insert(number).second) {
      self_reference(run, number);
    }
    number = next->number;
  }
}

// The text itself when it is not a translation reference, else the text the
// reference names.
const TextRef& named_text(Run& run, const TextRef& text) {
  if (const auto* translation = std::get_if<TextTranslation>(&text)) {
    return follow_translation(run, translation->number);
  }
  // This is the caller's own object, so the result lives no longer than the argument.
  return text;
}

size_t pending_bucket(const TextsState::PendingIndex& index, size_t hash) {
  return hash & (index.heads.size() - 1);
}

// The strref a queued string equal to `text` (of hash `hash`) got.
std::optional<int32_t> find_pending(const TextsState& state, const LocalString& text,
                                    size_t hash) {
  const TextsState::PendingIndex& index = state.pending_index;
  if (index.heads.empty()) return std::nullopt;
  for (int32_t at = index.heads[pending_bucket(index, hash)]; at >= 0;
       at = index.next[static_cast<size_t>(at)]) {
    const auto& [queued, strref] = state.pending[static_cast<size_t>(at)];
    if (index.hashes[static_cast<size_t>(at)] == hash && same_local(queued, text)) return strref;
  }
  return std::nullopt;
}

// Queues `text` under the next free strref.
void add_pending(TextsState& state, const LocalString& text, size_t hash) {
  TextsState::PendingIndex& index = state.pending_index;
  const size_t at = state.pending.size();
  state.pending.emplace_back(text, state.next_free_strref);
  state.next_free_strref += 1;
  index.hashes.push_back(hash);
  index.next.push_back(-1);
  auto link = [&index](size_t position) {
    int32_t& head = index.heads[pending_bucket(index, index.hashes[position])];
    index.next[position] = head;
    head = static_cast<int32_t>(position);
  };
  if (index.heads.size() <= at) {
    // Twice the buckets, every position linked again oldest first, so that
    // each chain still runs from the newest.
    index.heads.assign(std::max<size_t>(16, 2 * index.heads.size()), -1);
    for (size_t position = 0; position <= at; ++position) link(position);
  } else {
    link(at);
  }
}

TextStrref resolve_local(Run& run, LoadedGame& game, const LocalString& text) {
  std::optional<int32_t> found = time_brief_phase(run, find_label(), [&] {
    return find_text_optional(text, game.male, game.female_table(), game.text_index);
  });
  if (found) return TextStrref{*found};
  return time_brief_phase(run, add_label(), [&] {
    TextsState& state = texts_state(run);
    const size_t hash = LocalStringHash()(text);
    if (std::optional<int32_t> queued = find_pending(state, text, hash)) return TextStrref{*queued};
    add_pending(state, text, hash);
    return TextStrref{state.pending.back().second};
  });
}

// "!N" names no entry of the tables, or "!N #K" an entry K to copy that is
// neither in the tables nor queued.
[[noreturn]] void forced_out_of_range(Run& run, int32_t strref, std::optional<int32_t> source,
                                      const LoadedGame& game) {
  std::string what = source ? format("#%d is not in the string tables", *source)
                            : std::string("no such entry in the string tables");
  log_and_print(run, "ERROR: cannot set string !%d: %s (they have %d entries)\n", strref,
                what.c_str(), static_cast<int>(game.male.size()));
  throw Failure(format("cannot set string !%d: %s", strref, what.c_str()));
}

// An entry counts only if both tables have it when there is a female one. With 4 male and 3 female
// entries, strref 3 is outside.
bool inside_tables(const LoadedGame& game, int32_t strref) {
  if (strref < 0 || static_cast<size_t>(strref) >= game.male.size()) return false;
  return !game.female || static_cast<size_t>(strref) < game.female->size();
}

}  // namespace

size_t LocalStringHash::operator()(const LocalString& text) const {
  size_t seed = std::hash<std::string_view>()(text.male_text);
  seed = mix(seed, text.male_sound);
  // Most texts have one form, the female half a copy of the male one:
  // comparing the two is much cheaper than hashing the copy, and equal
  // texts still hash alike (the halves decide it, not where they lie).
  if (text.female_text == text.male_text && text.female_sound == text.male_sound) {
    return mix(seed, std::string_view());
  }
  seed = mix(seed, text.female_text);
  return mix(seed, text.female_sound);
}

TextsState& texts_state(Run& run) { return run.texts.get(); }

// --- Translation tables --------------------------------------------------------

void add_translations(Run& run, std::vector<Translation> translations) {
  TextsState& state = texts_state(run);
  // The first addition to an empty stack creates the table that the pairs go into.
  if (state.tables.empty()) state.tables.emplace_back();
  TranslationTable& top = state.tables.back();
  // The sum is an upper bound, since a pair whose number is already present replaces the old text
  // and adds no entry.
  top.reserve(top.size() + translations.size());
  for (auto& [number, text] : translations) top.insert_or_assign(number, std::move(text));
}

// Lookups do not go below the top table, so this hides the earlier translations until the table is
// popped.
void push_empty_translations(Run& run) { texts_state(run).tables.emplace_back(); }

void push_copy_of_translations(Run& run) {
  TextsState& state = texts_state(run);
  if (state.tables.empty()) {
    state.tables.emplace_back();
  } else {
    // Later additions change the copy alone, so popping it brings back the translations as they
    // were before the push.
    state.tables.push_back(state.tables.back());
  }
}

void pop_translations(Run& run) {
  TextsState& state = texts_state(run);
  if (!state.tables.empty()) state.tables.pop_back();
}

const TextRef* find_translation(Run& run, int32_t number) {
  TextsState& state = texts_state(run);
  if (state.tables.empty()) return nullptr;
  const TranslationTable& top = state.tables.back();
  auto it = top.find(number);
  return it == top.end() ? nullptr : &it->second;
}

// --- Pending new strings --------------------------------------------------------

void set_next_free_strref(Run& run, int32_t strref) { texts_state(run).next_free_strref = strref; }
int32_t next_free_strref(Run& run) { return texts_state(run).next_free_strref; }

const std::vector<std::pair<LocalString, int32_t>>& pending_strings(Run& run) {
  return texts_state(run).pending;
}

void drop_pending_strings_from(Run& run, size_t count) {
  TextsState& state = texts_state(run);
  TextsState::PendingIndex& index = state.pending_index;
  // Newest first: each dropped position is then the head of its chain.
  for (size_t at = state.pending.size(); at-- > count;) {
    index.heads[pending_bucket(index, index.hashes[at])] = index.next[at];
  }
  if (count >= state.pending.size()) return;
  state.pending.resize(count);
  index.next.resize(count);
  index.hashes.resize(count);
}

void append_pending_strings(Run& run, LoadedGame& game) {
  TextsState& state = texts_state(run);
  append_strings(run, game, state.pending);
  state.pending.clear();
  state.pending_index = TextsState::PendingIndex();
}

// --- Resolution -----------------------------------------------------------------

void set_resolution_target(Run& run, LoadedGame* game) { texts_state(run).target = game; }
LoadedGame* resolution_target(Run& run) { return texts_state(run).target; }

namespace {

// Sets the entries of a forced text, the last first, and gives the first
// strref. `depth` counts the forced texts being set around this one: a
// translation of a forced text may name another forced text, and a chain of
// them that comes back to itself would never end.
int32_t apply_forced(Run& run, LoadedGame& game, const TextForced& forced, int depth) {
  constexpr int kMaxDepth = 64;
  if (depth > kMaxDepth) {
    log_and_print(run, "ERROR: forced strings name each other more than %d deep\n", kMaxDepth);
    throw Failure("forced strings name each other");
  }
  TextRef text = forced_target(forced);
  const TextRef& named = named_text(run, text);
  if (const auto* inner = std::get_if<TextForced>(&named)) {
    text = TextStrref{apply_forced(run, game, *inner, depth + 1)};
  }
  for (auto it = forced.strrefs.rbegin(); it != forced.strrefs.rend(); ++it) {
    set_forced_string(run, game, *it, text);
    text = TextStrref{*it};
  }
  return forced.strrefs.front();
}

}  // namespace

TextStrref resolve_text(Run& run, LoadedGame& game, const TextRef& text) {
  const TextRef& named = named_text(run, text);
  if (const auto* strref = std::get_if<TextStrref>(&named)) return *strref;
  if (const auto* forced = std::get_if<TextForced>(&named)) {
    return TextStrref{apply_forced(run, game, *forced, 0)};
  }
  return resolve_local(run, game, std::get<LocalString>(named));
}

TextRef resolve_text_if_game(Run& run, const TextRef& text) {
  LoadedGame* game = resolution_target(run);
  // Without a target even a translation reference stays unfollowed, so an undefined number raises
  // no error here.
  if (game == nullptr) return text;
  return resolve_text(run, *game, text);
}

std::optional<TextRef> resolve_optional_text(Run& run, const std::optional<TextRef>& text) {
  if (!text) return std::nullopt;
  return resolve_text_if_game(run, *text);
}

std::string text_to_display(Run& run, const LoadedGame& game, const TextRef& text) {
  const TextRef& named = named_text(run, text);
  if (const auto* strref = std::get_if<TextStrref>(&named)) {
    return display_text(game.male, strref->strref);
  }
  if (const auto* forced = std::get_if<TextForced>(&named)) {
    return text_to_display(run, game, forced_target(*forced));
  }
  return std::get<LocalString>(named).male_text;
}

void set_forced_string(Run& run, LoadedGame& game, int32_t strref, const TextRef& text) {
  const TextRef& named = named_text(run, text);
  if (const auto* forced = std::get_if<TextForced>(&named)) {
    set_forced_string(run, game, strref, TextStrref{apply_forced(run, game, *forced, 0)});
    return;
  }
  if (!inside_tables(game, strref)) forced_out_of_range(run, strref, std::nullopt, game);
  const size_t target = static_cast<size_t>(strref);
  if (game.before_entry_change) game.before_entry_change(strref);

  if (const auto* source = std::get_if<TextStrref>(&named)) {
    const int32_t k = source->strref;
    if (inside_tables(game, k)) {
      game.male_modified = true;
      game.female_modified = true;
      // Copies first: the source may be the target itself.
      TlkEntry male = game.male[static_cast<size_t>(k)];
      game.male[target] = std::move(male);
      if (game.female) {
        TlkEntry female = (*game.female)[static_cast<size_t>(k)];
        (*game.female)[target] = std::move(female);
      }
      game.text_index.stale = true;
      return;
    }
    // A text queued as new has no entry yet; its text is the copy.
    const auto& pending = texts_state(run).pending;
    auto it = std::lower_bound(pending.begin(), pending.end(), k,
                               [](const auto& item, int32_t value) { return item.second < value; });
    if (it == pending.end() || it->second != k) {
      forced_out_of_range(run, strref, k, game);
    }
    auto [male, female] = entries_for_new_text(it->first);
    game.male_modified = true;
    game.female_modified = true;
    game.male[target] = std::move(male);
    if (game.female) (*game.female)[target] = std::move(female);
    game.text_index.stale = true;
    return;
  }

  const LocalString& local = std::get<LocalString>(named);
  game.male_modified = true;
  game.female_modified = true;
  game.male[target].text = local.male_text;
  game.male[target].sound = local.male_sound;
  if (game.female) {
    (*game.female)[target].text = local.female_text;
    (*game.female)[target].sound = local.female_sound;
  }
  game.text_index.stale = true;
}

void set_forced_string(Run& run, int32_t strref, const TextRef& text) {
  LoadedGame* game = resolution_target(run);
  if (game == nullptr) throw Failure("cannot set strings at this point: no game loaded");
  set_forced_string(run, *game, strref, text);
}

void report_existing_translations(Run& run, std::ostream& out, LoadedGame& game) {
  // Taken before the loop, so that texts queued during it, numbered from the end of the table, are
  // not reported. With 4 entries a new text gets 4, which is not below 4.
  const int64_t existing = static_cast<int64_t>(game.male.size());
  TextsState& state = texts_state(run);
  if (state.tables.empty()) return;
  std::vector<int32_t> numbers;
  numbers.reserve(state.tables.back().size());
  for (const auto& entry : state.tables.back()) numbers.push_back(entry.first);
  std::sort(numbers.begin(), numbers.end());
  for (int32_t number : numbers) {
    // Looked up again: resolving may not change the table, but the
    // reference must not be held across it.
    TextRef text = *find_translation(run, number);
    TextStrref strref = resolve_text(run, game, text);
    if (strref.strref >= 0 && strref.strref < existing) {
      std::string line = format("@%d is #%d\n", number, strref.strref);
      out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
  }
  out.flush();
}

// --- Traify collection ----------------------------------------------------------

void set_traify_collection(Run& run, bool on) {
  TextsState& state = texts_state(run);
  state.collecting = on;
  // The list is emptied when switching off as well, so the collected texts must be read before
  // that.
  state.collected.clear();
  state.collected_set.clear();
}

void note_local_string(Run& run, const LocalString& text) {
  TextsState& state = texts_state(run);
  if (!state.collecting) return;
  // The set filters out repeats, and the list keeps the order of first appearance.
  if (state.collected_set.insert(text).second) state.collected.emplace_back(text);
}

const std::vector<TextRef>& traify_collection(Run& run) { return texts_state(run).collected; }

}  // namespace orvex
