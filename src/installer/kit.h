// ADD_KIT and ADD_MUSIC: a kit or a song added to the dozen game tables that
// name it, through ordinary actions (APPEND, APPEND_COL, COPY) and ADD_KIT's
// column step, so that every write is backed up like any other. Covered by
// kit_test.cpp.
#pragma once

#include "core/run.h"
#include "installer/actions.h"
#include "installer/tp_records.h"

namespace orvex {

void add_kit(Run& run, ActionContext& context, const tp2::KitSpec& kit);
void add_music(Run& run, ActionContext& context, const tp2::action::AddMusic& music);

}  // namespace orvex
