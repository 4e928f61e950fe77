#include <cstdio>
#include <string>
#include <vector>

#include "command_line/version.h"
#include "host/files_folder.h"
#include "sim/options.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
  using namespace vc::sim;
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::fprintf(stderr, "validator-sim: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.version && !parsed.options.help) {
    std::puts("validator-sim " VC_PROJECT_VERSION);
    return 0;
  }
  if (parsed.options.help) {
    std::fputs(UsageText(vc::FilesFolderText(vc::OwnFilesFolder())).c_str(), stdout);
    return 0;
  }
  std::vector<SimCommand> script;
  if (!parsed.options.scriptPath.empty()) {
    std::vector<std::string> errors;
    if (!LoadScript(parsed.options.scriptPath, script, errors)) {
      for (const auto& error : errors) std::fprintf(stderr, "validator-sim: %s\n", error.c_str());
      return 2;
    }
  }
  return Simulator(parsed.options, std::move(script)).Run();
}
