// How fast the table engine appends, reads and stores memos, and how fast the directory scan
// fills the catalogue, on real files in a temporary directory.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "catalog/directory_scan.h"
#include "engine/commands/commands.h"
#include "engine/commands/work_areas.h"
#include "engine/table/dbf_table.h"
#include "engine/table/table_test_support.h"
#include "platform/screen.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::CreateTable;
using testsupport::TempDir;

const std::vector<testsupport::FieldSpec>& kCatalogue = testsupport::CatalogueFields();

// A new, open catalogue table in a directory of its own.
struct Catalogue {
  TempDir dir;
  engine::DbfTable table;
  Catalogue() : table((CreateTable(dir / "tempo", kCatalogue), dir / "tempo")) {
    table.OpenTable();
  }
  ~Catalogue() { table.Close(); }
  // Appends `records` records as one station does: blank, fields, append under the locks.
  void Append(int records) {
    for (int i = 0; i < records; ++i) {
      table.BlankRecord();
      table.PutTextByNumber(1, "FILE" + std::to_string(i));
      table.PutTextByNumber(2, "ATTR");
      table.PutTextByNumber(3, "/data/some/directory");
      table.AppendRecord();
    }
  }
};

constexpr int kFilledRecords = 10000;

// One station appending records, each under the append-region and header locks.
void BM_Append(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto catalogue = std::make_unique<Catalogue>();
    state.ResumeTiming();
    catalogue->Append(static_cast<int>(state.range(0)));
    state.PauseTiming();
    catalogue.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Append)->Arg(1000)->Unit(benchmark::kMillisecond);

// Every record from the first to the last with Skip, without and with the read cache.
void BM_SequentialRead(benchmark::State& state) {
  Catalogue catalogue;
  catalogue.Append(kFilledRecords);
  engine::DbfTable& table = catalogue.table;
  table.SetReadCache(state.range(0) != 0);
  for (auto _ : state) {
    table.GoTo(1);
    int seen = 0;
    while (!table.AtEof()) {
      benchmark::DoNotOptimize(table.GetTextByNumber(1));
      table.Skip(1);
      ++seen;
    }
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * kFilledRecords);
}
BENCHMARK(BM_SequentialRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Records read in a scattered order, without and with the read cache.
void BM_ScatteredGoTo(benchmark::State& state) {
  Catalogue catalogue;
  catalogue.Append(kFilledRecords);
  engine::DbfTable& table = catalogue.table;
  table.SetReadCache(state.range(0) != 0);
  uint32_t n = 1;
  for (auto _ : state) {
    n = (n * 1103515245u + 12345u) % kFilledRecords;
    table.GoTo(static_cast<int32_t>(n) + 1);
    benchmark::DoNotOptimize(table.GetTextByNumber(3));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScatteredGoTo)->Arg(0)->Arg(1);

// A memo of `range` lines of 60 characters stored and loaded again, in the second block format.
void BM_MemoStoreAndLoad(benchmark::State& state) {
  TempDir dir;
  std::string name = dir / "notes";
  CreateTable(name, {{"NOM", 'C', 12}, {"NOTES", 'M', 10}});
  engine::DbfTable table(name);
  table.OpenTable();
  table.BlankRecord();
  table.AppendRecord();
  const std::string line(59, 'x');
  for (auto _ : state) {
    table.GoTo(1);
    table.LoadMemo("NOTES");
    for (int i = 0; i < state.range(0); ++i) {
      table.InsertMemoLine(static_cast<int16_t>(i), line + " ");
    }
    table.StoreMemo("NOTES");
    table.LoadMemo("NOTES");
    benchmark::DoNotOptimize(table.Memo()->LineCount());
  }
  table.Close();
  state.SetBytesProcessed(state.iterations() * state.range(0) * 60);
}
BENCHMARK(BM_MemoStoreAndLoad)->Arg(10)->Arg(200);

// The directory scan of a tree of `range` files in 10 directories into a fresh catalogue.
void BM_ScanTree(benchmark::State& state) {
  TempDir tree;
  const int files = static_cast<int>(state.range(0));
  for (int d = 0; d < 10; ++d) {
    std::string sub = tree / ("dir" + std::to_string(d));
    testsupport::MakeDirs(sub);
    for (int f = 0; f < files / 10; ++f) {
      std::ofstream(sub + "/file" + std::to_string(f) + ".txt") << "x";
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    TempDir dir;
    std::string name = dir / "tempo";
    CreateTable(name, kCatalogue);
    engine::WorkAreas().Reset();
    platform::TheConsole().Reset();
    catalog::Scan().Reset();
    engine::Use(name);
    state.ResumeTiming();
    catalog::ScanTree(tree.Path());
    state.PauseTiming();
    engine::CloseAll();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * files);
}
BENCHMARK(BM_ScanTree)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
