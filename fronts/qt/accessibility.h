// accessibility: what a screen reader (AT-SPI through Qt's accessibility) finds in the windows:
// Memo1 as a named text with a caret, Panel1 as a panel, each choice button named by its choice's
// text, the dialog's controls named, and each new page told without moving the focus off the
// choices.
// Trap: the page is told through the accessible description of the button that has the focus; a
// screen reader speaks a change of the focused object's description, while moving the focus to
// Memo1 would take it off the choice the reader is about to press.
#pragma once

#include <QString>
#include <span>
#include <vector>

#include "engine/page.h"
#include "formats/bytes.h"

namespace kab::reader::qt {

class TForm1;
class TAboutBox;

// Memo1 readable by the keyboard (a caret, selection with Shift and the arrows, reached with Tab)
// and named; Panel1 named as the choices' group. Called once, by TForm1.
void MakeAccessible(TForm1& form);
// The buttons named by their choices (reader::ChoiceButtonName); the others, and all of them when
// choices is empty (no novel open), keep their captions as names.
void NameChoiceButtons(TForm1& form, std::span<const engine::Choice> choices);
// Tells a screen reader the new page through the focused choice button (or the one the reader
// focuses, the leftmost), clearing it from the others, and through a notification that appears
// with spoken (the page's lines, then its choices, as the voice reads them). A page that left the
// focus on no button gives it to that button.
void AnnouncePage(TForm1& form, const QString& page_text, const QString& spoken);
// The slot dialog's radio items, its group, the edit box and the buttons named. Called by TAboutBox.
void NameDialogControls(TAboutBox& box);
// The dialog's comment line (the slot's status: 未使用ファイルです。, a slot's saved name) told as the
// description of Ok and of the checked slot, the one a reader moving between the slots is on:
// Orca reads a dialog's labels only when they have three words or more, which Japanese lacks.
void TellComment(TAboutBox& box);

}  // namespace kab::reader::qt
