// accessibility: what a screen reader (AT-SPI through Qt's accessibility) finds in the windows:
// Memo1 as a named text with a caret, Panel1 as a panel, each choice button named by its choice's
// text, the dialog's controls named, and each new page told without moving the focus off the
// choices.
// Trap: the page is told through a notification in a status bar of its own, not by moving the
// focus to Memo1, which would take it off the choice the reader is about to press, nor on the
// focused button, whose every focus change would say the page again. The main window's focus
// changes reach the screen reader through an update handler that holds them until the page is
// told, so that the page is heard before the button the focus moved to.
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
// and named; Panel1 named as the choices' group; the window's focus changes told through the
// handler. Called once, by TForm1.
void MakeAccessible(TForm1& form);
// The buttons named by their choices (reader::ChoiceButtonName); the others, and all of them when
// choices is empty (no novel open), keep their captions as names.
void NameChoiceButtons(TForm1& form, std::span<const engine::Choice> choices);
// Tells a screen reader the new page through a notification that appears with spoken (the page's
// lines, then its choices, as the voice reads them), then the focus, held since HoldFocusForPage,
// where it ended. A page that left the focus on no button gives it to the leftmost one it shows.
void AnnouncePage(TForm1& form, const QString& spoken);
// A page is being built: the main window's focus changes are told only after the page, by
// AnnouncePage. Any other focus change there is told once the event loop is back.
void HoldFocusForPage();
// The slot dialog's radio items, its group, the edit box and the buttons named. Called by TAboutBox.
void NameDialogControls(TAboutBox& box);
// The dialog's comment line (the slot's status: 未使用ファイルです。, a slot's saved name) told as the
// description of Ok and of the checked slot, the one a reader moving between the slots is on:
// Orca reads a dialog's labels only when they have three words or more, which Japanese lacks.
void TellComment(TAboutBox& box);

}  // namespace kab::reader::qt
