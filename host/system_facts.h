#pragma once

#include <optional>
#include <string>

namespace vc {

// The running kernel as uname() names it: "Linux" and "6.1.0-18-amd64". Read afresh at each
// call; nullopt when uname() fails.
struct KernelFacts {
  std::string name;
  std::string release;
};
[[nodiscard]] std::optional<KernelFacts> RunningKernel();

// The effective user's login name from the system's user database; nullopt when the user has
// no entry there, or one without a name.
[[nodiscard]] std::optional<std::string> EffectiveUserName();

}  // namespace vc
