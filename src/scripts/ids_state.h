// The run-wide state of the IDS tables.
#pragma once

namespace orvex {

struct IdsState {};

}  // namespace orvex
