// The D emitter.
#include "dialogues/dc_emit.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "core/stats.h"
#include "core/util_log.h"
#include "core/util_strings.h"
#include "dialogues/dlg_state.h"
#include "resources/load.h"
#include "scripts/bafparser.h"

namespace orvex {

namespace {

// Whether an entry can be written as D source at all: neither string form
// has an escape, so a text holding both a tilde and a double quote cannot,
// and nor can a sound holding the "]" that would end its brackets.
bool has_source_form(const StringTable& table, int32_t strref) {
  if (strref < 0 || static_cast<size_t>(strref) >= table.size()) return false;
  const TlkEntry& entry = table[static_cast<size_t>(strref)];
  const bool tilde = entry.text.view().find('~') != std::string::npos;
  const bool quote = entry.text.view().find('"') != std::string::npos;
  return !(tilde && quote) && entry.sound.find(']') == std::string::npos;
}

// The display form of an entry as D source: between double quotes instead of
// tildes when the text holds a tilde. Only for entries with a source form.
std::string source_form(const StringTable* table, int32_t strref) {
  if (!table) return std::string();
  if (strref < 0 || static_cast<size_t>(strref) >= table->size()) return display_text(*table, strref);
  const TlkEntry& entry = (*table)[static_cast<size_t>(strref)];
  if (entry.text.view().find('~') == std::string::npos) return display_text(*table, strref);
  std::string form = "\"" + entry.text.str() + "\"";
  if (!entry.sound.empty()) form += " [" + entry.sound + "]";
  return form;
}

// Text inside a block comment: comments nest, so a "/*" in the text would
// open one that the closing "*/" only ends, and a "*/" would end the comment
// early. A blank between the two characters of each keeps the comment whole.
void put_comment_text(std::string& to, std::string_view text) {
  for (char c : text) {
    if (!to.empty() && ((to.back() == '/' && c == '*') || (to.back() == '*' && c == '/'))) {
      to += ' ';
    }
    to += c;
  }
}

// Text inside a line comment, which a line feed would end: line breaks are
// left out.
void put_line_comment_text(std::string& to, std::string_view text) {
  for (char c : text) {
    if (c != '\n' && c != '\r') to += c;
  }
}

// A dialogue name, trigger or action as a D string: between tildes, or
// between double quotes when it holds a tilde. Neither form has an escape,
// so a text holding both cannot be written at all: the dialogue fails, with
// `what` named, rather than give a D file that does not compile.
void put_d_string(std::string& to, std::string_view text, const char* what) {
  char delimiter = '~';
  if (text.find('~') != std::string_view::npos) {
    if (text.find('"') != std::string_view::npos) {
      throw Failure(format("%s holds both a tilde and a double quote, which no D string can hold",
                           what));
    }
    delimiter = '"';
  }
  to += delimiter;
  to += text;
  to += delimiter;
}

std::string d_string(std::string_view text, const char* what) {
  std::string out;
  put_d_string(out, text, what);
  return out;
}

bool same_in_upper_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return upper_char(x) == upper_char(y); });
}

// Switches the comment setting off while it lives, as the script printer
// must not put comments inside a D action.
class CommentsOff {
 public:
  explicit CommentsOff(Run& run) : run_(run), saved_(run.settings().comments) {
    run.settings().comments = false;
  }
  ~CommentsOff() { run_.settings().comments = saved_; }
  CommentsOff(const CommentsOff&) = delete;
  CommentsOff& operator=(const CommentsOff&) = delete;

 private:
  Run& run_;
  bool saved_;
};

class Emitter {
 public:
  Emitter(Run& run, const Dialogue& dialogue, const StringTable& male, const StringTable* female,
          std::ostream* tra, const ScriptReprinter& reprinter)
      : run_(run), dialogue_(dialogue), male_(male), female_(female), tra_(tra),
        reprinter_(reprinter), self_(upper(dialogue.name)) {
    auto origins = dlg_state(run).origins.find(self_);
    if (origins != dlg_state(run).origins.end()) into_self_ = &origins->second;
  }

  // Weights are worth printing only when the state triggers are not already
  // evaluated in state order.
  bool nontrivial_weights() const {
    int64_t running = 0;
    for (const State& state : dialogue_.states) {
      if (!state.trigger_order) continue;
      if (*state.trigger_order < running) return true;
      running = *state.trigger_order;
    }
    return false;
  }

  // The weight notes name, for each weighted state, the later states whose
  // triggers are evaluated before it. A minimum tree over the state orders
  // finds them without comparing every pair of states.
  void prepare_weight_notes() {
    size_t n = dialogue_.states.size();
    leaves_ = 1;
    while (leaves_ < n) leaves_ *= 2;
    order_tree_.assign(2 * leaves_, kNoOrder);
    for (size_t j = 0; j < n; ++j) {
      const State& s = dialogue_.states[j];
      if (!s.trigger.empty() && s.trigger_order) order_tree_[leaves_ + j] = *s.trigger_order;
    }
    for (size_t k = leaves_ - 1; k >= 1; --k) {
      order_tree_[k] = std::min(order_tree_[2 * k], order_tree_[2 * k + 1]);
    }
  }

  void state(std::string& out, size_t i, bool weights) {
    const State& state = dialogue_.states[i];
    const bool comments = run_.settings().comments;
    out += "\nIF ";
    if (weights && !state.trigger.empty() && state.trigger_order) {
      int32_t w = *state.trigger_order;
      out += "WEIGHT #";
      out += std::to_string(w);
      out += ' ';
      if (comments) {
        if (order_tree_.empty()) prepare_weight_notes();
        std::string later;
        notes_cut_ = false;
        list_below(1, 0, leaves_, i + 1, w, later);
        if (notes_cut_) later += " ...";
        if (!later.empty()) {
          out += "/* Triggers after states #:";
          out += later;
          out += " even though they appear after this state */\n";
        }
      }
    }
    put_d_string(out, display_script_text(run_, state.trigger), "the state trigger");
    out += " THEN BEGIN ";
    out += std::to_string(i);
    if (run_.settings().from_comments && comments) {
      out += " // from:";
      if (const std::vector<DlgOrigin>* origins = origins_of(i)) {
        for (auto it = origins->rbegin(); it != origins->rend(); ++it) {
          out += ' ';
          if (it->dialogue != self_) {
            put_line_comment_text(out, it->dialogue);
            out += ':';
          }
          out += std::to_string(it->state);
          out += '.';
          out += std::to_string(it->transition);
        }
      }
    }
    out += "\n  SAY ";
    put_text(out, state.say);
    out += '\n';
    for (size_t t = 0; t < state.transitions.size(); ++t) {
      try {
        transition(out, state.transitions[t]);
      } catch (const Failure& failure) {
        run_.console.out << format("ERROR: problem emitting trans %zu: %s\n", t, failure.what());
        run_.console.out.flush();
        throw;
      }
    }
    out += "END\n";
  }

  // A strref as D text; with a TRA stream the text gets its translation
  // number, and its TRA line when the number is new.
  //
  // Where a text is printed as source (text mode, TRA lines) rather than
  // inside a comment, some cases would give output that cannot be compiled
  // back, and are printed differently: a strref outside the string table
  // has no text and stays a strref ("#s /* <Invalid Strref s> */"), and so
  // does a text that has no source form (a tilde and a double quote, or a
  // "]" in its sound); a strref outside only the female table gets no
  // female form, and a text containing a tilde is put between double quotes.
  // Texts in comments are written so that the comment ends where it should.
  void put_text(std::string& out, const TextRef& ref) {
    if (std::holds_alternative<LocalString>(ref)) throw Failure("emit_d:ts: lse");
    if (std::holds_alternative<TextTranslation>(ref)) throw Failure("emit_d:ts: ts");
    if (std::holds_alternative<TextForced>(ref)) throw Failure("emit_d:ts: fs");
    const int32_t s = std::get<TextStrref>(ref).strref;
    const Settings& settings = run_.settings();
    const bool valid = s >= 0 && static_cast<size_t>(s) < male_.size();
    const std::string male = display_text(male_, s);
    // The female form is needed only where the text itself is printed.
    std::string female;
    bool single = true;
    auto need_female = [&] {
      if (female_ && female.empty()) {
        female = display_text_optional(female_, s);
        single = female.empty() || female == male;
      }
    };
    // In a comment.
    auto put_combined = [&](std::string& to) {
      put_comment_text(to, male);
      if (!single) {
        to += ' ';
        put_comment_text(to, female);
      }
    };
    auto sourceable = [&] {
      if (!valid || !has_source_form(male_, s)) return false;
      return single || static_cast<size_t>(s) >= female_->size() || has_source_form(*female_, s);
    };
    auto put_source = [&](std::string& to) {
      to += source_form(&male_, s);
      if (!single && static_cast<size_t>(s) < female_->size()) {
        to += ' ';
        to += source_form(female_, s);
      }
    };
    auto put_strref = [&](std::string& to) {
      to += '#';
      to += std::to_string(s);
    };

    if (tra_) {
      auto [it, added] = dlg_state(run_).translation_numbers.try_emplace(male, 0);
      if (added) {
        need_female();
        it->second = ++dlg_state(run_).last_translation_number;
        std::string line = format("@%-3d = ", it->second);
        if (settings.strrefs_in_tra || !sourceable()) {
          put_strref(line);
          line += " /* ";
          put_combined(line);
          line += " */";
        } else {
          put_source(line);
        }
        line += '\n';
        tra_->write(line.data(), static_cast<std::streamsize>(line.size()));
      }
      out += '@';
      out += std::to_string(it->second);
      if (settings.comments) {
        out += " /* ";
        put_comment_text(out, male);
        out += ' ';
        put_strref(out);
        out += " */";
      }
      return;
    }
    need_female();
    if (settings.text_with_refs && sourceable()) {
      put_source(out);
      if (settings.comments) {
        out += " /* ";
        put_strref(out);
        out += " */";
      }
    } else {
      put_strref(out);
      if (settings.comments) {
        out += " /* ";
        put_combined(out);
        out += " */";
      }
    }
  }

  std::string text(const TextRef& ref) {
    std::string out;
    put_text(out, ref);
    return out;
  }

 private:
  static constexpr int64_t kNoOrder = INT64_MAX;
  // The notes of one dialogue can name every pair of states: a few MB of
  // state records in reverse trigger order would give many GB of comments.
  // Past this many names in all (far beyond any real dialogue) each note
  // ends in " ..." instead.
  static constexpr size_t kMaxWeightNotes = size_t{1} << 22;

  // Appends " j" for every state j >= from, in ascending order, whose order
  // is below w, within the tree node `node` covering [low, high). The depth
  // is that of the tree, about log2 of the number of states.
  void list_below(size_t node, size_t low, size_t high, size_t from, int64_t w, std::string& out) {
    if (notes_cut_ || high <= from || order_tree_[node] >= w) return;
    if (high - low == 1) {
      if (notes_left_ == 0) {
        notes_cut_ = true;
        return;
      }
      --notes_left_;
      out += ' ';
      out += std::to_string(low);
      return;
    }
    size_t middle = (low + high) / 2;
    list_below(2 * node, low, middle, from, w, out);
    list_below(2 * node + 1, middle, high, from, w, out);
  }

  const std::vector<DlgOrigin>* origins_of(size_t state) const {
    if (!into_self_) return nullptr;
    auto found = into_self_->find(static_cast<int32_t>(state));
    return found == into_self_->end() ? nullptr : &found->second;
  }

  void transition(std::string& out, const Transition& transition) {
    out += "  IF ";
    put_d_string(out, transition.trigger ? display_script_text(run_, *transition.trigger) : "",
                 "the trigger");
    out += " THEN";
    if (transition.reply) {
      out += " REPLY ";
      put_text(out, *transition.reply);
    }
    if (transition.action) {
      out += " DO ";
      put_d_string(out, action(*transition.action), "the action");
    }
    if (transition.journal) {
      switch (transition.journal->kind) {
        case JournalKind::kPlain: out += " JOURNAL "; break;
        case JournalKind::kSolved: out += " SOLVED_JOURNAL "; break;
        case JournalKind::kUnsolved: out += " UNSOLVED_JOURNAL "; break;
      }
      put_text(out, transition.journal->text);
    }
    if (transition.flags != 0) {
      out += " FLAGS ";
      out += std::to_string(transition.flags);
    }
    if (std::holds_alternative<ExitTarget>(transition.next)) {
      out += " EXIT";
    } else if (const auto* target = std::get_if<StateTarget>(&transition.next)) {
      // Resource names are compared in upper case.
      if (same_in_upper_case(target->dialogue, self_)) {
        out += " GOTO ";
      } else {
        out += " EXTERN ";
        put_d_string(out, target->dialogue, "the name of the EXTERN dialogue");
        out += ' ';
      }
      out += std::to_string(target->state);
    } else if (std::holds_alternative<SymbolicTarget>(transition.next)) {
      throw Failure("emit_d : symbolic next");
    } else {
      throw Failure("emit_d : unresolved COPY_TRANS");
    }
    out += '\n';
  }

  std::string action(const std::string& action_text) {
    if (!tra_) return display_script_text(run_, action_text);
    CommentsOff quiet(run_);
    return reprinter_(run_, action_text, [this](int32_t strref) { return text(TextStrref{strref}); });
  }

  Run& run_;
  const Dialogue& dialogue_;
  const StringTable& male_;
  const StringTable* female_;
  std::ostream* tra_;
  const ScriptReprinter& reprinter_;
  std::string self_;
  const std::unordered_map<int32_t, std::vector<DlgOrigin>>* into_self_ = nullptr;
  std::vector<int64_t> order_tree_;  // empty until the first weight note
  size_t leaves_ = 0;
  size_t notes_left_ = kMaxWeightNotes;
  bool notes_cut_ = false;
};

void put(std::ostream& stream, const std::string& text) {
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

std::string line_comment_text(std::string_view text) {
  std::string out;
  put_line_comment_text(out, text);
  return out;
}

std::string reprint_actions(Run& run, const std::string& action, const TextPrinter& text_printer) {
  return reprint_action_text(run, current_game(run), "action list", action,
                             run.settings().comments, text_printer);
}

void emit_d(Run& run, const Dialogue& dialogue, const std::string& d_file_name,
            const StringTable& male, const StringTable* female, std::ostream& d, std::ostream* tra,
            std::optional<int32_t> state, const ScriptReprinter& reprinter) {
  time_phase(run, "emit D", [&] {
    const bool comments = run.settings().comments;
    Emitter emitter(run, dialogue, male, female, tra, reprinter);
    if (tra && comments) put(*tra, "// " + line_comment_text(dialogue.name) + " translation file\n");
    const bool weights = emitter.nontrivial_weights();
    if (!state) {
      const std::string name = d_string(dialogue.name, "the dialogue name");
      if (dialogue.flags == 0) {
        put(d, "BEGIN " + name + "\n");
      } else {
        put(d, "BEGIN " + name + " " + std::to_string(dialogue.flags) +
                   (comments ? " // non-zero flags may indicate non-pausing dialogue\n" : "\n"));
      }
      if (comments && weights) {
        put(d,
            "//////////////////////////////////////////////////\n"
            "// WARNING: this file contains non-trivial WEIGHTs\n"
            "//////////////////////////////////////////////////\n");
      }
    }
    std::string out;
    for (size_t i = 0; i < dialogue.states.size(); ++i) {
      if (state && static_cast<int64_t>(i) != *state) continue;
      out.clear();
      try {
        emitter.state(out, i, weights);
      } catch (const Failure& failure) {
        run.console.out << format("ERROR: problem emitting state %zu: %s\n", i, failure.what());
        run.console.out.flush();
        throw;
      }
      put(d, out);
    }
    if (!state) {
      log_or_print(run, "[%s] created from [%s.DLG]\n", d_file_name.c_str(), dialogue.name.c_str());
    }
    d.flush();
    if (tra) tra->flush();
  });
}

void emit_replace(Run& run, std::ostream& out, const Dialogue& old_dialogue,
                  const Dialogue& new_dialogue, const StringTable& male, const StringTable* female,
                  const ScriptReprinter& reprinter) {
  if (old_dialogue.states.size() != new_dialogue.states.size()) {
    throw Failure("different number of states");
  }
  put(out, "REPLACE " + d_string(old_dialogue.name, "the dialogue name") + "\n\n");
  for (size_t i = 0; i < new_dialogue.states.size(); ++i) {
    if (same_state(old_dialogue.states[i], new_dialogue.states[i])) continue;
    emit_d(run, new_dialogue, std::string(), male, female, out, nullptr, static_cast<int32_t>(i),
           reprinter);
  }
  put(out, "\nEND\n");
}

}  // namespace orvex
