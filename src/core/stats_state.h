// The timing tree: named phases with their accumulated processor time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvex {

struct TimingNode {
  std::string name;
  double seconds = 0;
  std::vector<std::unique_ptr<TimingNode>> children;  // oldest first; shown newest first
};

struct StatsState {
  TimingNode root{"TOTAL", 0, {}};
  std::vector<TimingNode*> stack{&root};  // the current phase last; never empty
  // The clock the phases are measured with; empty means the processor (user)
  // time of the process. Tests set their own to get exact times.
  std::function<double()> clock;
};

}  // namespace orvex
