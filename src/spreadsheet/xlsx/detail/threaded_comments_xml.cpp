/*
 * Moves threaded comments between their XML parts and the threads held by a sheet's notes. The
 * persons have to be read first, because the comment reader looks up each author as a comment
 * starts. It gathers one comment at a time and attaches it, at its end tag, to the note on the
 * same cell, making a note if there is none. Writing gives the comments new ids, hands the first
 * id of each thread back to the caller, and lists the persons that the comments name.
 */
#include "spreadsheet/xlsx/detail/threaded_comments_xml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "spreadsheet/xlsx/detail/xlsx_text.h"

namespace tw::sheet {

namespace {

constexpr const char* kThreadedNs =
    "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\" "
    "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
// The author of a comment whose file named none.
constexpr const char* kNobody = "{00000000-0000-0000-0000-000000000000}";

void attr(XmlWriter& out, const char* name, std::string_view value) {
  out.raw(name);
  out.attr(value);
  out.raw("\"");
}

// A missing attribute comes as null, which must not be used to construct a string.
const char* orEmpty(const char* v) { return v ? v : ""; }

}  // namespace

void PersonsReader::start(std::string_view name, XmlAttrs a) {
  if (name != "person" || !a.get("id")) return;
  // If an id is repeated, the later person replaces the earlier one.
  persons[a.get("id")] = Person{orEmpty(a.get("displayName")), orEmpty(a.get("userId")), orEmpty(a.get("providerId"))};
}

void ThreadedCommentsReader::start(std::string_view name, XmlAttrs a) {
  if (name == "threadedComment") {
    const char* ref = a.get("ref");
    auto cell = ref ? parseA1(ref) : std::nullopt;
    // A comment with an unreadable address, or one beyond the sheet's limits, is dropped: with
    // inComment_ false its text and end tag are ignored.
    inComment_ = cell && cell->first < kMaxRows && cell->second < kMaxCols;
    if (!inComment_) return;
    row_ = cell->first;
    col_ = cell->second;
    // Starts from an empty comment, since text appends and the last one was moved from.
    comment_ = ThreadedComment{};
    comment_.id = orEmpty(a.get("id"));
    comment_.parentId = orEmpty(a.get("parentId"));
    comment_.date = orEmpty(a.get("dT"));
    const char* done = a.get("done");
    comment_.done = done && (std::strcmp(done, "1") == 0 || std::strcmp(done, "true") == 0);
    comment_.personId = a.get("personId") ? a.get("personId") : kNobody;
    // An author missing from the persons keeps the id, with an empty name.
    if (auto it = persons_.find(comment_.personId); it != persons_.end()) {
      comment_.personName = it->second.name;
      comment_.userId = it->second.userId;
      comment_.providerId = it->second.providerId;
    }
  } else if (name == "text" && inComment_) {
    inText_ = true;
  }
}

void ThreadedCommentsReader::end(std::string_view name) {
  if (name == "text") {
    inText_ = false;
  } else if (name == "threadedComment" && inComment_) {
    inComment_ = false;
    // Decoded only once the text is complete, as an escape may be split between two calls of text.
    comment_.text = decodeXlsxEscapes(comment_.text);
    auto it = std::find_if(sheet_.notes.begin(), sheet_.notes.end(),
                           [&](const Note& n) { return n.row == row_ && n.col == col_; });
    if (it == sheet_.notes.end()) {
      // The new note takes the author and text of the thread's first comment, copied before the
      // comment is moved below. A note that already exists keeps its own.
      Note n;
      n.row = row_;
      n.col = col_;
      n.author = comment_.personName;
      n.text = RichText{TextRun{comment_.text, std::nullopt}};
      sheet_.notes.push_back(std::move(n));
      // push_back may have moved the notes, so the iterator is set again.
      it = sheet_.notes.end() - 1;
    }
    it->thread.push_back(std::move(comment_));
  }
}

void ThreadedCommentsReader::text(std::string_view s) {
  if (inText_) comment_.text.append(s);
}

bool hasThreads(const Sheet& sheet) {
  return std::any_of(sheet.notes.begin(), sheet.notes.end(), [](const Note& n) { return !n.thread.empty(); });
}

bool hasThreads(const Workbook& wb) {
  return std::any_of(wb.sheets.begin(), wb.sheets.end(), [](const auto& s) { return hasThreads(*s); });
}

std::string ThreadIds::make() {
  char id[48];
  // The counter fills the last twelve hex digits: 10 ends in "00000000000A". The usual length is
  // 38 characters, and even a full 64-bit counter fits the buffer.
  std::snprintf(id, sizeof id, "{00000000-0000-4000-8000-%012llX}", static_cast<unsigned long long>(next++));
  return id;
}

void writeThreadedComments(const Sheet& sheet, ThreadIds& ids, std::vector<std::string>& rootIds, XmlWriter& out) {
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<ThreadedComments ");
  out.raw(kThreadedNs);
  out.raw(">");
  // One entry for each note, at the same index; it stays empty where the note has no thread.
  rootIds.assign(sheet.notes.size(), std::string());
  for (size_t i = 0; i < sheet.notes.size(); ++i) {
    const Note& n = sheet.notes[i];
    for (size_t k = 0; k < n.thread.size(); ++k) {
      const ThreadedComment& c = n.thread[k];
      // The ids read from the file are not reused, so replies must refer to the new root id. In a
      // thread of three, the second and third both name the first as parent. Sharing `ids` between
      // sheets keeps the numbers from repeating.
      const std::string id = ids.make();
      // The first comment opens the thread; every other one answers it.
      if (k == 0) rootIds[i] = id;
      out.raw("<threadedComment");
      attr(out, " ref=\"", cellToA1(n.row, n.col));
      if (!c.date.empty()) attr(out, " dT=\"", c.date);
      attr(out, " personId=\"", c.personId);
      attr(out, " id=\"", id);
      if (k > 0) attr(out, " parentId=\"", rootIds[i]);
      if (c.done) out.raw(" done=\"1\"");
      out.raw("><text>");
      out.text(c.text);
      out.raw("</text></threadedComment>");
    }
  }
  out.raw("</ThreadedComments>");
}

void writePersonsPart(const Workbook& wb, XmlWriter& out) {
  out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<personList ");
  out.raw(kThreadedNs);
  out.raw(">");
  // Holds views into the workbook's own strings, which do not change here. For a person seen more
  // than once, the details of the first comment are the ones written.
  std::set<std::string_view> seen;
  for (const auto& s : wb.sheets) {
    for (const Note& n : s->notes) {
      for (const ThreadedComment& c : n.thread) {
        if (!seen.insert(c.personId).second) continue;
        out.raw("<person");
        attr(out, " displayName=\"", c.personName);
        attr(out, " id=\"", c.personId);
        if (!c.userId.empty()) attr(out, " userId=\"", c.userId);
        if (!c.providerId.empty()) attr(out, " providerId=\"", c.providerId);
        out.raw("/>");
      }
    }
  }
  out.raw("</personList>");
}

}  // namespace tw::sheet
