// The run settings: filled once while the command line is parsed (and by
// setup mode), read by every job afterwards. Lists marked "newest first" get
// each occurrence put in front of the earlier ones, so those jobs run in the
// reverse of command-line order.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvex {

struct Settings {
  std::optional<int> minimum_index;
  std::optional<int> maximum_index;
  std::optional<std::string> cmp_from, cmp_to;        // byte comparison
  std::optional<std::string> dcmp_from, dcmp_to;      // DLG comparison
  std::optional<std::string> tcmp_from, tcmp_to;      // TRA comparison
  std::optional<std::string> tlkcmp_from, tlkcmp_to;  // TLK comparison
  std::optional<std::string> make_biff_folder;
  std::vector<std::string> make_tlk_sources;  // newest first
  bool no_game = false;
  std::vector<std::pair<std::string, std::string>> dlg_inputs;  // (upper-cased base, extension), newest first
  std::vector<std::string> d_inputs;                            // newest first
  std::vector<std::string> d_output_names;
  std::vector<int> strrefs_to_display;       // newest first
  std::vector<std::string> strings_to_append;  // newest first
  std::vector<std::string> biffs_to_list;      // upper-cased, newest first
  std::vector<std::string> resources_to_extract;  // newest first
  std::vector<std::string> script_inputs;
  std::vector<std::string> baf_inputs;
  std::vector<std::string> automate_folders;  // newest first
  int automate_minimum_strref = 62169;
  std::vector<std::string> tlk_merge_files;
  bool tra_for_tlk = false;
  int kit_start = 0;
  std::vector<std::string> tp2_inputs;
  std::string output_directory = ".";
  std::vector<std::string> string_search_patterns;  // newest first
  std::vector<std::string> tra_inputs;
  bool d_header = true;
  bool list_biffs = false;
  bool list_files = false;
  std::vector<std::string> effect_inputs;
  std::vector<std::string> biff_search_extensions;  // newest first
  std::vector<std::string> biff_search_patterns;    // newest first
  std::optional<std::string> output_dialog_tlk;
  std::optional<std::string> output_dialogf_tlk;
  std::optional<std::string> traify_source;
  int traify_first_number = 0;
  std::optional<std::string> forceify_source;
  bool coupled_tra = false;
  bool test_translations = false;

  // Set here, read by other subsystems: the comment flags of the script printer
  // and the D emitter, the installer's answer-all flags and the trace of
  // assignments to installer variables.
  bool comments = true;       // cleared by --nocom
  bool from_comments = true;  // cleared by --nofrom
  bool text_with_refs = false;    // --text
  bool strrefs_in_tra = false;    // --transref
  bool answer_all_yes = false;
  bool answer_all_uninstall = false;
  bool debug_assign = false;
};

}  // namespace orvex
