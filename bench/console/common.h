#pragma once

// What every part of the console benchmark uses: the clock, giving up, small files.

#include <cstdint>
#include <string>

namespace vc::bench {

inline constexpr uint64_t kMs = 1'000'000;
inline constexpr uint64_t kSec = 1'000'000'000;
inline constexpr uint8_t kGetStatus = 182;
inline constexpr double kLineRate = 1920.0;  // bytes per second at 19200 baud, 8N1

// CLOCK_MONOTONIC in nanoseconds.
[[nodiscard]] uint64_t NowNs();
[[nodiscard]] double Sec(uint64_t ns);

// Says what failed and exits with status 2; the children die with this process.
[[noreturn]] void Die(const std::string& what);

[[nodiscard]] std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);

}  // namespace vc::bench
