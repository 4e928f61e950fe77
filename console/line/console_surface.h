#pragma once

namespace vc {

// A vend lamp: idle until its channel vends (and, every lamp, again at each new vend), flashing
// while the vend is shown, vended once the flash is over.
enum class LampState { Idle, Flashing, Vended };

// A check box's value. Only the program greys a box; the operator's click moves between
// unticked and ticked.
enum class CheckState { Unticked = 0, Ticked = 1, Grey = 2 };

// The few elements of the main window that the decoder and the status query touch.
class ConsoleSurface {
 public:
  virtual ~ConsoleSurface() = default;
  // Lamp of channel index + 1.
  virtual void SetLamp(int index, LampState state) = 0;
  virtual void SetBusyLabelVisible(bool visible) = 0;
  // The lock-out set in its order: inhibitBoxes 0..15, enableValidatorBox, acceptButton,
  // rejectButton, checkStatusButton, escrowBox.
  virtual void SetLockoutEnabled(bool enabled) = 0;
  // Check box values set by the program (raising Click when the value changes).
  virtual void SetChannelBox(int index, CheckState value) = 0;
  virtual void SetEscrowBox(CheckState value) = 0;
};

}  // namespace vc
