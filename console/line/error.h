#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vc {

// A failure as the operator sees it in a message box: a number and a description.
struct Error {
  int number = 0;
  std::string description;
};

// Success, or the error that stopped an operation.
using Status = std::optional<Error>;

template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}
  Expected(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

// Error numbers used across the program; descriptions travel with each error.
namespace errc {
inline constexpr int kOverflow = 6;
inline constexpr int kFileNotFound = 53;
inline constexpr int kFileAccess = 75;
inline constexpr int kInvalidPropertyValue = 380;
inline constexpr int kInvalidPortNumber = 8002;
inline constexpr int kPortAlreadyOpen = 8005;
inline constexpr int kPortNotAvailable = 8010;
inline constexpr int kPortInUse = 8012;
inline constexpr int kPortNotOpen = 8018;
inline constexpr int kLineLost = 8020;
}  // namespace errc

}  // namespace vc
