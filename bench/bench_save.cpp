// Saving the settings into a copy of the built executable: the block-wise search from
// the file's end against the one-position-at-a-time search (43 bytes read at every
// position, through the same file services), and the whole save with its syncs.
//
//   bench_save [benchmark flags]            the comparison and a summary
//   bench_save --saves N PATH               N saves into PATH, timed (run under strace)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/host.h"
#include "platform/pc.h"
#include "platform/test_host.h"
#include "settings/save.h"
#include "settings/settings.h"

namespace {

std::string gExe;  // the copy saved into

// Read system calls of this process so far (this look itself makes one).
long ReadCalls() {
  char text[512] = {};
  int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  const char* at = n > 0 ? std::strstr(text, "syscr:") : nullptr;
  return at ? std::strtol(at + 6, nullptr, 10) : -1;
}

// The search as first designed: seek and read 43 bytes at every position from the end.
std::int32_t OneAtATime(int handle, std::int32_t size) {
  const auto* marker = reinterpret_cast<const std::uint8_t*>(&settings::Settings.SettingsMarker);
  std::uint8_t candidate[43] = {};
  std::int32_t pos = size - 43;
  std::uint16_t got = 0;
  while (pos > 0 && std::memcmp(candidate, marker, 43) != 0) {
    pc::FileSeek(handle, pos);
    pc::FileRead(handle, candidate, 43, got);
    --pos;
  }
  return std::memcmp(candidate, marker, 43) == 0 ? pos + 1 : -1;
}

template <std::int32_t (*Search)(int, std::int32_t)>
std::int32_t SearchOnce() {
  int h = -1;
  std::int32_t size = 0;
  pc::FileOpen(gExe, pc::kReadOnly, h);
  pc::FileSize(h, size);
  std::int32_t at = Search(h, size);
  pc::FileClose(h);
  return at;
}

struct Figures {
  double seconds = 0;
  long reads = 0;
};
std::map<std::string, Figures> gFigures;

template <std::int32_t (*Search)(int, std::int32_t)>
void BM_Search(benchmark::State& state, const char* name) {
  long calls = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    long before = ReadCalls();
    benchmark::DoNotOptimize(SearchOnce<Search>());
    calls = ReadCalls() - before - 1;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gFigures[name] = {s / static_cast<double>(state.iterations()), calls};
  state.counters["read_calls"] = static_cast<double>(calls);
}

void BM_SaveSettings(benchmark::State& state) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) settings::SaveSettings();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  gFigures["save"] = {s / static_cast<double>(state.iterations()), 0};
}

// A child that saves N times, under strace -c -w -f: its system calls in all, the
// seconds its syncs took, and the seconds the saves took by its own clock.
struct Traced {
  long calls = 0;
  double syncSeconds = 0;
  double saveSeconds = 0;
};

bool StraceSaves(int n, Traced& t) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string out = gExe + ".strace", printed = gExe + ".out";
  std::string command = "strace -f -c -w -o '" + out + "' '" + self + "' --saves " +
                        std::to_string(n) + " '" + gExe + "' >'" + printed + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream in(out);
  std::string line;
  t = Traced();
  while (std::getline(in, line)) {
    std::istringstream words(line);
    double percent = 0, seconds = 0;
    long usecs = 0, count = 0;
    if (!(words >> percent >> seconds >> usecs >> count)) continue;
    std::string rest, name;
    while (words >> rest) name = rest;  // the errors column may be empty
    if (name == "total") t.calls = count;
    if (name == "fsync" || name == "fdatasync") t.syncSeconds += seconds;
  }
  std::ifstream(printed) >> t.saveSeconds;
  std::filesystem::remove(out);
  std::filesystem::remove(printed);
  return t.calls > 0;
}

bool HasBlock(const std::string& path) {
  if (!std::filesystem::exists(path)) return false;
  gExe = path;
  try {
    return SearchOnce<settings::FindSettingsMarker>() >= 0;
  } catch (const pc::ProgramExit&) {
    return false;
  }
}

}  // namespace

int main(int argc, char** argv) {
  pc::TestHost host;
  if (argc == 4 && std::string(argv[1]) == "--saves") {
    pc::SetProgramPath(argv[3]);
    int n = std::atoi(argv[2]);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) settings::SaveSettings();
    std::printf("%.9f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
  }

  // The real program when it carries the block; this benchmark's own executable (built
  // the same way, from the same library) otherwise.
  std::string source = std::string(KESTROVA_BINARY_DIR) + "/kestrova";
  if (!HasBlock(source)) source = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string pattern = std::filesystem::temp_directory_path() / "kestrova-bench-save.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  std::string dir = pattern;
  gExe = dir + "/kestrova";
  std::filesystem::copy_file(source, gExe);
  pc::SetProgramPath(gExe);
  std::int32_t at = SearchOnce<settings::FindSettingsMarker>();
  std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(gExe));
  std::printf("file: %s (copy of %s), %lld bytes, block at %d, %lld bytes from the end\n",
              gExe.c_str(), source.c_str(), static_cast<long long>(size), at,
              static_cast<long long>(size - at));
  if (at < 0) return 1;
  if (SearchOnce<OneAtATime>() != at) {
    std::printf("the two searches disagree\n");
    return 1;
  }

  benchmark::RegisterBenchmark("search/block-wise", BM_Search<settings::FindSettingsMarker>,
                               "block-wise")
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("search/one-position-at-a-time", BM_Search<OneAtATime>,
                               "one-at-a-time")
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  benchmark::RegisterBenchmark("SaveSettings", BM_SaveSettings)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Figures& fast = gFigures["block-wise"];
  const Figures& slow = gFigures["one-at-a-time"];
  if (fast.seconds > 0 && slow.seconds > 0) {
    std::printf(
        "\nsearch: block-wise %.1f us, %ld read calls; one at a time %.1f ms, %ld read "
        "calls (%.2f us a byte)\n",
        fast.seconds * 1e6, fast.reads, slow.seconds * 1e3, slow.reads,
        slow.seconds * 1e6 / static_cast<double>(size - at));
    std::printf("search: %.0fx faster, %.0fx fewer read calls (goal: 100x each)\n",
                slow.seconds / fast.seconds,
                static_cast<double>(slow.reads) / static_cast<double>(fast.reads));
  }
  double save = gFigures["save"].seconds;
  if (save > 0) std::printf("save: %.2f ms a save\n", save * 1e3);
  constexpr int kTraced = 20;
  Traced none, some;
  if (std::system("command -v strace >/dev/null 2>&1") != 0) {
    std::printf("strace is not installed: no system call figures for the save\n");
  } else if (StraceSaves(0, none) && StraceSaves(kTraced, some) && some.saveSeconds > 0) {
    std::printf(
        "save under strace (%d saves): %.1f system calls a save, %.2f ms a save, of "
        "which the syncs %.2f ms (%.0f%%)\n",
        kTraced, static_cast<double>(some.calls - none.calls) / kTraced,
        some.saveSeconds * 1e3 / kTraced, some.syncSeconds * 1e3 / kTraced,
        100.0 * some.syncSeconds / some.saveSeconds);
    if (save > 0)
      std::printf("syncs against the save without strace: %.2f of %.2f ms (%.0f%%)\n",
                  some.syncSeconds * 1e3 / kTraced, save * 1e3,
                  100.0 * some.syncSeconds / kTraced / save);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
