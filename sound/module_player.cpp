/*
 * Forwards calls to a player created by a module that is opened with dlopen when a call first
 * needs it. The load is tried once; wakeup and failure callbacks set before it are kept and handed
 * to the inner player. Without a module, Open and Play throw, while SetFileName and SetNotify do
 * nothing.
 */
#include "sound/module_player.h"

#include <dlfcn.h>

#include <utility>

namespace kab::reader {

ModulePlayer::ModulePlayer(std::vector<std::filesystem::path> candidates) : candidates_(std::move(candidates)) {}

// The module stays loaded; only its player goes.
ModulePlayer::~ModulePlayer() = default;

bool ModulePlayer::Load() {
  // Set before the attempt, so a failed load is neither repeated nor reported again.
  if (std::exchange(tried_, true)) return inner_ != nullptr;
  std::string reasons;
  for (const std::filesystem::path& candidate : candidates_) {
    // Passed over without a reason, so a list of only relative paths ends in "none found".
    if (!candidate.is_absolute()) continue;
    void* module = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      const char* why = ::dlerror();
      reasons += std::string(reasons.empty() ? "" : "; ") + (why ? why : candidate.string());
      continue;
    }
    auto entry = reinterpret_cast<SoundModuleEntry>(::dlsym(module, kSoundModuleEntry));
    DevicePlayer* player = entry ? entry() : nullptr;
    if (player == nullptr) {
      reasons += std::string(reasons.empty() ? "" : "; ") + candidate.string() + ": no player in it";
      continue;
    }
    inner_.reset(player);
    if (wakeup_) inner_->SetWakeup(wakeup_);
    if (failed_) inner_->OnDeviceFailure(failed_);
    return true;
  }
  load_error_ = "cannot load the sound module: " + (reasons.empty() ? std::string("none found") : reasons);
  // Only a callback set before this attempt hears of it; one set later is merely stored.
  if (failed_) failed_(load_error_);
  return false;
}

bool ModulePlayer::OpenDevice() { return Load() && inner_->OpenDevice(); }

void ModulePlayer::OnDeviceFailure(std::function<void(const std::string&)> failed) {
  failed_ = std::move(failed);
  if (inner_) inner_->OnDeviceFailure(failed_);
}

void ModulePlayer::SetFileName(const fs::path& file) {
  if (Load()) inner_->SetFileName(file);
}

void ModulePlayer::Open() {
  if (!Load()) throw MediaDeviceError(load_error_);
  inner_->Open();
}

void ModulePlayer::SetNotify(bool notify) {
  if (Load()) inner_->SetNotify(notify);
}

void ModulePlayer::Play() {
  if (!Load()) throw MediaDeviceError(load_error_);
  inner_->Play();
}

void ModulePlayer::Close() {
  // Does not load the module: without an inner player, nothing can be open.
  if (inner_) inner_->Close();
}

void ModulePlayer::SetWakeup(std::function<void()> wakeup) {
  wakeup_ = wakeup;
  if (inner_) inner_->SetWakeup(std::move(wakeup));
}

bool ModulePlayer::DeliverNotifications(const std::function<void(PlayResult)>& handler) {
  return inner_ && inner_->DeliverNotifications(handler);
}

}  // namespace kab::reader
