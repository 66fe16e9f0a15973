// module_player: Player1 for KAB, with the SDL2_mixer player in the sound module, loaded at the
// device's opening (after the window's first paint) or at the first sound, whichever comes first.
// Until then it is silent and has nothing to report. When no module loads, it is a player without a
// device, as the SDL player is when no device opens: every Open throws MediaDeviceError, and why is
// told once through OnDeviceFailure.
// Trap: the module is only looked for in the places given, absolute paths of the program's own
// (its directory, the installed library directory), never through the library search path or
// anywhere a novel could name.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "sound/device_player.h"

namespace kab::reader {

class ModulePlayer : public DevicePlayer {
 public:
  // The module files to try, in order.
  explicit ModulePlayer(std::vector<std::filesystem::path> candidates);
  ~ModulePlayer() override;
  ModulePlayer(const ModulePlayer&) = delete;
  ModulePlayer& operator=(const ModulePlayer&) = delete;

  bool OpenDevice() override;
  void OnDeviceFailure(std::function<void(const std::string&)> failed) override;

  void SetFileName(const fs::path& file) override;
  void Open() override;
  void SetNotify(bool notify) override;
  void Play() override;
  void Close() override;

  void SetWakeup(std::function<void()> wakeup) override;
  bool DeliverNotifications(const std::function<void(PlayResult)>& handler) override;
  bool IsSilent() const override { return !inner_ || inner_->IsSilent(); }

  // Whether the module is loaded, trying once; when not, LoadError() says why.
  bool Load();
  const std::string& LoadError() const { return load_error_; }

 private:
  std::vector<std::filesystem::path> candidates_;
  std::unique_ptr<DevicePlayer> inner_;
  bool tried_ = false;
  std::string load_error_;
  std::function<void()> wakeup_;
  std::function<void(const std::string&)> failed_;
};

}  // namespace kab::reader
