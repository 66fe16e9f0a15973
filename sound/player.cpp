#include "sound/player.h"

#include <utility>

namespace kab::reader {

void NotificationQueue::SetWakeup(std::function<void()> wakeup) {
  auto shared = wakeup ? std::make_shared<const std::function<void()>>(std::move(wakeup)) : nullptr;
  std::lock_guard lock(mutex_);
  wakeup_ = std::move(shared);
}

void NotificationQueue::Push(PlayResult result) {
  std::shared_ptr<const std::function<void()>> wakeup;
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(result);
    wakeup = wakeup_;
  }
  // Outside the lock: a wakeup that posts to an event loop may block briefly, and the device thread
  // must not hold up a front that is draining the queue meanwhile.
  if (wakeup) (*wakeup)();
}

bool NotificationQueue::Deliver(const std::function<void(PlayResult)>& handler) {
  // Only what was queued on entry: a handler that plays again may queue more, and those wait for the
  // next turn of the front's event loop instead of keeping it here.
  size_t count;
  {
    std::lock_guard lock(mutex_);
    count = queued_.size();
  }
  for (size_t i = 0; i < count; ++i) {
    PlayResult result;
    {
      std::lock_guard lock(mutex_);
      result = queued_.front();
      queued_.pop_front();
    }
    handler(result);
  }
  return count != 0;
}

}  // namespace kab::reader
