// silent_player: Player1 without sound, for batch runs and tests: it opens, plays, reports and closes
// like the real player, but a play lasts until EndPlay (the batch command "musicend") or Close.
// Trap: Open still insists on a readable file, so a novel whose sound file is broken takes the same
// path (a media device error) as with the real player.
#pragma once

#include "sound/player.h"

namespace kab::reader {

class SilentPlayer : public NotifyingPlayer {
 public:
  void SetFileName(const fs::path& file) override;
  // Throws MediaDeviceError when the file is not a readable regular file.
  void Open() override;
  // The request holds for the next Play only.
  void SetNotify(bool notify) override;
  // Throws MediaDeviceError when nothing is open.
  void Play() override;
  void Close() override;

  void SetWakeup(std::function<void()> wakeup) override;
  bool DeliverNotifications(const std::function<void(PlayResult)>& handler) override;
  bool IsSilent() const override { return true; }

  // The play in progress reaches the end of its file: kSuccessful when it was started with the
  // notification request on. Does nothing when nothing plays.
  void EndPlay();

  bool IsOpen() const { return open_; }
  bool IsPlaying() const { return playing_; }

 private:
  NotificationQueue queue_;
  fs::path file_;
  bool open_ = false;
  bool playing_ = false;
  bool notify_ = false;           // the request for the next Play
  bool notify_this_play_ = false;
};

}  // namespace kab::reader
