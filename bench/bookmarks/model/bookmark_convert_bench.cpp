// Converting a legacy "bookmark_v2" of 50 000 items (folders of 40
// bookmarks, some nested, addresses over 5 000 hosts) end to end: parse, the
// tree, the new store beside the old one with its grouped writes, and the
// replacement. The whole conversion should take well under 2 s.
//
// Each iteration starts with a full default store of the same size (the
// previous iteration's result), as a second conversion would find it.
//
// The HTML export and import of the converted tree are measured beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "base/component.h"
#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_model.h"
#include "converter/converters/bookmark_converter.h"
#include "converter/driver/entry.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

constexpr size_t kItems = 50000;

void BM_ConvertLegacyBookmarks(benchmark::State& state) {
  qvtest::TempEnvironment env;
  driver::RegisterComponents();
  const std::u16string source = text::FromUtf8(env.MakeFolder("legacy"));
  if (!legacyprofile::WriteLegacyBookmarks(source, legacyprofile::GenerateLegacyBookmarks(kItems))) {
    state.SkipWithError("could not write the legacy file");
    return;
  }
  for (auto _ : state) {
    auto converter = CreateConverter(u"bookmark");
    if (!converter || converter->parse(source, u"default") != 1 || converter->convert(source, u"default") != 1) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.counters["items"] = static_cast<double>(kItems);
  base::Com::ClearService();
}
BENCHMARK(BM_ConvertLegacyBookmarks)->Unit(benchmark::kMillisecond)->Iterations(3);

// A converted tree of the same size written as a bookmark file, and that
// file read back into a detached tree.
void BM_HtmlExportAndParse(benchmark::State& state) {
  qvtest::TempEnvironment env;
  driver::RegisterComponents();
  const std::u16string source = text::FromUtf8(env.MakeFolder("legacy"));
  legacyprofile::WriteLegacyBookmarks(source, legacyprofile::GenerateLegacyBookmarks(kItems));
  auto converter = CreateConverter(u"bookmark");
  if (!converter || converter->parse(source, u"default") != 1 || converter->convert(source, u"default") != 1) {
    state.SkipWithError("conversion failed");
    return;
  }
  Bookmarks::IBookmarkModel* model = Bookmarks::GetBookmarkModel();
  const std::u16string file = text::FromUtf8(env.root()) + u"/bookmarks.html";
  size_t parsed = 0;
  for (auto _ : state) {
    model->ExportHtmlFile(file);
    const auto bytes = platform::ReadWholeFile(file);
    const auto tree = Bookmarks::ParseBookmarkHtml(bytes ? *bytes : std::string(), nullptr, 1);
    parsed = tree ? tree->child_count() : 0;
  }
  state.counters["top_level"] = static_cast<double>(parsed);
  Bookmarks::ReleaseBookmarkModel();
  base::Com::ClearService();
}
BENCHMARK(BM_HtmlExportAndParse)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
