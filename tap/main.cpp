#include <cstdio>
#include <string>
#include <vector>

#include "host/files_folder.h"
#include "tap/options.h"
#include "tap/tap.h"

int main(int argc, char** argv) {
  using namespace vc::tap;
  const ParsedOptions parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok()) {
    std::fprintf(stderr, "validator-tap: %s\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(UsageText(vc::FilesFolderText(vc::OwnFilesFolder())).c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::puts(NameAndVersion().c_str());
    return 0;
  }
  return Tap(parsed.options).Run();
}
