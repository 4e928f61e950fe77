/*
 * Builds messages for the terminal: errors, refused command lines and the help paragraph on where
 * files are kept. Each error is put together as one string, written with a single call and
 * flushed.
 */
#include "command_line/usage.h"

#include <cstdio>

#include "protocol/printable.h"

namespace vc {

void PrintError(std::string_view program, std::string_view text) {
  std::string line(program);
  line += ": ";
  line += text;
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

int RefuseCommandLine(std::string_view program, std::string_view error, std::string_view help) {
  std::string text(program);
  text += ": ";
  text += error;
  text += '\n';
  const std::size_t blank = help.find("\n\n");
  // The extra character keeps the newline that ends the last usage line. Without a blank line all
  // of `help` is used, and it must end in a newline for "See" to start its own line.
  text += help.substr(0, blank == std::string_view::npos ? help.size() : blank + 1);
  text += "See ";
  text += program;
  text += " --help for the options.\n";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return kBadCommandLine;
}

std::string FilesFolderText(const FilesFolder& folder) {
  return "prog.cfg and the comN links are kept in\n  " + Printable(folder.path) +
         "\nAn installed copy keeps them per user in $XDG_CONFIG_HOME/validator-console (by\n"
         "default ~/.config/validator-console), made when first written to; a copy run from a\n"
         "folder of its own, such as a build directory, keeps them beside its executable.\n";
}

}  // namespace vc
