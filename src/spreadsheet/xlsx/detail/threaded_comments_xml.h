// Threaded comments in an XLSX package: the persons part of the workbook and the threaded-comments
// part of each sheet, beside the notes that older versions read in their place.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "spreadsheet/model/model.h"
#include "spreadsheet/xlsx/detail/xml_stream.h"
#include "spreadsheet/xlsx/detail/xml_writer.h"

namespace tw::sheet {

inline constexpr const char* kThreadedCommentRel =
    "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment";
inline constexpr const char* kPersonRel = "http://schemas.microsoft.com/office/2017/10/relationships/person";

struct Person {
  std::string name, userId, providerId;
};

// Reads the persons part: id -> person.
class PersonsReader : public XmlHandler {
 public:
  void start(std::string_view name, XmlAttrs attrs) override;
  void end(std::string_view) override {}
  std::map<std::string, Person> persons;
};

// Reads a sheet's threaded comments into the threads of its notes; a comment on a cell without a
// note makes one with the comment's text.
class ThreadedCommentsReader : public XmlHandler {
 public:
  ThreadedCommentsReader(Sheet& sheet, const std::map<std::string, Person>& persons)
      : sheet_(sheet), persons_(persons) {}
  void start(std::string_view name, XmlAttrs attrs) override;
  void end(std::string_view name) override;
  void text(std::string_view s) override;

 private:
  Sheet& sheet_;
  const std::map<std::string, Person>& persons_;
  bool inComment_ = false, inText_ = false;
  uint32_t row_ = 0, col_ = 0;
  ThreadedComment comment_;
};

// Whether any note of the sheet, or of the workbook, has a thread.
bool hasThreads(const Sheet& sheet);
bool hasThreads(const Workbook& wb);

// Ids for the threads of a workbook being written: each comment gets one of its own, so that a thread
// pasted twice is two threads. `next` counts on across the sheets.
struct ThreadIds {
  uint64_t next = 1;
  std::string make();
};

// The threaded-comments part of a sheet; `rootIds` receives, by note index, the id of the comment that
// opens its thread (empty for a plain note), which the note's author names.
void writeThreadedComments(const Sheet& sheet, ThreadIds& ids, std::vector<std::string>& rootIds, XmlWriter& out);
// The persons part: every author of a thread in the workbook.
void writePersonsPart(const Workbook& wb, XmlWriter& out);

}  // namespace tw::sheet
