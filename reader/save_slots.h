// save_slots: the reader's part for a novel's user data: where they live (beside the novel, or for a
// read-only novel beside a portable program or in a directory of the user's own, the slots copied
// there once), the slot dialog with its status line and eraser, the chosen slot, the saves and their
// write-error notice, and the temporary save that all four slots share, with whether the last one
// on the page shown was written.
//
// Trap: a slot file may be missing (a novel shipped without them): that slot is fresh, its file
// made at the first save. One that exists but cannot be read is shown as such, never an error that
// ends the opening, so that another slot can still be chosen. Every save goes through a temporary
// file and a rename, so a failed save leaves the old file whole; the notice is shown and the reader
// goes on as if it had saved.
#pragma once

#include <functional>
#include <optional>

#include "engine/story.h"
#include "formats/bytes.h"
#include "formats/novel_file.h"
#include "reader/host.h"

namespace kab::reader {

class SaveSlots {
 public:
  static constexpr BytesView kTemporaryExtension = ".KA$";

  // What the slots ask of the reader that holds them.
  struct Calls {
    // The novel's variable section (title, prompts, start values), read from its .KAB.
    std::function<VariableSection()> read_variables;
    // Tells the front, and keeps the notice in the reader's status words.
    std::function<void(const Notice&)> notify;
    // Runs a dialog's handler with its failures reported, as the reader's handlers are.
    std::function<void(const std::function<void()>&)> guarded;
  };

  // The directories and the base name are the reader's, as they stand at each call; each
  // directory ends with "/".
  SaveSlots(const Host& host, const Bytes& program_directory, const Bytes& novel_directory,
            const Bytes& base_name, Calls calls)
      : host_(host),
        program_directory_(program_directory),
        novel_directory_(novel_directory),
        base_name_(base_name),
        calls_(std::move(calls)) {}

  // No user data directory decided and slot 1 chosen, as at the reader's start.
  void Reset();

  // The user data file of the novel with this extension (".D01" .. ".D04", ".KA$").
  Bytes Name(BytesView extension) const;
  // Where the user data of the novel named now live, decided at its opening (once per opening).
  void DecideDirectory();
  // A save killed half-way leaves its temporary file; the old file beside it is whole.
  void RemoveStaleTemporaries();

  // The slot dialog on box, up until it closes with Ok: slot 1 chosen, the status line of each
  // slot chosen, the eraser armed by a first press and erasing at the second.
  void RunDialog(AboutBox& box, engine::NovelState& novel);
  // The status line of the slot the box's radio item chooses, which becomes the slot in use.
  void ShowStatus(AboutBox& box);
  // The eraser pressed: armed, or the slot written fresh from the novel's variable section, which
  // novel then holds.
  void Erase(AboutBox& box, engine::NovelState& novel);

  // The slot in use, and what its status line found: fresh (unused), missing (no file yet, fresh
  // until its first save), the eraser armed.
  const Bytes& extension() const { return extension_; }
  bool fresh() const { return fresh_; }
  bool missing() const { return missing_; }
  bool eraser_armed() const { return eraser_armed_; }
  const Bytes& directory() const { return directory_; }

  // The fresh user data of the novel, from its variable section.
  Bytes FreshUserData();
  // Reads the user data file of extension into novel field by field: on a damaged file the fields
  // read before the damage keep their new values; a file that cannot be read changes nothing.
  void Load(BytesView extension, engine::NovelState& novel);
  // Writes the saved form of the reading; false when it could not be written (the write-error
  // notice has been shown).
  bool Save(BytesView extension, const engine::Story& story, const engine::NovelState& novel);
  void ShowWriteError();

  // The temporary save: whether a file of it is there, and whether the last one made on the page
  // shown was written (nullopt before one, and again at each page start).
  bool HasTemporary() const;
  void NoteTemporarySave(bool written) { temp_saved_ = written; }
  void ForgetTemporarySave() { temp_saved_.reset(); }
  std::optional<bool> temp_saved() const { return temp_saved_; }

  // While it lives the temporary save is the slot read; the slot in use comes back however the
  // scope ends, so that the next close saves into it.
  class ReadingTemporary {
   public:
    explicit ReadingTemporary(SaveSlots& owner) : slots_(owner), saved_(owner.extension_) {
      slots_.extension_ = Bytes(kTemporaryExtension);
    }
    ~ReadingTemporary() { slots_.extension_ = saved_; }
    ReadingTemporary(const ReadingTemporary&) = delete;
    ReadingTemporary& operator=(const ReadingTemporary&) = delete;

   private:
    SaveSlots& slots_;
    Bytes saved_;
  };

 private:
  Bytes NovelName(BytesView extension) const;

  Host host_;
  const Bytes& program_directory_;
  const Bytes& novel_directory_;
  const Bytes& base_name_;
  Calls calls_;
  Bytes directory_;
  Bytes extension_ = ".D01";
  bool fresh_ = false;
  bool missing_ = false;
  bool eraser_armed_ = false;
  std::optional<bool> temp_saved_;
};

}  // namespace kab::reader
