/*
 * Turns a list of candidate directories into a LoadedGame and answers resource lookups against it.
 * load_game reads the key, the string tables and the CD paths in a fixed order, because later
 * steps use what earlier ones stored. Lookups then go through find_resource, which tries files on
 * disk, asks the key for an archive location, and has get_biff open that archive or take it from
 * the game's cache. load_resource, resource_exists and biff_search build on the same order of
 * places. Settings such as the candidates and the allowed-missing list come from the run's
 * LoadState; the effect readers at the end work on bytes already loaded.
 */
#include "resources/load.h"

#include <algorithm>

#include "core/progress.h"
#include "core/stats.h"
#include "core/util_bytes.h"
#include "core/util_files.h"
#include "core/util_log.h"
#include "core/util_parsing.h"
#include "core/util_regex.h"
#include "core/util_strings.h"
#include "resources/load_state.h"
#include "resources/xor.h"

namespace orvex {

namespace {

// Everything before the last backslash, slash or colon; "." stays ".".
std::string directory_part(const std::string& path) {
  // The colon counts as a separator so that a drive-relative "C:game.exe" gives "C". A path with
  // both kinds of slash is cut at whichever comes last: "C:\Games/bg.exe" gives "C:\Games".
  size_t cut = path.find_last_of("\\/:");
  if (cut == std::string::npos) return path;
  return path.substr(0, cut);
}

// A table is read from its open file (the largest files of a game, read
// whole they would double its peak memory); files that load_file would
// refuse or warn about go through it, so they are reported as every file is.
// With `like`, see read_string_table.
StringTable read_table_file(Run& run, const std::string& path, const StringTable* like = nullptr) {
  auto info = run.fs.stat(path);
  // These are the cases left to load_file: no such file, an empty one, or one above kMaxFileSize.
  // The table is then parsed from whole contents and `like` plays no part.
  if (!info || info->size <= 0 || info->size > kMaxFileSize) {
    return read_string_table(run, path, load_file(run, path));
  }
  // Only the opening is timed as "loading files"; the parsing below runs outside this phase. A
  // failed open is reported with its path and rethrown, so the caller never goes on with a null
  // file.
  std::unique_ptr<platform::InputFile> file = time_phase(run, "loading files", [&] {
    try {
      auto opened = run.fs.open_input(path);
      log_only(run, "[%s] loaded, %lld bytes\n", path.c_str(), static_cast<long long>(info->size));
      return opened;
    } catch (const Failure&) {
      log_and_print(run, "ERROR: error loading [%s]\n", path.c_str());
      throw;
    }
  });
  return read_string_table(run, path, *file, info->size, like);
}

// Pieces of a ";"-separated list: a ";" at the very start or end gives no
// empty piece, two in a row give one.
std::vector<std::string> split_semicolons(const std::string& text) {
  // Traced on "a;;b;": "a" ends at 1, the next piece starts and ends at 2 and is empty, "b" ends
  // at 4, and start becomes 5, the size, so the last ";" adds nothing.
  std::vector<std::string> pieces;
  size_t start = 0;
  if (!text.empty() && text.front() == ';') start = 1;
  while (start < text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Folders named by the CD lines of the game's INI files, newest first.
std::vector<std::string> find_cd_paths(Run& run, const std::string& game_directory) {
  std::vector<std::string> entries;
  try {
    entries = run.fs.list_directory(game_directory);
  } catch (const Failure&) {
    // An unreadable directory gives no INI files to scan, so CD1 to CD6 below the game directory
    // stand in, in rising order. This happens only when the listing itself fails; a readable
    // directory without CD lines gives an empty list.
    std::vector<std::string> defaults;
    for (int i = 1; i <= 6; ++i) defaults.push_back(game_directory + "/CD" + std::to_string(i));
    return defaults;
  }
  std::vector<std::string> cd_paths;
  try {
    // The doubled backslashes make \( and \) the group that captures the value after "=". The
    // class inside stops at CR or LF, so a Windows line ending never becomes part of a path.
    Regex cd_line("CD[0-9]+.*=\\([^\r\n]*\\)", Regex::kCaseSensitive);
    for (const auto& entry : entries) {
      if (upper(split_extension(entry).second) != "INI") continue;
      std::string contents = load_file(run, game_directory + "/" + entry);
      Regex::Match match;
      size_t from = 0;
      while (cd_line.search_from(contents, from, match)) {
        for (const auto& piece : split_semicolons(match.group(1))) {
          log_only(run, "Possible CD Path: [%s]\n", piece.c_str());
          // Inserting at the front is what puts the newest first: "CD1=a;b" followed by "CD2=c"
          // gives c, b, a. get_biff takes the first folder that has the archive, so later lines
          // win.
          cd_paths.insert(cd_paths.begin(), piece);
        }
        // The next search starts one byte after the start of this match, so every round moves
        // forward and the loop ends.
        from = match.start + 1;
      }
    }
  } catch (const Failure&) {
    // A failure ends the scan; the paths found so far are kept.
  }
  return cd_paths;
}

// Pads the shorter of the two tables with the longer one's entries.
void pad_tables(Run& run, LoadedGame& game) {
  // Both tables must end up with the same size, so that a strref valid in one is valid in the
  // other. Without a female table there is nothing to match.
  if (!game.female || game.female->size() == game.male.size()) return;
  bool female_shorter = game.female->size() < game.male.size();
  // Either table may be the short one, so references pick the roles once. The path in the message
  // and the modified flag set at the end belong to that same shorter table.
  StringTable& shorter = female_shorter ? *game.female : game.male;
  const StringTable& longer = female_shorter ? game.male : *game.female;
  // Counted before the insert, after which the sizes are equal. With 100 male and 98 female
  // entries, added is 2 and the male entries 98 and 99 are copied to the same indexes of the
  // female table.
  size_t added = longer.size() - shorter.size();
  shorter.insert(shorter.end(), longer.begin() + static_cast<long>(shorter.size()), longer.end());
  const std::string& path = female_shorter ? game.female_path : game.male_path;
  log_and_print(run, "*** %s has %zu too few entries, padding.\n", path.c_str(), added);
  (female_shorter ? game.female_modified : game.male_modified) = true;
}

// A name that is a path of its own: rooted, with a drive, or relative to
// "." or "..".
bool is_explicit_path(const std::string& name) {
  // Both slashes count on every platform. "./sub/foo", "..\foo" and "C:foo" are explicit, while
  // "sub/foo" is not and goes through the normal lookup.
  auto slash = [](char c) { return c == '/' || c == '\\'; };
  if (name.empty()) return false;
  if (slash(name[0])) return true;
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return true;
  }
  if (name.size() >= 2 && name[0] == '.' && slash(name[1])) return true;
  return name.size() >= 3 && name[0] == '.' && name[1] == '.' && slash(name[2]);
}

// A resource read from a file as it is stored there.
Resource from_file(Run& run, const std::string& path) {
  // The size is taken from the bytes as read. decoded() may later replace the contents but leaves
  // stored_size alone, so it keeps describing the file on disk.
  Resource resource{load_file(run, path), path, 0};
  resource.stored_size = resource.contents.size();
  return resource;
}

// Decodes encoded IDS and 2DA text and passes everything else through unchanged. The extension is
// compared as given, so it must be upper-case; the is_encoded test lets plain tables keep their
// bytes.
Resource decoded(Resource resource, const std::string& extension) {
  if ((extension == "IDS" || extension == "2DA") && is_encoded(resource.contents)) {
    resource.contents = decode_text(resource.contents);
  }
  return resource;
}

}  // namespace

// The order is the order of preference, since load_game stops at the first directory with a key.
// Each registry answer names a file, of which only the directory is kept.
std::vector<std::string> default_game_dirs(Run& run) {
  std::vector<std::string> dirs{"."};
  for (const auto& answer : run.arch.registry_answers) dirs.push_back(directory_part(answer));
  return dirs;
}

// Loads the first candidate that has a key, and throws Failure when no key or no dialog.tlk is
// found. The result is only returned: making it the current game is left to the caller.
LoadedGame load_game(Run& run) {
  LoadedGame game;
  bool found = false;
  for (const auto& candidate : load_state(run).game_directory_candidates) {
    std::string key_path = candidate + "/chitin.key";
    if (!file_exists(run, key_path)) continue;
    // The choice falls on the first key that exists, not the first that reads well: a failure
    // while reading it leaves load_game and no further candidate is tried.
    game.key = read_key(run, key_path, load_file(run, key_path));
    game.game_directory = candidate;
    found = true;
    break;
  }
  if (!found) {
    log_and_print(run, "\nERROR: Unable to find CHITIN.KEY in:\n");
    for (const auto& candidate : load_state(run).game_directory_candidates) {
      log_and_print(run, "\t%s\n", candidate.c_str());
    }
    throw Failure("Unable to find CHITIN.KEY: run me in your main BGII directory");
  }

  // A table path from the settings replaces the default completely; the game directory is not
  // tried as a second choice.
  game.male_path = load_state(run).input_dialog_tlk.value_or(game.game_directory + "/dialog.tlk");
  if (!file_exists(run, game.male_path)) {
    log_and_print(run, "\nERROR: Unable to find DIALOG.TLK in:\n\t%s\n", game.male_path.c_str());
    log_and_print(run, "\nPlease run this program in your main BGII directory.\n");
    throw Failure("Unable to find DIALOG.TLK");
  }
  game.male = read_table_file(run, game.male_path);

  game.cd_paths = find_cd_paths(run, game.game_directory);

  std::string female_path =
      load_state(run).input_dialogf_tlk.value_or(game.game_directory + "/dialogf.tlk");
  if (file_exists(run, female_path)) {
    // The male table is handed over as `like`, so it has to be loaded before this point.
    game.female = read_table_file(run, female_path, &game.male);
    game.female_path = female_path;
  } else {
    game.female_path = "(none)";
  }

  try {
    // This is the overload that asks the key alone. A SUBRACE.IDS lying only in the override
    // folder leaves has_subrace false.
    find_resource(game.key, "SUBRACE", "IDS");
    game.has_subrace = true;
  } catch (const NotFound&) {
    game.has_subrace = false;
  }

  // Directories are tried in list order, so a file in one from the settings wins over the same
  // file in override.
  game.search_directories = load_state(run).search_directories;
  game.search_directories.push_back(game.game_directory + "/override");
  // Padding comes before the index is built because it can lengthen the male table, and the index
  // has to cover the added entries too.
  pad_tables(run, game);
  game.text_index = build_text_index(game.male);
  return game;
}

// Stands in for load_game when no game directory is used. Only the directories from the settings
// are searched, with no override folder, and there is no female table and so no padding. The male
// table is read if the settings name one and is otherwise empty.
LoadedGame empty_game(Run& run) {
  LoadedGame game;
  game.key = empty_key();
  game.game_directory = " -- NO GAME -- ";
  game.search_directories = load_state(run).search_directories;
  if (load_state(run).input_dialog_tlk) {
    game.male_path = *load_state(run).input_dialog_tlk;
    game.male = read_table_file(run, game.male_path);
  } else {
    game.male = empty_string_table();
    game.male_path = " -- NO DIALOG.TLK -- ";
  }
  game.female_path = " -- NO DIALOGF.TLK -- ";
  game.text_index = build_text_index(game.male);
  return game;
}

// The reference points into the run's LoadState and lasts only as long as the game stored there is
// not replaced.
LoadedGame& current_game(Run& run) {
  if (!load_state(run).current_game) syntax_error(run, "no game loaded");
  return *load_state(run).current_game;
}

// Opens an archive on first use and returns the cached one afterwards. The cache key is the path
// from the game's key, not the place where the file was found, so the CD folders are searched once
// per archive. The reference stays valid while its entry stays in the cache.
OpenBiff& get_biff(Run& run, LoadedGame& game, const std::string& archive_path) {
  auto cached = game.archive_cache.find(archive_path);
  if (cached != game.archive_cache.end()) return *cached->second;
  std::string path;
  for (const auto& cd : game.cd_paths) {
    std::string candidate = cd + "/" + archive_path;
    log_only(run, "BIFF may be in hard-drive CD-path [%s]\n", candidate.c_str());
    if (file_exists(run, candidate)) {
      path = candidate;
      break;
    }
  }
  // The game directory is the last resort and is not checked for existence, so a missing archive
  // fails in open_biff under this path.
  if (path.empty()) path = game.game_directory + "/" + archive_path;
  auto biff = open_biff(run, path);
  // The entry is added only after a successful open; a failed one leaves no trace and the next
  // call tries again.
  return *game.archive_cache.emplace(archive_path, std::move(biff)).first->second;
}

// Reads from the archive alone: search directories are ignored and the bytes are written without
// decoding. A name the key doesn't have leaves as biff_location's exception.
std::string copy_resource_to(Run& run, LoadedGame& game, const std::string& name,
                             const std::string& extension, std::ostream& out) {
  BiffLocation location = biff_location(game.key, name, extension);
  OpenBiff& biff = get_biff(run, game, location.archive_path);
  // Tileset indexes in the key start at 1 and those of the archive at 0, hence the subtraction;
  // plain file indexes are used as they are.
  if (upper(extension) == "TIS") {
    copy_entry(run, biff, location.tileset_index - 1, true, out);
  } else {
    copy_entry(run, biff, location.file_index, false, out);
  }
  // The source is spelled with the game directory even when get_biff found the archive in a CD
  // folder.
  return game.game_directory + "/" + location.archive_path;
}

std::optional<Resource> find_resource(Run& run, LoadedGame& game, bool search,
                                      const std::string& name, const std::string& extension) {
  std::string file_name = name + "." + extension;

  // An explicit path ends the lookup here: neither the search directories nor the archives nor the
  // fallbacks are tried after it.
  if (is_explicit_path(name)) return decoded(from_file(run, file_name), extension);
  if (search) {
    for (const auto& directory : game.search_directories) {
      std::string path = directory + "/" + file_name;
      if (file_exists(run, path)) return decoded(from_file(run, path), extension);
    }
  }

  std::optional<BiffLocation> location;
  // The try covers only the question to the key. Failures from opening or reading the archive
  // happen outside it, so damage is not mistaken for a missing resource.
  try {
    location = biff_location(game.key, name, extension);
  } catch (const NotFound&) {
  }
  if (location) {
    OpenBiff& biff = get_biff(run, game, location->archive_path);
    uint64_t stored = 0;
    std::string contents = extension == "TIS"
                               ? extract_tileset(run, biff, location->tileset_index - 1, &stored)
                               : extract_file(run, biff, location->file_index, &stored);
    return decoded(
        {std::move(contents), game.game_directory + "/" + location->archive_path, stored},
        extension);
  }

  // The allowed-missing list is asked before the loose file, so a listed name gives empty contents
  // even when such a file exists. The last try takes the name as it stands, relative to the
  // working directory.
  if (is_allowed_missing(run, file_name)) return Resource{std::string(), "(resource not found)", 0};
  if (file_exists(run, file_name)) return decoded(from_file(run, file_name), extension);
  return std::nullopt;
}

Resource load_resource(Run& run, LoadedGame& game, bool search, const std::string& name,
                       const std::string& extension) {
  // Adds only the report and the exception to find_resource, so both follow the same order of
  // places.
  std::optional<Resource> found = find_resource(run, game, search, name, extension);
  if (found) return std::move(*found);
  std::string key_path = game.game_directory + "/chitin.key";
  log_and_print(run, "\nERROR locating resource:\n");
  log_and_print(run, "Resource [%s.%s] not found in KEY file:\n\t[%s]\n", name.c_str(),
                extension.c_str(), key_path.c_str());
  throw NotFound("resource [" + name + "." + extension + "] not found");
}

// Must be kept in step with find_resource called with search set. The order matters only for
// explicit paths, which get no second chance; the other places are joined by a plain "or".
bool resource_exists(Run& run, LoadedGame& game, const std::string& name,
                     const std::string& extension) {
  std::string file_name = name + "." + extension;
  if (is_explicit_path(name)) return file_exists(run, file_name);
  for (const auto& directory : game.search_directories) {
    if (file_exists(run, directory + "/" + file_name)) return true;
  }
  try {
    biff_location(game.key, name, extension);
    return true;
  } catch (const NotFound&) {
  }
  return is_allowed_missing(run, file_name) || file_exists(run, file_name);
}

// Lists each resource of the key whose type is among the extensions and whose contents match at
// least one pattern. With no patterns nothing matches.
void biff_search(Run& run, LoadedGame& game, std::ostream& out,
                 const std::vector<std::string>& extensions,
                 const std::vector<std::string>& patterns) {
  std::vector<int> codes;
  for (const auto& extension : extensions) codes.push_back(code_of_ext(run, extension));
  std::vector<Regex> expressions;
  for (const auto& pattern : patterns) expressions.emplace_back(pattern, Regex::kCaseInsensitive);

  const std::optional<int>& name_offset = load_state(run).biff_search_name_offset;
  auto searched = [&codes](const ResourceEntry& entry) {
    return std::find(codes.begin(), codes.end(), entry.type) != codes.end();
  };
  const auto& resources = game.key.resources;
  // Counted with the same test the loop uses, so the progress total equals the number of steps.
  const auto total = std::count_if(resources.begin(), resources.end(), searched);
  Progress progress(run, "Searching", static_cast<size_t>(total));
  for (const ResourceEntry& entry : game.key.resources) {
    if (!searched(entry)) continue;
    std::string extension = ext_of_code(entry.type);
    progress.step(entry.name + "." + extension);
    std::string contents;
    try {
      // Search is on, so an override copy is examined in place of the archived one, while the line
      // printed still names the archive from the key entry.
      contents = load_resource(run, game, true, entry.name, extension).contents;
    } catch (const Failure&) {
      // One resource that can't be loaded is skipped so that the rest of the search goes on.
      continue;
    }
    bool matches = std::any_of(expressions.begin(), expressions.end(),
                               [&](const Regex& e) { return e.search(contents); });
    if (!matches) continue;
    std::string biff_name = entry.biff_index < static_cast<int>(game.key.biffs.size())
                                ? game.key.biffs[static_cast<size_t>(entry.biff_index)].file_name
                                : std::string();
    // A strref takes 4 bytes, so with offset 4 the contents need at least 8. Shorter matches are
    // still listed, without a text.
    if (name_offset && *name_offset >= 0 &&
        contents.size() >= static_cast<size_t>(*name_offset) + 4) {
      int32_t strref = read_int(contents, static_cast<size_t>(*name_offset));
      // The text may hold NUL bytes: it is not passed through "%s".
      out << format("%8s.%3s in [%s] matches [", entry.name.c_str(), extension.c_str(),
                    biff_name.c_str())
          << display_text(game.male, strref) << "]\n";
    } else {
      out << format("%8s.%3s in [%s] matches\n", entry.name.c_str(), extension.c_str(),
                    biff_name.c_str());
    }
  }
  out.flush();
}

// Both sides are upper-cased, so "extra.itm" in the list covers a lookup of "EXTRA.ITM".
bool is_allowed_missing(Run& run, const std::string& name_dot_ext) {
  std::string wanted = upper(name_dot_ext);
  return std::any_of(load_state(run).allowed_missing.begin(), load_state(run).allowed_missing.end(),
                     [&](const std::string& allowed) { return upper(allowed) == wanted; });
}

std::vector<EffectRecord> effects_of_eff(const std::string& contents) {
  // compare() limits itself to the bytes present, so contents shorter than 8 simply differ from
  // the signature and are refused.
  if (contents.compare(0, 8, "EFF V2.0") != 0) {
    throw Failure("not a valid EFF v2.0 file (wrong sig)");
  }
  EffectRecord effect;
  effect.opcode = read_int(contents, 16);
  effect.target = read_int(contents, 20);
  effect.parameter1 = read_int(contents, 28);
  effect.parameter2 = read_int(contents, 32);
  // Such a file holds a single effect; its resistance and position keep their default of 0.
  return {effect};
}

std::vector<EffectRecord> effects_of_item(Run& run, const std::string& contents) {
  if (contents.compare(0, 8, "SPL V1  ") != 0 && contents.compare(0, 8, "ITM V1  ") != 0) {
    throw Failure("not a valid SPL/ITM file (wrong sig)");
  }
  std::vector<EffectRecord> effects;
  try {
    int32_t base = read_int(contents, 106);
    // Checked before the cast below, which would turn a negative offset into a huge one; it would
    // then pass for an offset past the end and the damage would go unreported.
    if (base < 0) throw Failure("effect table before the start of the file");
    // No block lies between an offset past the end and the end: no effects,
    // and nothing went wrong.
    if (static_cast<size_t>(base) > contents.size()) return effects;
    // Blocks are 48 bytes and the division drops an incomplete one at the end: with base 114 and
    // 220 bytes, 106 / 48 gives 2 blocks and 10 bytes are ignored.
    size_t count = (contents.size() - static_cast<size_t>(base)) / 48;
    for (size_t i = 0; i < count; ++i) {
      size_t at = static_cast<size_t>(base) + 48 * i;
      EffectRecord effect;
      // The fields are narrower here than in an effect file: a 2-byte opcode and a 1-byte target,
      // each read relative to the block's start.
      effect.opcode = read_short(contents, at);
      effect.target = read_byte(contents, at + 2);
      effect.parameter1 = read_int(contents, at + 4);
      effect.parameter2 = read_int(contents, at + 8);
      effect.resistance = read_byte(contents, at + 13);
      effect.position = static_cast<int64_t>(at);
      effects.push_back(effect);
    }
  } catch (const Failure&) {
    run.console.out << "oops\n";
    run.console.out.flush();
    // Effects gathered before the failure are dropped too, so a caller gets the whole list or none
    // of it.
    return {};
  }
  return effects;
}

LoadState& load_state(Run& run) { return run.load.get(); }

}  // namespace orvex
