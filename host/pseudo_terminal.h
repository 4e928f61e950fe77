#pragma once

#include <optional>
#include <string>

namespace vc {

// The master side of a pseudo-terminal whose slave is left in raw mode, so the program that
// opens the slave sees the bytes unchanged (no CR/LF translation, no echo, no line editing).
class PseudoTerminal {
 public:
  [[nodiscard]] static std::optional<PseudoTerminal> Open(std::string& error);
  PseudoTerminal(PseudoTerminal&& other) noexcept;
  PseudoTerminal& operator=(PseudoTerminal&&) = delete;
  ~PseudoTerminal();

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

 private:
  PseudoTerminal(int master, std::string slavePath)
      : master_(master), slavePath_(std::move(slavePath)) {}

  int master_ = -1;
  std::string slavePath_;
};

// A symbolic link to the slave. It is removed at the end only while it still points at this
// slave, so a second simulator that took over the same name keeps its link.
class SymbolicLink {
 public:
  // Replaces an existing symbolic link; refuses any other kind of file.
  [[nodiscard]] static std::optional<SymbolicLink> Make(const std::string& path,
                                                        const std::string& target,
                                                        std::string& error);
  SymbolicLink(SymbolicLink&& other) noexcept;
  SymbolicLink& operator=(SymbolicLink&&) = delete;
  ~SymbolicLink() { Remove(); }

  const std::string& path() const { return path_; }
  void Remove();

 private:
  SymbolicLink(std::string path, std::string target)
      : path_(std::move(path)), target_(std::move(target)) {}

  std::string path_;
  std::string target_;
};

}  // namespace vc
