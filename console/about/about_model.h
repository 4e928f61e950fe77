#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "console/form/elements.h"
#include "console/line/console_surface.h"
#include "console/platform/platform.h"
#include "console/platform/user_name.h"

namespace vc {

enum class LabelFont { Default, Arial12Bold };

struct LabelLook {
  LabelFont font = LabelFont::Default;
  // Grows or shrinks to its text on one line; a label that does not keeps its box and breaks
  // its text into lines within it.
  bool autoSize = false;
};

// A label of the About box with the looks its binding needs to know.
class AboutLabel : public Label {
 public:
  AboutLabel(std::string name, Twips geometry, std::string text, LabelLook look = {})
      : Label(std::move(name), geometry, std::move(text)), look_(look) {}

  const LabelLook& Look() const { return look_; }

 private:
  LabelLook look_;
};

// A straight line drawn on the form, by its end points in twips.
struct FormLine {
  std::string name;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  Colour colour;
  int width = 1;  // in pixels
};

inline constexpr Colour kLineWhite{255, 255, 255};
inline constexpr Colour kLineGrey{128, 128, 128};

// The About box. Holds no state beyond its elements: each showing builds a new one.
//
// The platform line follows the cached platform code for the three Windows families. For any
// other code, a system that names itself (SystemName() not empty and not beginning "Windows")
// shows its own name and release, e.g. "Linux, 6.1"; a system that does not, i.e. a Windows
// whose family is none of the three, shows "Windows ??, " and the code it reports now.
class AboutModel {
 public:
  static constexpr int kClientWidth = 5730;
  static constexpr int kClientHeight = 3045;
  static constexpr const char* kCaption = "About ZRV Validator Serial Comms Test";
  static constexpr uint32_t kUserNameCapacity = 128;

  AboutModel(int32_t osPlatform, SystemInfo& sysInfo, UserNameSource& users);

  // Raised by the binding each time the dialog becomes the active window, before it paints.
  void Activate();

  // The user name into `name` (128 characters, the name up to its null); the length plus one
  // on success, 0 when the system gives no name.
  int32_t CurrentUserName(std::string& name);

  bool Unloaded() const { return unloaded_; }
  // The binding's hook: closes the dialog window.
  std::function<void()> OnUnload;

  Element logo;  // the maker's logo, 32 x 37 pixels; the binding supplies the picture
  AboutLabel makerLabel, titleLabel, versionLabel, userLabel, platformLabel, descriptionLabel;
  std::array<FormLine, 2> dividers;
  AboutLabel addressLabel, phoneLabel, websiteLabel;
  CommandButton okButton;  // default and cancel button

 private:
  std::string PlatformLine() const;
  void Unload();

  int32_t osPlatform_;
  SystemInfo& sysInfo_;
  UserNameSource& users_;
  bool unloaded_ = false;
};

// The About texts that do not depend on the system.
std::string VersionText();
inline constexpr const char* kFileDescription =
    "Customer Version - to aid development of serial mode interfaces";
std::string WebsiteText();

}  // namespace vc
