#pragma once

#include "command_line/version.h"

namespace vc {

// The program's version information, as the About box shows it.
struct ProgramVersion {
  int major = 0, minor = 0, revision = 0;
};

inline constexpr ProgramVersion kProgramVersion{kVersionMajor, kVersionMinor, kVersionPatch};
inline constexpr const char* kProductName = "ZRV Validator serial communications mode test program";

// The maker's details. Every one of them is made up: the address, the numbers and the web
// address lead nowhere.
inline constexpr const char* kMakerNameCapitals = "VELMORA DEVICES LTD";
inline constexpr const char* kMakerAddressLine =
    "Velmora Devices Ltd, 1 Example Lane, Nowhere XX1 0XX";
inline constexpr const char* kMakerPhoneLine = "Tel +00 0000 000000  Fax +00 0000 000001";
inline constexpr const char* kMakerWebAddress = "www.example.com/velmora";

}  // namespace vc
