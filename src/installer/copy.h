// Copying files into the game: COPY (with GLOB), COPY_EXISTING,
// COPY_EXISTING_REGEXP, COPY_RANDOM and RANDOM_SEED, with their copy
// conditions; the patches of each copied file are patch.h's. Covered by
// copy_test.cpp.
//
// For each copied file: SOURCE_DIRECTORY is set to the source's directory
// ("." when it names none), the destination gets its %variables%, the
// contents are read (COPY from the file system, the others from the game
// with the override folder first), the READ_* patches run on them, then the
// copy conditions, then every patch, then the write through
// write_game_file. When the destination is an existing directory the file
// goes into it under the source's base name. Targets that are absolute or
// climb out of the game folder are refused before anything is written.
//
// Expansion of the file pairs: the pairs found by GLOB (the platform glob
// of core/arch.h: "*", "?", "**", case-insensitive, matches in byte order)
// and by COPY_EXISTING_REGEXP (resource names of the KEY matched at their
// start, case-insensitively) are collected by putting each one in front of
// the list, over all the pairs of the copy, so they are processed in the
// reverse of the order in which they were found. A regexp pair that matches
// nothing stays as written (and then fails as a missing resource); a glob
// pattern that finds nothing adds no pair. A COPY whose source is a
// directory copies the plain files of it, in byte order of their names, not
// its subdirectories; the sources of COPY_EXISTING are resource names and
// never directories.
//
// COPY_RANDOM shuffles the targets with a stable merge sort whose every
// comparison is a coin flip, the top bit of the next number of the run's
// generator (the 32-bit Mersenne twister, which every system computes the
// same), so a RANDOM_SEED repeats the shuffle on any system.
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
