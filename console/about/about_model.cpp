/*
 * Holds the labels, lines and button of an about box and works out the texts that depend on the
 * program, user and system. The constructor sets the layout with starting texts, several of them
 * placeholders, so Activate has to run before the box shows real details. Clicking OK leads to
 * Unload, which passes the close on through OnUnload.
 */
#include "console/about/about_model.h"

#include <cstring>

#include "console/about/program_info.h"
#include "console/form/number.h"
#include "console/form/single_text.h"

namespace vc {

namespace {

constexpr LabelLook kHeading{LabelFont::Arial12Bold, true};
constexpr LabelLook kTitle{LabelFont::Arial12Bold, false};
constexpr LabelLook kFitted{LabelFont::Default, true};

// An empty name counts as Windows too. Searching backwards from position 0 can match only at the
// start, which makes this a prefix test.
bool NamesWindows(const std::string& systemName) {
  return systemName.empty() || systemName.rfind("Windows", 0) == 0;
}

}  // namespace

std::string VersionText() {
  return "Version " + std::to_string(kProgramVersion.major) + "." +
         std::to_string(kProgramVersion.minor) + "." + std::to_string(kProgramVersion.revision);
}

std::string WebsiteText() { return std::string("More information from: ") + kMakerWebAddress; }

AboutModel::AboutModel(int32_t osPlatform, SystemInfo& sysInfo, UserNameSource& users)
    : logo("logo", {120, 120, 480, 555}),
      makerLabel("makerLabel", {840, 120, 3765, 285}, kMakerNameCapitals, kHeading),
      titleLabel("titleLabel", {840, 480, 4770, 645}, "Program Title", kTitle),
      versionLabel("versionLabel", {840, 1080, 1545, 285}, "VERSION No.", kHeading),
      userLabel("userLabel", {1680, 1440, 2295, 255}, "Current User:"),
      platformLabel("platformLabel", {4080, 1440, 1575, 255}, "Platform"),
      descriptionLabel("descriptionLabel", {120, 1800, 5535, 255}, "FileDescription"),
      dividers{FormLine{"divider(0)", 120, 2160, 5669, 2160, kLineWhite, 2},
               FormLine{"divider(1)", 90, 2205, 5654, 2205, kLineGrey, 1}},
      addressLabel("addressLabel", {120, 2280, 3570, 195}, kMakerAddressLine, kFitted),
      phoneLabel("phoneLabel", {120, 2520, 3855, 195}, kMakerPhoneLine, kFitted),
      websiteLabel("websiteLabel", {120, 2760, 4095, 255}, WebsiteText()),
      okButton("okButton", {4320, 2625, 1260, 345}, "OK"),
      osPlatform_(osPlatform),
      sysInfo_(sysInfo),
      users_(users) {
  // The handler keeps a pointer to this object, so the model must stay at the same address while
  // the button can be clicked.
  okButton.Click = [this] { Unload(); };
}

int32_t AboutModel::CurrentUserName(std::string& name) {
  name.assign(kUserNameCapacity, ' ');
  uint32_t size = kUserNameCapacity;
  char buffer[kUserNameCapacity];
  std::memcpy(buffer, name.data(), kUserNameCapacity);
  const bool ok = users_.GetUserNameA(buffer, &size);
  // Copies the full capacity, so the terminator and whatever follows it stay in `name`; Activate
  // cuts the text at the first NUL. The return value, not the string's length, tells whether there
  // is a name.
  name.assign(buffer, kUserNameCapacity);
  // A failed call may leave the size it would have needed; that is no name.
  if (!ok) return 0;
  return static_cast<int32_t>(size);
}

void AboutModel::Activate() {
  versionLabel.SetText(VersionText());
  titleLabel.SetText(kProductName);
  descriptionLabel.SetText(kFileDescription);
  websiteLabel.SetText(WebsiteText());

  std::string name;
  if (CurrentUserName(name) > 0) {
    userLabel.SetText("Current User: " + name.substr(0, name.find('\0')));
  } else {
    userLabel.SetText("");
  }

  platformLabel.SetText(PlatformLine());
}

std::string AboutModel::PlatformLine() const {
  // Platforms 0 to 2 get a fixed Windows label with the version after it. Other numbers fall
  // through to the system's own name, so "Linux" with release "6.1" reads "Linux, 6.1", or just
  // "Linux" when the release is empty.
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
  const std::string release = sysInfo_.SystemRelease();
  return release.empty() ? system : system + ", " + release;
}

void AboutModel::Unload() {
  if (unloaded_) return;
  // Set before the callback runs, so an OnUnload that calls Unload again returns at once instead
  // of recursing.
  unloaded_ = true;
  if (OnUnload) OnUnload();
}

}  // namespace vc
