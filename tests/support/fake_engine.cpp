/*
 * Makes a small program that acts out a FakeEngine, in one of two ways chosen at compile time. On
 * Windows the behaviour goes into files beside a copied program, which reads them when it runs;
 * elsewhere it is written into the text of a shell script.
 */
#include "fake_engine.h"

#include <sstream>

#include "scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qs::testing {

namespace fs = std::filesystem;

#ifdef _WIN32

std::string makeFakeEngine(const fs::path& folder, const std::string& name, const FakeEngine& how) {
  const fs::path exe = folder / (name + ".exe");
  fs::copy_file(QS_FAKE_ENGINE, exe, fs::copy_options::overwrite_existing);
  std::ostringstream orders;
  orders << "delay=" << how.delaySeconds << "\nexit=" << how.exitCode << "\nabort=" << (how.abort ? 1 : 0) << "\n";
  writeFile(folder / (name + ".orders"), orders.str());
  writeFile(folder / (name + ".output"), how.output);
  return exe.string();
}

#else

std::string makeFakeEngine(const fs::path& folder, const std::string& name, const FakeEngine& how) {
  // The output as octal escapes, which printf turns back into the same bytes.
  std::ostringstream escaped;
  // Every byte is escaped, so quotes and percent signs cannot upset the script, and a short escape
  // such as \12 for a newline is never followed by a bare digit that printf would take into it.
  for (unsigned char c : how.output) escaped << '\\' << std::oct << static_cast<int>(c);
  std::ostringstream script;
  script << "#!/bin/sh\n";
  if (how.delaySeconds > 0) script << "sleep " << how.delaySeconds << "\n";
  script << "printf '" << escaped.str() << "' > \"$2.txt\"\n";
  // $$ is the shell's own process id, so the script dies of the signal before it reaches its exit
  // line.
  if (how.abort) script << "kill -ABRT $$\n";
  script << "exit " << how.exitCode << "\n";
  const fs::path p = folder / name;
  writeFile(p, script.str());
  ::chmod(p.c_str(), 0755);
  return p.string();
}

#endif

}  // namespace qs::testing
