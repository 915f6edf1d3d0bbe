// Real threads against the two shared instances: render workers read settings and rewrite the
// last-used values file while the user-interface thread changes settings.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string_view>
#include <thread>

#include "scratch_dir.h"
#include "settings/config.h"
#include "settings/leftover_files.h"
#include "settings/storage.h"

namespace fs = std::filesystem;
using qs::testing::readFile;
using qs::testing::ScratchDir;
using qs::testing::writeFile;

namespace {

// "<digits>-<digits>", the tag a worker writes into each value.
bool isTag(std::string_view t) {
  const auto dash = t.find('-');
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Splits at the first dash only. "1-" fails on its empty second half, and "1-2-3" fails because
  // "2-3" is not all digits.
  return dash != std::string_view::npos && digits(t.substr(0, dash)) && digits(t.substr(dash + 1));
}

// Exactly three complete lines as a worker writes them (the tags may come from different workers).
bool isCompleteSet(const std::string& file) {
  struct Shape {
    std::string_view prefix, suffix;
  };
  const Shape shapes[] = {
      {"latestInputPath=C:/in-", ".png"}, {"latestOutputPath=C:/out-", "/"}, {"latestName=name-", ""}};
  std::string_view rest = file;
  for (const auto& shape : shapes) {
    const auto end = rest.find("\r\n");
    if (end == std::string_view::npos) return false;
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    // No suffix can begin inside its prefix, which ends in "-", so once both tests pass the two
    // removals below cannot overlap.
    if (!line.starts_with(shape.prefix) || !line.ends_with(shape.suffix)) return false;
    line.remove_prefix(shape.prefix.size());
    line.remove_suffix(shape.suffix.size());
    if (!isTag(line)) return false;
  }
  // Leftover bytes after the third line, such as the tail of a longer earlier text, make the file
  // incomplete.
  return rest.empty();
}

// Four workers rewrite the file 40 times each while a reader polls it. Their set calls interleave,
// so tags may differ between lines; what must hold is that each read sees a whole file.
TEST(Concurrency, OverlappingRewritesAlwaysLeaveThreeCompleteLines) {
  ScratchDir dir;
  ::testing::internal::CaptureStdout();
  qs::Storage storage;
  (void)::testing::internal::GetCapturedStdout();
  // The checker itself refuses a cut-off file and a torn line.
  ASSERT_FALSE(isCompleteSet("latestInputPath=C:/in-1-2.png\r\nlatestOutputPath=C:/out-1-2/\r\n"));
  ASSERT_FALSE(isCompleteSet(
      "latestInputPath=C:/in-1-2.png\r\nlatestOutputPath=C:/out-1-2/\r\nlatestName=name-1-\r\n"));
  // Until the first rewrite the values are empty, which the checker refuses for lack of a tag, so
  // the reader accepts this text separately.
  const std::string initial = "latestInputPath=\r\nlatestOutputPath=\r\nlatestName=\r\n";

  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = readFile("data/storage.txt");
      if (seen != initial && !isCompleteSet(seen)) ++badReads;
    }
  });
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 40; ++i) {
        const std::string tag = std::to_string(w) + "-" + std::to_string(i);
        storage.set("latestInputPath", "C:/in-" + tag + ".png");
        storage.set("latestOutputPath", "C:/out-" + tag + "/");
        storage.set("latestName", "name-" + tag);
        try {
          storage.create_file();
        } catch (...) {
          // An exception leaving a thread function would end the process, so it is counted here
          // and checked after the join.
          ++failures;
        }
        (void)storage.gv("latestName");
      }
    });
  }
  for (auto& t : workers) t.join();
  // The reader stops only after the workers have joined, so it polls throughout the rewrites.
  done = true;
  reader.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(badReads, 0);
  EXPECT_TRUE(isCompleteSet(readFile("data/storage.txt")));
  EXPECT_EQ(qs::testing::leftoverTemporaryFiles(), 0) << "no temporary file left";
}

TEST(Concurrency, GvOnAWorkerSeesOldOrNewValuesWhileTheUiThreadWrites) {
  ScratchDir dir;
  // 3000 is a value the loop below never sets, so it can only come from the file.
  writeFile("data/config.txt", "width=3000\r\nchangelog=True\r\n");
  ::testing::internal::CaptureStdout();
  qs::Config config;
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread worker([&] {
    while (!done) {
      const auto width = config.gv("width");
      const auto* n = std::get_if<std::int64_t>(&width);
      if (n == nullptr || (*n != 1000 && *n != 2000 && *n != 3000)) ++bad;
      if (!std::holds_alternative<bool>(config.gv("changelog"))) ++bad;
      const auto all = config.names();
      if (all.size() != 14) ++bad;
    }
  });
  // This target calls gv on the pushing thread. If the push still held the mutex, the same thread
  // would lock it twice.
  config.setPushTargets([&] { (void)config.gv("x"); }, [] {});
  for (int i = 0; i < 3000; ++i) {
    config.set("width", std::int64_t{i % 2 ? 1000 : 2000});
    config.set("changelog", i % 2 == 0);
    // Runs at i = 0, 100, 200 and so on, 30 times in all, mixing whole-set replacement with single
    // writes.
    if (i % 100 == 0) config.readConfig();
  }
  done = true;
  worker.join();
  (void)::testing::internal::GetCapturedStdout();
  EXPECT_EQ(bad, 0);
}

}  // namespace
