// The run-wide state of the dialogue tools.
#pragma once

namespace orvex {

struct DlgState {};

}  // namespace orvex
