// Speed of the dialogue tools on a large dialogue (5,000 states and 20,000
// transitions, and twice that to see the growth), beside a plain pass over
// the same bytes:
//   DlgToD     (read + emit D with comments and origins)  within 15x PlainPass;
//   DlgToDTra  (read + emit D with a TRA stream)           within 15x PlainPass;
//   DlgRoundTrip (read + encode)                           within 15x PlainPass.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "core/run.h"
#include "dialogues/dc_emit.h"
#include "dialogues/dlg.h"
#include "dialogues/dlg_state.h"
#include "fixtures/dlg_bytes.h"
#include "resources/tlk.h"

namespace {

using orvex::testing::RawDlg;
using orvex::testing::RawDlgState;
using orvex::testing::RawDlgTransition;

constexpr int kStrings = 2000;

// Every state says a text and has four transitions: replies, some with a
// trigger and an action, targets spread over the dialogue and another one;
// every other state has a trigger, with a few weights out of order.
std::string dialogue_file(int states) {
  RawDlg dlg;
  uint32_t seed = 777;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  for (int i = 0; i < states; ++i) {
    int32_t trigger = -1;
    if (i % 2 == 0) {
      trigger = static_cast<int32_t>(dlg.state_triggers.size());
      dlg.state_triggers.push_back("Global(\"Talked" + std::to_string(i) + "\",\"LOCALS\",0)");
    }
    dlg.states.push_back(RawDlgState{static_cast<int32_t>(next(kStrings)), 4 * i, 4, trigger});
    for (int t = 0; t < 4; ++t) {
      RawDlgTransition tr;
      tr.flags = 1;
      tr.reply = static_cast<int32_t>(next(kStrings));
      if (t == 1) {
        tr.flags |= 2;
        tr.trigger = static_cast<int32_t>(dlg.transition_triggers.size());
        dlg.transition_triggers.push_back("PartyGoldGT(" + std::to_string(i) + ")");
      }
      if (t == 2) {
        tr.flags |= 4 | 16;
        tr.journal = static_cast<int32_t>(next(kStrings));
        tr.action = static_cast<int32_t>(dlg.actions.size());
        dlg.actions.push_back("SetGlobal(\"Talked" + std::to_string(i) +
                              "\",\"LOCALS\",1)\r\nTakePartyGold(10)");
      }
      if (t == 3 && i % 5 == 0) {
        tr.flags |= 8;
      } else {
        tr.next_dialogue = t == 3 ? "OTHER" : "BIG";
        tr.next_state = static_cast<int32_t>(next(static_cast<uint32_t>(states)));
      }
      dlg.transitions.push_back(tr);
    }
  }
  // Swap a few state trigger indexes so that the weights are not trivial.
  for (int i = 0; i + 2 < states; i += 100) std::swap(dlg.states[i].trigger, dlg.states[i + 2].trigger);
  return orvex::testing::raw_dlg_bytes(dlg);
}

const orvex::StringTable& strings() {
  static const orvex::StringTable table = [] {
    orvex::StringTable t(kStrings);
    for (int i = 0; i < kStrings; ++i) {
      t[i].text = "A line of dialogue number " + std::to_string(i) + ", said with some feeling.";
      if (i % 3 == 0) t[i].sound = "SND" + std::to_string(i);
    }
    return t;
  }();
  return table;
}

const std::string& file_of(int states) {
  static std::map<int, std::string> files;
  auto [it, added] = files.try_emplace(states);
  if (added) it->second = dialogue_file(states);
  return it->second;
}

struct Context {
  std::istringstream in;
  std::ostringstream out, err;
  orvex::Run run{in, out, err, {"orvex"}};

  // Each conversion starts like the first of a run.
  void reset() {
    out.str("");
    orvex::dlg_state(run) = orvex::DlgState{};
  }
};

void PlainPass(benchmark::State& state) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    uint64_t sum = 0;
    for (unsigned char c : file) sum = sum * 31 + c;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

void convert(benchmark::State& state, bool with_tra) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  Context c;
  size_t output = 0;
  for (auto _ : state) {
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
    orvex::Dialogue d = orvex::read_dlg(c.run, "BIG", file);
    std::ostringstream d_stream, tra_stream;
    orvex::emit_d(c.run, d, "BIG.D", strings(), nullptr, d_stream, with_tra ? &tra_stream : nullptr,
                  std::nullopt, orvex::reprint_actions);
    output = static_cast<size_t>(d_stream.tellp());
    benchmark::DoNotOptimize(output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
  state.counters["D_bytes"] = static_cast<double>(output);
}

void DlgToD(benchmark::State& state) { convert(state, false); }
void DlgToDTra(benchmark::State& state) { convert(state, true); }

void DlgRoundTrip(benchmark::State& state) {
  const std::string& file = file_of(static_cast<int>(state.range(0)));
  Context c;
  c.run.settings().from_comments = false;
  for (auto _ : state) {
    c.reset();
    orvex::Dialogue d = orvex::read_dlg(c.run, "BIG", file);
    std::string bytes = orvex::dlg_bytes(c.run, d);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}

}  // namespace

BENCHMARK(PlainPass)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DlgToD)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DlgToDTra)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DlgRoundTrip)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
