// The run-wide state of the texts: the translation tables, the queue of new
// strings, the resolution target and the traify collection. The operations
// on it are in texts/translations.h.
#pragma once

#include "core/run.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "texts/text.h"

namespace orvex {

struct LoadedGame;
struct SpannedText;

// Translation number -> text. A later definition of a number replaces the
// earlier one.
using TranslationTable = std::unordered_map<int32_t, TextRef>;

struct LocalStringHash {
  size_t operator()(const LocalString& text) const;
};
struct LocalStringEqual {
  bool operator()(const LocalString& a, const LocalString& b) const { return same_local(a, b); }
};

struct TextsState {
  TextsState() : tables(1) {}

  // The stack of translation tables; every lookup and addition uses the
  // last one. Starts with one empty table.
  std::vector<TranslationTable> tables;

  // New strings queued for the string tables, in the order they were queued,
  // which is strref order: each got next_free_strref, which then grew by one.
  std::vector<std::pair<LocalString, int32_t>> pending;
  // `pending` by text, without a second copy of the texts: hash chains of
  // positions in `pending` (translations.cpp). `heads` holds the newest
  // position of each bucket (-1 for none; a power of two of them, at least
  // as many as positions), `next` the next older position in the same
  // bucket for every position, `hashes` the hash of its text.
  struct PendingIndex {
    std::vector<int32_t> heads;
    std::vector<int32_t> next;
    std::vector<size_t> hashes;
  } pending_index;
  int32_t next_free_strref = 0;

  // The game that texts are resolved against while they are parsed (a
  // translation reference at once, a forced strref's entry); none outside
  // the steps that set it.
  LoadedGame* target = nullptr;

  // The traify collection: when on, every local string the parsers build,
  // each value once, newest last.
  bool collecting = false;
  std::vector<TextRef> collected;
  std::unordered_set<LocalString, LocalStringHash, LocalStringEqual> collected_set;

  // Where the texts of the sources parsed now go with their spans, for the
  // tools that rewrite them (texts/text_spans.h); none when not recording.
  std::vector<SpannedText>* text_spans = nullptr;
  // Whether the record takes the texts of the `text` production from the
  // parse instead of copying them (record_text_spans).
  bool text_spans_taken = false;
};

// This run's texts state, created on first use.
TextsState& texts_state(Run& run);

}  // namespace orvex
