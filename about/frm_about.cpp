/*
 * Fills an about window with the program's version, title, description, web address, current user
 * and platform. The constructor lays out the controls with starting captions and ties the OK
 * button to Unload. Activate then sets the real texts, asking for the user name and the system
 * details again on each run. Platform numbers 0 to 2 select fixed wording, while other numbers
 * fall back on the name the system reports.
 */
#include "about/frm_about.h"

#include <cstring>

#include "about/program_info.h"
#include "form/single_text.h"
#include "link/number.h"

namespace vc {

namespace {

constexpr LabelLook kHeading{LabelFont::Arial12Bold, true};
constexpr LabelLook kTitle{LabelFont::Arial12Bold, false};
constexpr LabelLook kFitted{LabelFont::Default, true};

// An empty name counts as Windows, so a system that reports no name still gets a line with its
// platform number. Searching backwards from position 0 can match only at the start of the name.
bool NamesWindows(const std::string& systemName) {
  return systemName.empty() || systemName.rfind("Windows", 0) == 0;
}

}  // namespace

std::string VersionText() {
  return "Version " + std::to_string(kProgramVersion.major) + "." +
         std::to_string(kProgramVersion.minor) + "." + std::to_string(kProgramVersion.revision);
}

std::string WebsiteText() { return std::string("More information from: ") + kMakerWebAddress; }

frmAbout::frmAbout(int32_t osPlatform, SystemInfo& sysInfo, UserNameSource& users)
    : Picture1("Picture1", {120, 120, 480, 555}),
      Label1("Label1", {840, 120, 3765, 285}, kMakerNameCapitals, kHeading),
      lblTitle("lblTitle", {840, 480, 4770, 645}, "Program Title", kTitle),
      lblVersion("lblVersion", {840, 1080, 1545, 285}, "VERSION No.", kHeading),
      lblUser("lblUser", {1680, 1440, 2295, 255}, "Current User:"),
      lblOSPlatform("lblOSPlatform", {4080, 1440, 1575, 255}, "Platform"),
      lblFileDescription("lblFileDescription", {120, 1800, 5535, 255}, "FileDescription"),
      Line1{FormLine{"Line1(0)", 120, 2160, 5669, 2160, kLineWhite, 2},
            FormLine{"Line1(1)", 90, 2205, 5654, 2205, kLineGrey, 1}},
      Label4("Label4", {120, 2280, 3570, 195}, kMakerAddressLine, kFitted),
      Label5("Label5", {120, 2520, 3855, 195}, kMakerPhoneLine, kFitted),
      lblwebsite("lblwebsite", {120, 2760, 4095, 255}, WebsiteText()),
      cmdOK("cmdOK", {4320, 2625, 1260, 345}, "OK"),
      osPlatform_(osPlatform),
      sysInfo_(sysInfo),
      users_(users) {
  // The handler holds this form's address, so the form must stay where it was built for as long as
  // the button can be clicked.
  cmdOK.Click = [this] { Unload(); };
}

// On success name holds the whole buffer, including what follows the terminator, so the caller has
// to cut it at the first NUL.
int32_t frmAbout::GetCurrentUser(std::string& name) {
  name.assign(kUserNameCapacity, ' ');
  uint32_t size = kUserNameCapacity;
  char buffer[kUserNameCapacity];
  std::memcpy(buffer, name.data(), kUserNameCapacity);
  const bool ok = users_.GetUserNameA(buffer, &size);
  name.assign(buffer, kUserNameCapacity);
  // A failed call may leave the size it would have needed; that is no name.
  if (!ok) return 0;
  return static_cast<int32_t>(size);
}

void frmAbout::Activate() {
  lblVersion.SetText(VersionText());
  lblTitle.SetText(kProductName);
  lblFileDescription.SetText(kFileDescription);
  lblwebsite.SetText(WebsiteText());

  std::string name;
  if (GetCurrentUser(name) > 0) {
    lblUser.SetText("Current User: " + name.substr(0, name.find('\0')));
  } else {
    lblUser.SetText("");
  }

  lblOSPlatform.SetText(PlatformLine());
}

std::string frmAbout::PlatformLine() const {
  switch (osPlatform_) {
    case 0:
      return "Win32S, " + SingleText(sysInfo_.OSVersion());
    case 1:
      return "Windows 95/98, " + SingleText(sysInfo_.OSVersion());
    case 2:
      return "Windows NT, " + SingleText(sysInfo_.OSVersion());
    default:
      break;
  }
  const std::string system = sysInfo_.SystemName();
  if (NamesWindows(system)) return "Windows ??, " + std::to_string(sysInfo_.OSPlatform());
  // With the name "Linux" and release "6.1" the line reads "Linux, 6.1"; without a release it is
  // the name alone.
  const std::string release = sysInfo_.SystemRelease();
  return release.empty() ? system : system + ", " + release;
}

void frmAbout::Unload() {
  if (unloaded_) return;
  // Set before the handler runs, so a handler that calls Unload again returns at once and is not
  // run twice.
  unloaded_ = true;
  if (OnUnload) OnUnload();
}

}  // namespace vc
