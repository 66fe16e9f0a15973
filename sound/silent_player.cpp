/*
 * Keeps the books of a player that makes no sound: Open checks the file, Play marks a play as
 * running, and EndPlay or Close ends it and pushes a result into the queue when that play asked
 * for one. DeliverNotifications later hands the queued results to the caller's handler. Play needs
 * an open file and uses up the request left by SetNotify.
 */
#include "sound/silent_player.h"

#include <fstream>
#include <system_error>
#include <utility>

namespace kab::reader {

void SilentPlayer::SetFileName(const fs::path& file) { file_ = file; }

void SilentPlayer::Open() {
  // Opening an open player closes it first, as the real one does.
  Close();
  std::error_code error;
  if (!fs::is_regular_file(file_, error))
    throw MediaDeviceError("cannot open " + file_.string() + ": no such file");
  std::ifstream in(file_, std::ios::binary);
  if (!in) throw MediaDeviceError("cannot open " + file_.string() + ": not readable");
  open_ = true;
}

void SilentPlayer::SetNotify(bool notify) { notify_ = notify; }

void SilentPlayer::Play() {
  if (!open_) throw MediaDeviceError("play: no file is open");
  const bool notify = std::exchange(notify_, false);
  // A play in progress goes on; only its notification request is replaced.
  playing_ = true;
  notify_this_play_ = notify;
}

void SilentPlayer::Close() {
  // Tested before the flags are cleared below; closing an idle player pushes nothing.
  if (playing_ && notify_this_play_) queue_.Push(PlayResult::kAborted);
  playing_ = false;
  notify_this_play_ = false;
  open_ = false;
}

void SilentPlayer::EndPlay() {
  if (!playing_) return;
  playing_ = false;
  if (std::exchange(notify_this_play_, false)) queue_.Push(PlayResult::kSuccessful);
}

void SilentPlayer::SetWakeup(std::function<void()> wakeup) { queue_.SetWakeup(std::move(wakeup)); }

bool SilentPlayer::DeliverNotifications(const std::function<void(PlayResult)>& handler) {
  return queue_.Deliver(handler);
}

}  // namespace kab::reader
