/*
 * Runs the simulator from its command line: the options are parsed, then a script or a record is
 * loaded, and only then is the Simulator made and run, its result becoming the exit status. A
 * script or record that fails to load ends the program with 2.
 */
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_line/usage.h"
#include "command_line/version.h"
#include "host/files_folder.h"
#include "sim/options.h"
#include "sim/replay.h"
#include "sim/simulator.h"

int main(int argc, char** argv) {
  using namespace vc::sim;
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  const std::string help = UsageText(vc::FilesFolderText(vc::OwnFilesFolder()));
  if (!parsed.ok()) return vc::RefuseCommandLine(kSimName, parsed.error, help);
  // With both flags given, help wins.
  if (parsed.options.version && !parsed.options.help) {
    std::puts(vc::NameAndVersion(kSimName).c_str());
    return 0;
  }
  if (parsed.options.help) {
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  std::vector<Action> script;
  if (!parsed.options.scriptPath.empty()) {
    std::vector<std::string> errors;
    if (!LoadScript(parsed.options.scriptPath, script, errors)) {
      for (const auto& error : errors) vc::PrintError(kSimName, error);
      return 2;
    }
  }
  // A record is read in full before the port is offered: a replay that could not be played
  // never leaves the software a port that answers nothing.
  std::optional<vc::ReadRecord> record;
  if (!parsed.options.replayPath.empty()) {
    std::string error;
    // LoadRecord fills the record emplace has just made; without --replay the optional stays empty
    // and Simulator gets null.
    if (!LoadRecord(parsed.options.replayPath, record.emplace(), error)) {
      vc::PrintError(kSimName, error);
      return 2;
    }
  }
  // The pointer stays good for the whole run because `record` lives until main returns.
  return Simulator(parsed.options, std::move(script), record ? &*record : nullptr).Run();
}
