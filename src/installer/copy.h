// Copying files into the game: COPY (with GLOB), COPY_EXISTING,
// COPY_EXISTING_REGEXP, COPY_RANDOM and RANDOM_SEED, with their copy
// conditions; the patches of each copied file are patch.h's. Covered by
// copy_test.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "core/run.h"
#include "installer/actions.h"
#include "installer/tp_records.h"

namespace orvex {

void copy_action(Run& run, ActionContext& context, const tp2::CopySpec& copy);
void copy_random_action(Run& run, ActionContext& context, const tp2::action::CopyRandom& copy);
void random_seed(Run& run, int32_t seed);

}  // namespace orvex
