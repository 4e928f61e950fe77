#pragma once

#include <optional>
#include <string>

namespace vc::sim {

// The master side of a pseudo-terminal whose slave is left in raw mode, so the program that
// opens the slave sees the bytes unchanged (no CR/LF translation, no echo, no line editing).
class Pty {
 public:
  [[nodiscard]] static std::optional<Pty> Open(std::string& error);
  Pty(Pty&& other) noexcept;
  Pty& operator=(Pty&&) = delete;
  ~Pty();

  int master() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }

 private:
  Pty(int master, std::string slavePath) : master_(master), slavePath_(std::move(slavePath)) {}

  int master_ = -1;
  std::string slavePath_;
};

// A symbolic link to the slave. It is removed at the end only while it still points at this
// slave, so a second simulator that took over the same name keeps its link.
class Link {
 public:
  // Replaces an existing symbolic link; refuses any other kind of file.
  [[nodiscard]] static std::optional<Link> Make(const std::string& path, const std::string& target,
                                                std::string& error);
  Link(Link&& other) noexcept;
  Link& operator=(Link&&) = delete;
  ~Link() { Remove(); }

  const std::string& path() const { return path_; }
  void Remove();

 private:
  Link(std::string path, std::string target) : path_(std::move(path)), target_(std::move(target)) {}

  std::string path_;
  std::string target_;
};

}  // namespace vc::sim
