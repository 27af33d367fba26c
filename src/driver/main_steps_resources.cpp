// The steps of the run sequence that work on the game's index, archives and
// string tables.
#include "driver/main_steps.h"

#include "driver/util.h"

namespace orvex::steps {

void load_game(Run& /*run*/) {}
void display_strings(Run& /*run*/) {}
void search_strings(Run& /*run*/) {}
void list_key(Run& /*run*/) {}
void biff_search(Run& /*run*/) {}
void extract_resources(Run& /*run*/) {}
void make_biff(Run& /*run*/) {}
void merge_tlk(Run& /*run*/) {}
void write_male_tlk(Run& /*run*/) {}
void write_female_tlk(Run& /*run*/) {}

}  // namespace orvex::steps
