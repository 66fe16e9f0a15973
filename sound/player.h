// player: what a front needs of Player1 beyond the core's MediaPlayer: a way to be woken when a play
// has ended and to hand the queued ends to Player1Notify on its own thread.
// Trap: an end of play is only ever queued, never reported from inside Open, Play or Close (the core
// is in the middle of a page then); the wakeup may run on the sound device's thread, so it must do no
// more than post an event, and must never call back into the player.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "reader/host.h"

namespace kab::reader {

class NotifyingPlayer : public MediaPlayer {
 public:
  // Called, from whatever thread queued it, after each notification is queued; may be empty.
  virtual void SetWakeup(std::function<void()> wakeup) = 0;
  // On the front's thread: hands every queued end of play to handler, oldest first; whether any.
  virtual bool DeliverNotifications(const std::function<void(PlayResult)>& handler) = 0;
  // Whether this player makes no sound at all (the silent twin, or no audio device).
  virtual bool IsSilent() const = 0;
};

// The queue both players share: pushed from any thread, drained on the front's thread. The handler
// runs with no lock held, so it may Open, Play and Close the player that queued the result.
class NotificationQueue {
 public:
  void SetWakeup(std::function<void()> wakeup);
  void Push(PlayResult result);
  bool Deliver(const std::function<void(PlayResult)>& handler);

 private:
  std::mutex mutex_;
  std::deque<PlayResult> queued_;
  std::shared_ptr<const std::function<void()>> wakeup_;
};

}  // namespace kab::reader
