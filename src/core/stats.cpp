/*
 * Keeps the timing tree of a run and prints it. Entering a phase finds or adds a child of the last
 * node on the stack and pushes it; the code that measures the phase adds the time and pops it. The
 * root is never measured: its time is worked out from its children when the report is printed.
 */
#include "core/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "platform/process.h"

namespace orvex {

TimingNode& enter_phase(Run& run, const std::string& label) {
  if (run.stats.stack.empty()) throw std::logic_error("timing stack is empty");
  TimingNode& current = *run.stats.stack.back();
  TimingNode* phase = nullptr;
  for (auto& child : current.children) {
    if (child->name == label) phase = child.get();
  }
  if (phase == nullptr) {
    // Nodes are held by pointer, so the addresses on the stack stay valid when children grows.
    current.children.push_back(std::make_unique<TimingNode>(TimingNode{label, 0, {}}));
    phase = current.children.back().get();
  }
  run.stats.stack.push_back(phase);
  return *phase;
}

double phase_clock(Run& run) {
  return run.stats.clock ? run.stats.clock() : platform::user_cpu_time();
}

double brief_phase_clock(Run& run) {
  if (run.stats.clock) return run.stats.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void reset_timings(Run& run) {
  // Must not run inside a phase being timed: its node is destroyed here while timed still refers
  // to it.
  run.stats.root.children.clear();
  run.stats.stack.assign(1, &run.stats.root);
}

namespace {

// Children are kept oldest first; the report lists them newest first before
// the stable sort, so equal times keep that order.
void print_node(std::ostream& stream, TimingNode& node, int depth) {
  std::vector<TimingNode*> children;
  for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
    children.push_back(it->get());
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const TimingNode* a, const TimingNode* b) { return a->seconds > b->seconds; });
  std::string label = std::string(static_cast<size_t>(2 * depth), ' ') + node.name;
  char line[512];
  std::snprintf(line, sizeof line, "%-30s          %6.3f s\n", label.c_str(), node.seconds);
  stream << line;
  for (TimingNode* child : children) print_node(stream, *child, depth + 1);
}

}  // namespace

void print_timings(Run& run, std::ostream& stream, const std::string& title) {
  TimingNode& root = run.stats.root;
  root.seconds = 0;
  // Direct children only: a nested phase's time is already part of its finished parent's, and
  // would count twice.
  for (auto& child : root.children) root.seconds += child->seconds;
  stream << title;
  print_node(stream, root, 0);
  stream.flush();
}

}  // namespace orvex
