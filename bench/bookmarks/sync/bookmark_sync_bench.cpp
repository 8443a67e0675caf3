// Writing bookmarks into a real encrypted bookmark store through the adapter,
// as an import does (all adds inside one extensive change, written as one
// task), as an import into a store that already holds as many does, and as
// single changes do (one transaction each).
//
//   bookmark_sync_bench --benchmark_counters_tabular=true
//
// "nodes/s" is the figure to read; the import target is 50k nodes/s for
// 50,000 nodes. Addresses spread over many hosts, titles vary in length and
// script, as in real bookmark files.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bookmarks/sync/bookmark_sync_model.h"
#include "bookmarks/sync/fake_bookmark_model.h"
#include "bookmarks/sync/local_syncer.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using qvtest::CBookmarkNode;
using qvtest::FakeBookmarkModel;

std::u16string Url(int i) {
  static const char* const kTlds[] = {"com", "org", "net", "cn", "de", "io"};
  return text::FromAscii("https://www.host" + std::to_string(i % 4999) + ".example." + kTlds[i % 6] + "/path/" +
                         std::to_string(i) + "?ref=bookmark&id=" + std::to_string(i * 7919));
}

std::u16string Title(int i) {
  return (i % 3 == 0 ? u"\u65b0\u95fb \u2014 " : u"Page title number ") + text::FromAscii(std::to_string(i));
}

// Adds `count` bookmarks in folders of 100 below the root.
void AddTree(FakeBookmarkModel& m, int count) {
  CBookmarkNode* folder = nullptr;
  for (int i = 0; i < count; ++i) {
    if (i % 100 == 0) {
      folder = m.AddFolder(m.root(), m.root()->children.size(), u"Folder " + text::FromAscii(std::to_string(i / 100)));
    }
    m.AddUrl(folder, folder->children.size(), Title(i), Url(i));
  }
}

// `held`: bookmarks the store already holds before the timed writes, so that
// the new rows' ids land all over its id index.
void Run(benchmark::State& state, bool grouped, int held = 0) {
  const int count = static_cast<int>(state.range(0));
  int64_t nodes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    qvtest::TempEnvironment env;
    const std::u16string store = text::FromUtf8(env.MakeFolder("store")) + u"/bookmark.db";
    auto model = std::make_unique<FakeBookmarkModel>();
    model->Open(store);
    if (held > 0) {
      model->BeginExtensive();
      AddTree(*model, held);
      model->EndExtensive();
    }
    state.ResumeTiming();

    if (grouped) model->BeginExtensive();
    AddTree(*model, count);
    if (grouped) model->EndExtensive();

    state.PauseTiming();
    nodes += count + (count + 99) / 100;
    if (model->adapter().bookmark_sync_model().local_syncer().has_pending()) state.SkipWithError("nodes left pending");
    model.reset();
    state.ResumeTiming();
  }
  state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_ImportUnderOneExtensiveChange(benchmark::State& state) { Run(state, true); }
void BM_SingleChangeWrites(benchmark::State& state) { Run(state, false); }
void BM_ImportIntoAHeldStore(benchmark::State& state) { Run(state, true, 50000); }

BENCHMARK(BM_ImportUnderOneExtensiveChange)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportIntoAHeldStore)->Arg(50000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SingleChangeWrites)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
