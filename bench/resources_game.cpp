// Writes the benchmark game: `orvex-bench-game DIR SCALE`.
//
// DIR/game holds an install of the size of a large modded game at scale 1.0:
// dialog.tlk and dialogf.tlk of 300,000 entries (about 40 MB each), a
// CHITIN.KEY of 62,000 resources in 190 archives (every third one BIFC
// compressed), an override folder of 40,000 files and a baldur.ini with CD
// lines. DIR/makebiff/benchbif holds the 2,000 files that --make-biff packs.
// Every count scales with SCALE. The output depends on nothing but the
// scale: one seeded generator draws everything, in a fixed order.
//
// Every byte is laid out by the fixture writers (tests/fixtures), never by
// the system's own writers. The marker file DIR/bench-game.txt is written
// last and says what the game holds; a directory whose marker matches is
// left as it is, any other is removed and written anew.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/game_formats.h"
#include "resources_game.h"

namespace fs = std::filesystem;
using namespace orvex::testing;
using namespace orvex::bench;

namespace {

// SplitMix64: small, fast, and the same sequence on every platform (the
// standard distributions are not, so none is used).
class Random {
 public:
  // Two generators given the same seed yield the same sequence, so each further draw in the
  // program depends on how many were taken before it. Adding, removing or reordering a draw
  // changes everything generated afterwards.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The state moves by a fixed odd step and the mixing works on a copy. Unsigned overflow wraps
    // by definition, so the arithmetic modulo 2^64 is intended.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The remainder keeps the result in 0 to n - 1, so the cast back to int cannot overflow. n must
  // be positive: zero would divide by zero, and callers that index a list must make sure it has
  // entries.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // Both ends are included: between(1, 4) is 1 + below(4), which gives 1, 2, 3 or 4. low must not
  // exceed high, or below gets a count that is not positive.
  int between(int low, int high) { return low + below(high - low + 1); }
  // The shift leaves 53 bits, as many as a double holds exactly, and the scaling puts them in [0,
  // 1). Since 1 itself is never returned, chance(1.0) is always true and chance(0.0) always false.
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  bool chance(double p) { return unit() < p; }
  // An index below n, small ones much more likely (word frequencies).
  int skewed(int n) {
    // Cubing pushes the value towards zero. With n = 4000, a u of 0.5 gives 0.125 * 4000 = 500, so
    // half of the draws fall in the first eighth of the list. The minimum keeps the index valid
    // should the product round up to n.
    double u = unit();
    return std::min(n - 1, static_cast<int>(u * u * u * n));
  }

 private:
  // This is the whole generator. It has to be passed by reference, because a copy would replay the
  // same numbers as the original.
  uint64_t state_;
};

// Replaces the file if it exists and creates missing parent folders first, so callers can name
// paths in folders that nothing has made yet.
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // Binary mode matters for the text files too: without it Windows would turn each \n into \r\n
  // and shift the sizes and offsets in the written formats.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open ends up here as well, since writing to a stream in a failed state leaves it
  // failed. The exception travels up to main and stops the run before the marker is written.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// --- Texts -------------------------------------------------------------------

const char* const kCommonWords[] = {
    "the",    "you",     "and",   "to",     "of",     "a",      "I",      "is",      "it",
    "that",   "in",      "we",    "my",     "be",     "this",   "for",    "not",     "have",
    "are",    "with",    "your",  "will",   "me",     "but",    "all",    "what",    "so",
    "on",     "as",      "they",  "can",    "he",     "she",    "there",  "must",    "our",
    "no",     "if",      "do",    "at",     "by",     "from",   "an",     "or",      "was",
    "here",   "one",     "who",   "now",    "time",   "power",  "gold",   "sword",   "magic",
    "friend", "city",    "temple", "death", "life",   "blood",  "night",  "lord",    "lady",
    "king",   "shadow",  "dark",  "light",  "stone",  "fire",   "water",  "gods",    "spell",
    "path",   "way",     "help",  "know",   "think",  "see",    "come",   "tell",    "long",
    "please", "well",    "never", "perhaps", "indeed", "again", "little", "great",   "old",
    "young",  "mage",    "thief", "guard",  "coin",   "road",   "north",  "south",   "river",
    "forest", "tower",   "dream", "child",  "master", "servant", "honour", "promise", "enemy",
};
// Short lines that come back again and again in the string tables, which gives them exact
// duplicate texts.
const char* const kReplies[] = {
    "Yes.", "No.", "Farewell.", "What do you want?", "Leave me be.", "Greetings.",
    "I have nothing more to say.", "Go away!", "Very well.", "Thank you.",
};
const char* const kSpeakers[] = {"GUARD", "MERCH",  "PEAS",   "NOBLE", "MAGE",  "THIEF",
                                 "PRIEST", "KNIGHT", "BARD",  "DRUID", "RANGER", "MONK",
                                 "SAGE",  "SMITH",  "INNKP",  "CHILD", "SOLDR",  "CAPTN"};

// Draws words, names and longer texts from one shared generator. The vocabulary is built in the
// constructor and fixed afterwards, so two objects made one after the other from the same
// generator have different invented words but share the common ones.
class TextMaker {
 public:
  // The word list must be full before the name pool is filled, because names are made through
  // word(), which picks from that list and would index an empty vector. The generator is kept by
  // reference and must outlive this object.
  explicit TextMaker(Random& random) : random_(random) {
    // The letters q, x and z are left out, so no invented word can contain them. The check on the
    // common words further down holds those to the same rule.
    const std::string consonants = "bcdfghjklmnprstvw";
    const std::string vowels = "aeiou";
    // Nothing removes duplicates here, so a short word such as a single syllable can occur at
    // several positions in the list.
    while (words_.size() < 4000) {
      std::string word;
      int syllables = random_.between(1, 4);
      for (int s = 0; s < syllables; ++s) {
        word += consonants[static_cast<size_t>(random_.below(static_cast<int>(consonants.size())))];
        word += vowels[static_cast<size_t>(random_.below(static_cast<int>(vowels.size())))];
        // Three syllables in ten get a closing consonant, so a syllable has two or three letters
        // and a word between 2 and 12.
        if (random_.chance(0.3)) {
          word += consonants[static_cast<size_t>(random_.below(static_cast<int>(consonants.size())))];
        }
      }
      words_.push_back(word);
    }
    for (const char* word : kCommonWords) {
      // Stops the program if someone adds a common word with one of the excluded letters, in
      // either case, as it would undermine the count of rare word matches that the marker file
      // states.
      if (std::string(word).find_first_of("qxzQXZ") != std::string::npos) {
        throw std::logic_error("common word could form the rare word");
      }
    }
    while (names_.size() < 3000) names_.push_back(fresh_name());
  }

  std::string word() {
    // The order of kCommonWords counts: skewed favours low positions, so words placed early in the
    // array turn up far more often than later ones.
    if (random_.chance(0.45)) {
      return kCommonWords[random_.skewed(static_cast<int>(std::size(kCommonWords)))];
    }
    return words_[static_cast<size_t>(random_.skewed(static_cast<int>(words_.size())))];
  }

  static std::string capitalised(std::string word) {
    // Lower and upper case ASCII letters lie 32 apart. Any other first character, or an empty
    // word, is returned as it is.
    if (!word.empty() && word[0] >= 'a' && word[0] <= 'z') word[0] = static_cast<char>(word[0] - 32);
    return word;
  }

  std::string sentence(int min_words, int max_words) {
    int count = random_.between(min_words, max_words);
    std::string text = capitalised(word());
    for (int i = 1; i < count; ++i) {
      text += random_.chance(0.08) ? ", " : " ";
      text += word();
    }
    // Of the ten values, 0 to 6 end in a full stop, 7 and 8 in a question mark and 9 in an
    // exclamation mark, so the shares are 70, 20 and 10 per cent.
    int end = random_.below(10);
    text += end < 7 ? "." : end < 9 ? "?" : "!";
    return text;
  }

  std::string sentences(int min_count, int max_count, int min_words, int max_words) {
    int count = random_.between(min_count, max_count);
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ' ';
      text += sentence(min_words, max_words);
    }
    return text;
  }

  std::string name() {
    // Four names in ten come from the pool and so repeat across entries; the rest are made on the
    // spot. The 3000 must equal the pool size set in the constructor, or the index could run past
    // its end.
    if (random_.chance(0.4)) return names_[static_cast<size_t>(random_.below(3000))];
    return fresh_name();
  }

  std::string reply() { return kReplies[random_.below(static_cast<int>(std::size(kReplies)))]; }

  std::string description() {
    std::string text = name() + "\n\n" + sentences(2, 5, 5, 15);
    if (random_.chance(0.4)) text += "\n\n" + sentences(1, 2, 5, 15);
    text += "\n\nSTATISTICS:\n\n";
    text += "Damage: 1D" + std::to_string(random_.between(2, 12)) + " +" +
            std::to_string(random_.between(0, 5)) + "\n";
    text += "THAC0: +" + std::to_string(random_.between(0, 5)) + "\n";
    text += "Weight: " + std::to_string(random_.between(0, 20)) + "\n";
    return text;
  }

  std::string journal() {
    return "Chapter " + std::to_string(random_.between(1, 8)) + "\n\n" + sentences(3, 6, 5, 14);
  }

  std::string sound() {
    std::string prefix = kSpeakers[random_.below(static_cast<int>(std::size(kSpeakers)))];
    std::string number = std::to_string(random_.between(1, 99));
    // The digits have priority within eight characters and the speaker part is cut if needed.
    // PRIEST with 99 fills the eight exactly; a longer speaker would lose its last letters, not
    // the number.
    return prefix.substr(0, 8 - number.size()) + number;
  }

 private:
  // One to three words, the first one capitalised and each later one with even odds, then a bonus
  // such as +3 for one name in five. It calls word(), so it works only once the word list is
  // filled.
  std::string fresh_name() {
    std::string name = capitalised(word());
    int more = random_.below(3);
    for (int i = 0; i < more; ++i) name += " " + (random_.chance(0.5) ? capitalised(word()) : word());
    if (random_.chance(0.2)) name += " +" + std::to_string(random_.between(1, 5));
    return name;
  }

  Random& random_;
  std::vector<std::string> words_;
  std::vector<std::string> names_;
};

// Both string tables; the female one differs in the gendered lines. One
// entry holds the rare word.
void write_tables(Random& random, const GameCounts& counts, const fs::path& game) {
  TextMaker texts(random);
  std::vector<TlkEntry> male;
  std::vector<TlkEntry> female;
  male.reserve(static_cast<size_t>(counts.tlk_entries));
  female.reserve(static_cast<size_t>(counts.tlk_entries));
  // The entry sits about three quarters into the table: with 300,000 entries it is 225,000 + 17 =
  // 225,017. A small table may not reach that far; with 40 entries 30 + 17 = 47 is out of range,
  // so the last one, 39, is taken.
  const int rare_entry = counts.tlk_entries * 3 / 4 + 17 < counts.tlk_entries
                             ? counts.tlk_entries * 3 / 4 + 17
                             : counts.tlk_entries - 1;
  for (int i = 0; i < counts.tlk_entries; ++i) {
    TlkEntry entry;
    std::string female_text;
    // Drawn for every entry, even those whose text is fixed below. The bounds are cumulative: 3
    // per cent stay empty, 7 are names, 3 replies, 69 dialogue, 11 item descriptions and 7 journal
    // pages.
    int kind = random.below(100);
    if (i == 0) {
      entry.text = "<NO TEXT>";
    } else if (kind < 3) {
      entry.flags = 0;
    } else if (kind < 10) {
      entry.text = texts.name();
    } else if (kind < 13) {
      entry.text = texts.reply();
    } else if (kind < 82) {
      entry.text = texts.sentences(1, 3, 3, 11);
      if (random.chance(0.18)) {
        entry.sound = texts.sound();
        entry.flags = 3;
      }
      // Only dialogue gets a separate female text, one entry in ten of its kind, which is about 7
      // per cent of the table. An empty string means that both tables share the text.
      if (random.chance(0.1)) female_text = texts.sentences(1, 3, 3, 11);
    } else if (kind < 93) {
      entry.text = texts.description();
    } else {
      entry.text = texts.journal();
    }
    if (i == rare_entry) {
      entry.text = "The " + std::string(kRareTlkWord) + " stirs beneath the old " + texts.word() +
                   ". " + texts.sentence(4, 10);
    }
    // Copied once text, sound and flags are settled, so the two tables agree in length, order,
    // sounds and flags and can differ only in the text.
    TlkEntry variant = entry;
    if (!female_text.empty()) variant.text = female_text;
    male.push_back(std::move(entry));
    female.push_back(std::move(variant));
  }
  write_file(game / "dialog.tlk", tlk_bytes(male));
  write_file(game / "dialogf.tlk", tlk_bytes(female));
}

// --- Resources -----------------------------------------------------------------

// Bytes that compress about as well as game data do: runs of random bytes
// mixed with copies of earlier runs.
std::string filler(Random& random, size_t size) {
  std::string bytes;
  // The final size is known, so reserving it avoids moving the bytes while they are appended one
  // at a time.
  bytes.reserve(size);
  while (bytes.size() < size) {
    size_t run = static_cast<size_t>(random.between(4, 48));
    // Copies begin only after 64 bytes exist; until then each run is random, so there is something
    // worth copying from.
    if (bytes.size() > 64 && random.chance(0.6)) {
      // The distance reaches at most 4096 bytes back. It may be shorter than the run: with a
      // distance of 2 and a run of 6, the last two bytes are repeated three times, which works
      // because each appended byte can be read again at once.
      size_t back = static_cast<size_t>(random.between(1, static_cast<int>(std::min<size_t>(bytes.size(), 4096))));
      size_t from = bytes.size() - back;
      for (size_t k = 0; k < run && bytes.size() < size; ++k) bytes += bytes[from + k];
    } else {
      // Each draw supplies up to eight bytes, so a random run is rounded up to a multiple of
      // eight: a run of 10 adds 16 bytes unless the requested size is reached first.
      for (size_t k = 0; k < run && bytes.size() < size; k += 8) {
        uint64_t value = random.next();
        // Shifting takes the low byte first whatever the byte order of the machine, so the bytes
        // do not depend on it.
        for (int b = 0; b < 8 && bytes.size() < size; ++b) bytes += static_cast<char>(value >> (8 * b));
      }
    }
  }
  return bytes;
}

// Text resources (BCS, 2DA, IDS) as lines of numbers and words.
std::string text_filler(Random& random, TextMaker& texts, size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    bytes += std::to_string(random.between(0, 4000)) + " " + texts.word() + " " +
             std::to_string(random.between(-5, 300)) + "\r\n";
  }
  // The last line usually overshoots, and the cut brings the text to the exact size. It may
  // therefore end in the middle of a line.
  bytes.resize(size);
  return bytes;
}

// Overwrites the start of the body with the signature, so a body at least as long keeps its
// length. A shorter one grows: 3 bytes under an 8 byte signature become 8.
std::string signed_blob(const char* signature, std::string body) {
  body.replace(0, std::min(body.size(), std::string(signature).size()), signature);
  return body;
}

// One resource of the KEY, decided before any bytes exist. The complete plan is needed first
// because the override copies and the marked items are chosen across all archives. Entries stay in
// archive order, which the writing loop relies on.
struct Planned {
  std::string name;
  std::string extension;
  int biff = -1;
  bool rare_in_biff = false;      // the archive copy holds the rare word
  bool overridden = false;
  bool rare_in_override = false;  // the override copy holds the rare word
};

std::string resource_name(Random& random, std::map<std::string, int>& counters,
                          const std::vector<std::string>& prefixes) {
  const std::string& prefix = prefixes[static_cast<size_t>(random.below(static_cast<int>(prefixes.size())))];
  // Counting is per prefix, not per type. AR serves several types, and they all draw from one
  // counter, so a number used for an ARE is not given to a WED.
  int number = counters[prefix]++;
  std::string digits = std::to_string(number);
  if (digits.size() < 2) digits = "0" + digits;
  // Long prefixes give way to the digits; no prefix is the cut of another,
  // so the names stay unique.
  if (digits.size() > 6) throw std::logic_error("resource names exhausted");
  // A name has at most eight characters. SHOUT with number 7 becomes SHOUT07, while SHOUT with
  // 1234 must drop a letter and becomes SHOU1234.
  return prefix.substr(0, 8 - digits.size()) + digits;
}

// Callers look a type up with at(), which throws if it is missing, so every type that an archive
// mixture can yield needs an entry here. The map is built on the first call and shared from then
// on.
const std::map<std::string, std::vector<std::string>>& prefixes_by_type() {
  static const std::map<std::string, std::vector<std::string>> prefixes{
      {"ITM", {"SW1H", "AX1H", "BLUN", "CHAN", "PLAT", "RING", "AMUL", "POTN", "SCRL", "MISC",
               "BOOT", "BRAC", "HELM", "CLCK", "STAF", "DAGG", "BOW", "AROW"}},
      {"SPL", {"SPWI", "SPPR", "SPIN", "SPCL", "SPDR"}},
      {"CRE", {"GNOLL", "OGRE", "ORC", "KOBO", "TROLL", "DEMON", "HUMAN", "ELF"}},
      {"DLG", {"DGUARD", "DMERCH", "DPEAS", "DCITY", "DNOBL"}},
      {"BCS", {"AR", "BD", "SC", "SHOUT", "WTASI"}},
      {"BAM", {"CGAMB", "IHELM", "ISWOR", "SPANI", "MSPEL"}},
      {"WAV", {"AMB", "SND", "EFF", "MUS", "CAS"}},
      {"ARE", {"AR"}},
      {"WED", {"AR"}},
      {"TIS", {"AR"}},
      {"MOS", {"AR"}},
      {"2DA", {"TB", "KIT", "XPLV", "CLAB"}},
      {"IDS", {"IDS"}},
      {"STO", {"STO"}},
      {"EFF", {"EF"}},
      {"PRO", {"PR"}},
      {"VVC", {"VV"}},
  };
  return prefixes;
}

// Weighted type mixtures of the archive themes.
using Mixture = std::vector<std::pair<std::string, int>>;
// This is what "*" in a theme stands for. It must not contain "*" itself, or pick could call
// itself without end.
const Mixture kGeneral{{"ITM", 10}, {"SPL", 6}, {"CRE", 8}, {"DLG", 8},  {"BCS", 10},
                       {"BAM", 25}, {"WAV", 20}, {"2DA", 5}, {"IDS", 1}, {"STO", 3},
                       {"EFF", 2},  {"PRO", 1},  {"VVC", 1}};
// Archive b uses theme b % 5, and kThemeNames in write_game follows the same order, so a theme
// added or moved here has to be matched there and in both remainders.
const Mixture kThemes[] = {
    {{"ITM", 85}, {"*", 15}},
    {{"SPL", 70}, {"EFF", 15}, {"PRO", 5}, {"VVC", 5}, {"*", 5}},
    {{"CRE", 40}, {"DLG", 30}, {"BCS", 25}, {"*", 5}},
    {{"ARE", 8}, {"WED", 8}, {"TIS", 8}, {"BCS", 20}, {"MOS", 6}, {"BAM", 30}, {"*", 20}},
    {{"*", 100}},
};
const Mixture kOverride{{"ITM", 20}, {"SPL", 10}, {"CRE", 12}, {"DLG", 8}, {"BCS", 15},
                        {"2DA", 5},  {"EFF", 8},  {"BAM", 10}, {"WAV", 5}, {"STO", 3},
                        {"PRO", 2},  {"VVC", 2}};
const Mixture kMakeBiff{{"ITM", 30}, {"SPL", 15}, {"CRE", 15}, {"BCS", 15},
                        {"2DA", 5},  {"BAM", 15}, {"TIS", 5}};

std::string pick(Random& random, const Mixture& mixture) {
  int total = 0;
  for (const auto& [type, weight] : mixture) total += weight;
  // Each weight takes a slice of the range. In the first theme a roll of 90 is past the 85 of ITM,
  // leaves 5, and falls in the 15 of "*", so a second draw from the general mixture decides the
  // type.
  int roll = random.below(total);
  for (const auto& [type, weight] : mixture) {
    if (roll < weight) return type == "*" ? pick(random, kGeneral) : type;
    roll -= weight;
  }
  return mixture.back().first;
}

// The bytes of one resource of the given type.
std::string resource_bytes(Random& random, TextMaker& texts, const std::string& type,
                           int tlk_entries, bool rare) {
  auto strref = [&] { return random.below(tlk_entries); };
  auto effects = [&](int count) {
    std::vector<Effect> list;
    for (int k = 0; k < count; ++k) {
      Effect effect;
      effect.opcode = static_cast<uint16_t>(random.below(300));
      effect.parameter1 = random.between(-10, 100);
      effect.parameter2 = random.below(20);
      if (random.chance(0.3)) effect.resource = "SPWI" + std::to_string(random.between(100, 999));
      list.push_back(effect);
    }
    // The marked effect goes into any slot, including before the first and after the last: a list
    // of two has three slots. An item drawn with no effects still gets this one, so a marked ITM
    // always holds the word.
    if (rare) {
      Effect marked;
      marked.opcode = 146;  // cast spell
      marked.resource = kRareItmWord;
      list.insert(list.begin() + static_cast<long>(random.below(static_cast<int>(list.size()) + 1)), marked);
    }
    return list;
  };
  auto sized = [&](int low, int high) { return static_cast<size_t>(random.between(low, high)); };
  // Only the types built from effects can carry the rare word; for the others the flag has no
  // influence. Callers set it for ITM alone.
  if (type == "ITM") return itm_bytes(strref(), effects(random.between(0, 6)), random.between(0, 3));
  if (type == "SPL") return spl_bytes(strref(), effects(random.between(1, 5)), random.between(1, 4));
  if (type == "EFF") return eff_bytes(effects(1).front());
  if (type == "CRE") return signed_blob("CRE V1.0", filler(random, sized(1200, 4000)));
  if (type == "DLG") return signed_blob("DLG V1.0", filler(random, sized(400, 10000)));
  if (type == "BCS") return "SC\n" + text_filler(random, texts, sized(200, 6000)) + "SC\n";
  if (type == "BAM") return signed_blob("BAM V1  ", filler(random, sized(500, 10000)));
  if (type == "WAV") return signed_blob("WAVCV1.0", filler(random, sized(2000, 20000)));
  if (type == "ARE") return signed_blob("AREAV1.0", filler(random, sized(1000, 8000)));
  if (type == "WED") return signed_blob("WED V1.3", filler(random, sized(2000, 16000)));
  if (type == "MOS") return signed_blob("MOS V1  ", filler(random, sized(2000, 20000)));
  if (type == "2DA") return "2DA V1.0\n0\n" + text_filler(random, texts, sized(200, 5000));
  if (type == "IDS") return "IDS V1.0\n" + text_filler(random, texts, sized(200, 3000));
  if (type == "STO") return signed_blob("STORV1.0", filler(random, sized(300, 2000)));
  if (type == "PRO") return signed_blob("PRO V1.0", filler(random, sized(256, 512)));
  if (type == "VVC") return signed_blob("VVC V1.0", filler(random, 492));
  // TIS ends here as well. Tilesets are plain tile data whose tile count the archive needs, so
  // callers make them with filler and must not pass that type.
  throw std::logic_error("no generator for " + type);
}

constexpr uint32_t kTileSize = 5120;
// Tilesets are numbered from 1, so 63 is both the largest count and the largest index that fits.
constexpr int kMaxTilesets = 63;  // per archive: the KEY's tileset index has 6 bits

struct Summary {
  int itm_in_key = 0;
  long long biff_bytes = 0;
  long long override_bytes = 0;
};

void write_game(Random& random, const GameCounts& counts, const fs::path& root, Summary& summary) {
  const fs::path game = root / "game";
  write_tables(random, counts, game);
  // Built after the tables have used the generator, so its invented words differ from those in the
  // string tables.
  TextMaker texts(random);

  // Plan the KEY: which resources, in which archive.
  std::vector<int> per_biff(static_cast<size_t>(counts.biffs));
  {
    std::vector<double> weights;
    double total = 0;
    for (int b = 0; b < counts.biffs; ++b) {
      // Weights lie between 0.5 and 1.5, so the largest archive gets at most about three times the
      // resources of the smallest, apart from rounding.
      weights.push_back(0.5 + random.unit());
      total += weights.back();
    }
    int assigned = 0;
    for (int b = 0; b < counts.biffs; ++b) {
      // Shares are rounded down and the last archive takes what is left, so the sum is exactly
      // counts.resources. Ten resources over three equal weights give 3, 3 and 4.
      per_biff[static_cast<size_t>(b)] =
          b + 1 == counts.biffs ? counts.resources - assigned
                                : static_cast<int>(counts.resources * weights[static_cast<size_t>(b)] / total);
      assigned += per_biff[static_cast<size_t>(b)];
    }
  }
  // Shared by the archives, the new override files and the folder to pack, so numbering under a
  // prefix continues and never starts again.
  std::map<std::string, int> counters;
  std::vector<Planned> planned;
  for (int b = 0; b < counts.biffs; ++b) {
    int tilesets = 0;
    for (int k = 0; k < per_biff[static_cast<size_t>(b)]; ++k) {
      std::string type = pick(random, kThemes[b % 5]);
      // The counter rises only for TIS because the second test is skipped for other types. From
      // the 64th tileset of an archive on, a script is planned instead, which keeps the number of
      // resources unchanged.
      if (type == "TIS" && ++tilesets > kMaxTilesets) type = "BCS";
      Planned resource;
      resource.extension = type;
      resource.name = resource_name(random, counters, prefixes_by_type().at(type));
      resource.biff = b;
      planned.push_back(resource);
    }
  }

  // Override copies of KEY resources, and new ones.
  std::vector<size_t> overridable;
  for (size_t i = 0; i < planned.size(); ++i) {
    const std::string& t = planned[i].extension;
    if (t == "ITM" || t == "SPL" || t == "CRE" || t == "DLG" || t == "BCS" || t == "2DA" ||
        t == "EFF" || t == "STO" || t == "PRO") {
      overridable.push_back(i);
    }
  }
  for (size_t i = overridable.size(); i > 1; --i) {  // Fisher-Yates
    std::swap(overridable[i - 1], overridable[static_cast<size_t>(random.below(static_cast<int>(i)))]);
  }
  // Three tenths of the override folder are copies, 12,000 of 40,000 files, or fewer if the KEY
  // has too few suitable resources. The shuffle makes the first entries of the list a random
  // selection.
  const int override_copies = std::min<int>(counts.override_files * 3 / 10, static_cast<int>(overridable.size()));
  for (int k = 0; k < override_copies; ++k) planned[overridable[static_cast<size_t>(k)]].overridden = true;

  // The rare word: three not overridden ITMs in plain and three in
  // compressed archives, two override copies holding it, and two archive
  // copies holding it whose override copy does not (those must not match).
  {
    // Positions in planned rather than copies, so that the flags set below reach the plan itself.
    std::vector<size_t> plain, compressed, overridden;
    for (size_t i = 0; i < planned.size(); ++i) {
      if (planned[i].extension != "ITM") continue;
      if (planned[i].overridden) {
        overridden.push_back(i);
      } else {
        (planned[i].biff % 3 == 1 ? compressed : plain).push_back(i);
      }
    }
    // These minimums make the positions below distinct. The tables are already on disk at this
    // point, but the marker is not, so a directory left by this failure is rebuilt on the next
    // run.
    if (plain.size() < 3 || compressed.size() < 3 || overridden.size() < 4) {
      throw std::runtime_error("scale too small for the planted ITMs");
    }
    // Takes the middle of each third, so the marked items are spread over the archives: of 30
    // candidates numbers 5, 15 and 25, of 3 candidates 0, 1 and 2. The marker reports
    // kRareItmMatches and not a count made here, so the two must change together.
    for (int k = 0; k < 3; ++k) {
      planned[plain[plain.size() * static_cast<size_t>(2 * k + 1) / 6]].rare_in_biff = true;
      planned[compressed[compressed.size() * static_cast<size_t>(2 * k + 1) / 6]].rare_in_biff = true;
    }
    // The same spread over quarters: four candidates give 0, 1, 2 and 3. The first two are marked
    // in the override copy only and the last two in the archive copy only.
    for (int k = 0; k < 4; ++k) {
      Planned& item = planned[overridden[overridden.size() * static_cast<size_t>(2 * k + 1) / 8]];
      (k < 2 ? item.rare_in_override : item.rare_in_biff) = true;
    }
  }

  // The archives.
  std::vector<KeyBiff> key_biffs;
  std::vector<KeyResource> key_resources;
  // One cursor runs through the whole plan across all archives. It finds each archive's resources
  // without a search because the plan is sorted by archive.
  size_t next = 0;
  for (int b = 0; b < counts.biffs; ++b) {
    static const char* const kThemeNames[] = {"Items", "Spells", "Creature", "Areas", "Mod"};
    char number[16];
    std::snprintf(number, sizeof number, "%03d", b);
    // Archive 7, for example, has theme 2 and is Creature007.bif on disk. Being odd, it is
    // data\creature007.bif in the KEY, and as 7 % 3 is 1 it is also compressed.
    std::string disk_name = std::string(kThemeNames[b % 5]) + number + ".bif";
    std::string lower = disk_name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Half the archives are stored in the KEY in another case than on disk.
    std::string key_name = "data\\" + (b % 2 == 0 ? disk_name : lower);
    std::vector<BiffFile> files;
    std::vector<BiffTileset> tilesets;
    for (; next < planned.size() && planned[next].biff == b; ++next) {
      Planned& resource = planned[next];
      KeyResource entry;
      entry.name = resource.name;
      entry.type = type_code(resource.extension);
      entry.biff_index = static_cast<uint32_t>(b);
      if (resource.extension == "TIS") {
        uint32_t tiles = static_cast<uint32_t>(random.between(4, 16));
        tilesets.push_back({filler(random, tiles * kTileSize), tiles, kTileSize, 0});
        // Taken after the append, so the first tileset has index 1.
        entry.tileset_index = static_cast<uint32_t>(tilesets.size());
      } else {
        // The size is read before the append and is therefore the position the file will have. The
        // KEY entry below subtracts one after the append and arrives at the same number, which is
        // how the two stay linked.
        files.push_back({entry.type,
                         resource_bytes(random, texts, resource.extension, counts.tlk_entries,
                                        resource.rare_in_biff),
                         static_cast<uint32_t>(files.size())});
        entry.file_index = static_cast<uint32_t>(files.size() - 1);
      }
      if (resource.extension == "ITM") ++summary.itm_in_key;
      key_resources.push_back(entry);
    }
    std::string image = biff_bytes(files, tilesets);
    // The split into plain and compressed items above uses the same remainder. Changing one
    // without the other would plant the rare word in the wrong kind of archive.
    if (b % 3 == 1) image = bifc_bytes(image, 8192);
    write_file(game / "data" / disk_name, image);
    summary.biff_bytes += static_cast<long long>(image.size());
    // The size is that of the image as written, after any compression, so the KEY agrees with the
    // file on disk.
    key_biffs.push_back({key_name, static_cast<uint32_t>(image.size()), 1});
  }
  write_file(game / "chitin.key", key_bytes(key_biffs, key_resources));

  // The override folder: copies of KEY resources first planned, then new
  // ones (with mod prefixes) up to the count; names in either case.
  auto override_file = [&](const std::string& name, const std::string& extension,
                           const std::string& bytes) {
    // The letter case is drawn here, after the caller has produced the bytes. Names differ by more
    // than case, so lowering one does not make it overwrite another on a file system that ignores
    // case.
    std::string file = name + "." + extension;
    if (random.chance(0.5)) {
      for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    write_file(game / "override" / file, bytes);
    summary.override_bytes += static_cast<long long>(bytes.size());
  };
  int written = 0;
  // Goes through the plan in archive order, not in the shuffled order. Each copy gets fresh bytes,
  // so it differs from the archive version in content and shares only name and type.
  for (const Planned& resource : planned) {
    if (!resource.overridden) continue;
    override_file(resource.name, resource.extension,
                  resource_bytes(random, texts, resource.extension, counts.tlk_entries,
                                 resource.rare_in_override));
    ++written;
  }
  static const std::vector<std::string> kModPrefixes{"C#", "X#", "B!", "IR", "SC#", "RR#", "K#"};
  bool planted_unlisted = false;
  // Continues from the number of copies written, so the folder ends up with counts.override_files
  // files in all.
  for (; written < counts.override_files; ++written) {
    std::string type = pick(random, kOverride);
    std::string name = resource_name(random, counters, kModPrefixes);
    // An ITM that is not in the KEY is never searched, rare word or not.
    bool rare = type == "ITM" && !planted_unlisted;
    planted_unlisted = planted_unlisted || rare;
    override_file(name, type, resource_bytes(random, texts, type, counts.tlk_entries, rare));
  }
  // Has an effect only when no override file was written, so that the folder exists even then.
  fs::create_directories(game / "override");

  write_file(game / "baldur.ini",
             "[Alias]\r\nHD0:=C:\\Games\\BGII\\\r\nCD1:=C:\\Games\\BGII\\data\\;C:\\Games\\"
             "BGII\\CD1\\;\r\nCD2:=C:\\Games\\BGII\\CD2\\;\r\nCD3:=C:\\Games\\BGII\\CD3\\;\r\n"
             "CD4:=C:\\Games\\BGII\\CD4\\;\r\nCD5:=C:\\Games\\BGII\\CD5\\;\r\n[Program Options]\r\n"
             "Font Name=\r\n");

  // The folder --make-biff packs: new resources, a few tilesets.
  const fs::path folder = root / "makebiff" / kMakeBiffFolder;
  fs::create_directories(folder);
  static const std::vector<std::string> kPackPrefixes{"BB", "BBX", "BBQ"};
  int tilesets = 0;
  for (int k = 0; k < counts.make_biff_files; ++k) {
    std::string type = pick(random, kMakeBiff);
    // At most 50 tilesets are packed; a later one becomes an ITM, so the number of files stays the
    // same.
    if (type == "TIS" && ++tilesets > 50) type = "ITM";
    std::string name = resource_name(random, counters, kPackPrefixes);
    // Tilesets are whole tiles with nothing in front: 2 to 6 of them, or 10,240 to 30,720 bytes.
    std::string bytes = type == "TIS"
                            ? filler(random, static_cast<size_t>(random.between(2, 6)) * kTileSize)
                            : resource_bytes(random, texts, type, counts.tlk_entries, false);
    std::string file = name + "." + type;
    // Every second file gets a lower case name, without drawing from the generator.
    if (k % 2 == 0) {
      for (char& c : file) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    write_file(folder / file, bytes);
  }
}

}  // namespace

// Exit code 0 means the game is ready, newly written or reused, 1 that the run failed with a
// message, and 2 that the arguments were wrong in number.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: orvex-bench-game DIRECTORY SCALE\n");
    return 2;
  }
  try {
    const fs::path root = argv[1];
    const double scale = std::stod(argv[2]);
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too. Text that is not a number already throws in stod, and both cases end in the handler
    // below.
    if (!(scale > 0 && scale <= 4)) throw std::invalid_argument("scale out of range (0, 4]");
    const std::string marker = game_marker(scale);
    {
      // Only the first line decides about reuse; the counts after it are information for readers.
      // The block closes the file before the directory is removed, which Windows would refuse
      // while it is open.
      std::ifstream in(root / kMarkerFile);
      std::string first;
      if (in && std::getline(in, first) && first == marker) {
        std::printf("[%s] present, reused\n", root.string().c_str());
        return 0;
      }
    }
    // Removes everything under DIRECTORY, not just the game, so it should be a folder kept for
    // this purpose. Leftovers of an interrupted or differently scaled run cannot mix with the new
    // files.
    fs::remove_all(root);
    const GameCounts counts = game_counts(scale);
    // The scale enters the seed in thousandths: 1.0 adds 1000 and 0.25 adds 250, so different
    // scales normally draw different content.
    Random random(0x6f72766578ull + static_cast<uint64_t>(scale * 1000));
    Summary summary;
    write_game(random, counts, root, summary);
    std::ostringstream text;
    text << marker << "\n"
         << "tlk_entries " << counts.tlk_entries << "\n"
         << "resources " << counts.resources << "\n"
         << "biffs " << counts.biffs << "\n"
         << "itm_in_key " << summary.itm_in_key << "\n"
         << "override_files " << counts.override_files << "\n"
         << "make_biff_files " << counts.make_biff_files << "\n"
         << "appended_strings " << counts.appended_strings << "\n"
         << "rare_tlk_matches 1\n"
         << "rare_itm_matches " << kRareItmMatches << "\n"
         << "biff_bytes " << summary.biff_bytes << "\n"
         << "override_bytes " << summary.override_bytes << "\n";
    // Nothing may be written to the directory after this, because the marker tells the next run
    // that the game is complete.
    write_file(root / kMarkerFile, text.str());
    std::printf("[%s] generated: %s", root.string().c_str(), text.str().c_str());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "orvex-bench-game: %s\n", failure.what());
    return 1;
  }
  return 0;
}
