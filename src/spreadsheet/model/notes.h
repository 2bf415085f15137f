// Notes (the comments of older spreadsheet versions) on cells, and what a paste does to them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "spreadsheet/model/rich_text.h"

namespace tw::sheet {

struct Range;

// Where a note's box lies, as the drawing of the file anchors it: columns and rows 0-based, offsets in
// pixels (left column, its offset, top row, its offset, right column, offset, bottom row, offset).
using NoteAnchor = std::array<uint32_t, 8>;

// One comment of a thread (the newer comments, with replies), as the file gives it. The note that
// holds the thread keeps the text that older versions show instead.
struct ThreadedComment {
  std::string id, parentId;  // GUIDs; parentId empty for the comment that opens the thread
  std::string date;          // as the file writes it
  std::string text;
  bool done = false;
  std::string personId, personName, userId, providerId;  // its author
  bool operator==(const ThreadedComment&) const = default;
};

struct Note {
  uint32_t row = 0, col = 0;
  std::string author;
  RichText text;
  bool visible = false;               // shown all the time, not only when the cell is pointed at
  std::optional<NoteAnchor> anchor;   // none: where a new note's box goes
  std::vector<ThreadedComment> thread;  // empty for a plain note
  bool operator==(const Note&) const = default;
};

// The box a note gets when its file gave none.
NoteAnchor defaultNoteAnchor(uint32_t row, uint32_t col);

// Replaces the notes of `to` in `area` by those of `from` in `source`, moved by (dRow, dCol), which
// takes `source` onto `area`.
void pasteNotes(const std::vector<Note>& from, const Range& source, const Range& area, int64_t dRow,
                int64_t dCol, std::vector<Note>& to);

}  // namespace tw::sheet
