// Micro-benchmark of the per-record work of a conversion: the conversion's own record function on
// one transfer block (copy and day number; the blank field is there from the start, as in the
// conversion's buffers), against the bare copy of the same bytes. Prints the time of
// each and the ratio, which shows what the record rule costs on top of moving the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "converter/convert_file.h"
#include "converter/log_records.h"

namespace {

constexpr std::size_t Records = 8192;

const std::vector<LogRecordOld>& OldRecords() {
  static const std::vector<LogRecordOld> records = [] {
    std::vector<LogRecordOld> made(Records);
    const char* dates[] = {"12-31-99", "01/01/80", "02-29-96", "12311999", "07/04/76", "13-01-90"};
    std::mt19937 random(1);
    for (LogRecordOld& record : made) {
      for (char& byte : record.bytes) byte = static_cast<char>('A' + random() % 26);
      std::memcpy(record.bytes + DateTextField.offset, dates[random() % 6], 8);
    }
    return made;
  }();
  return records;
}

// New records as the conversion's buffers hold them before the record function runs.
std::vector<LogRecordNew> StartedNewRecords() {
  std::vector<LogRecordNew> records(Records);
  for (LogRecordNew& record : records) {
    std::memcpy(record.bytes, NewRecordStart.data(), LogRecordNewSize);
  }
  return records;
}

void ConvertBlock(benchmark::State& state) {
  std::vector<LogRecordNew> converted = StartedNewRecords();
  for (auto _ : state) {
    ConvertRecords(OldRecords().front().bytes, converted.front().bytes,
                   static_cast<std::int32_t>(Records));
    benchmark::DoNotOptimize(converted.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Records));
}

void CopyRecordsOnly(benchmark::State& state) {
  std::vector<LogRecordNew> converted = StartedNewRecords();
  for (auto _ : state) {
    for (std::size_t i = 0; i < Records; ++i) {
      std::memcpy(converted[i].bytes, OldRecords()[i].bytes, LogRecordOldSize);
    }
    benchmark::DoNotOptimize(converted.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * Records));
}

// Collects the mean time per iteration of each run, to print their ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.benchmark_name() == "ConvertBlock") convert_ = run.GetAdjustedRealTime();
      if (run.benchmark_name() == "CopyRecordsOnly") copy_ = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    if (copy_ > 0) std::printf("record rule / bare copy = %.2f\n", convert_ / copy_);
  }

 private:
  double convert_ = 0;
  double copy_ = 0;
};

}  // namespace

BENCHMARK(ConvertBlock);
BENCHMARK(CopyRecordsOnly);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
