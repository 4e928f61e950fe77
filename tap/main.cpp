/*
 * Runs the tap from its command line; refused options, help and version each end the process
 * before a Tap is built.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "command_line/usage.h"
#include "command_line/version.h"
#include "host/files_folder.h"
#include "tap/options.h"
#include "tap/tap.h"

int main(int argc, char** argv) {
  using namespace vc::tap;
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  const std::string help = UsageText(vc::FilesFolderText(vc::OwnFilesFolder()));
  // Checked first, so a bad command line is refused even when it also asks for help.
  if (!parsed.ok()) return vc::RefuseCommandLine(kTapName, parsed.error, help);
  // Help wins when version is asked for too.
  if (parsed.options.help) {
    std::fputs(help.c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::puts(vc::NameAndVersion(kTapName).c_str());
    return 0;
  }
  return Tap(parsed.options).Run();
}
