#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "spreadsheet/model/model.h"

namespace tw::sheet {
namespace {

// Texts of every size class the pool keeps its sizes in come back whole and followed by a NUL.
TEST(StringPool, KeepsTextsOfEverySizeWhole) {
  StringPool pool;
  std::vector<std::string> texts;
  for (size_t size : {0, 1, 127, 128, 129, 16383, 16384, 2097151, 2097152, 3000000}) {
    std::string t(size, 'x');
    for (size_t i = 0; i < size; i += 97) t[i] = char('a' + i % 26);
    texts.push_back(t);
  }
  texts.push_back(std::string("with\0nul", 8));
  std::vector<uint32_t> ids;
  for (const std::string& t : texts) ids.push_back(pool.append(t));
  // An empty view with no data, as a reader of an empty XLS string hands over.
  texts.push_back("");
  ids.push_back(pool.append(std::string_view()));
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string_view got = pool.get(ids[i]);
    EXPECT_EQ(got, texts[i]) << "size " << texts[i].size();
    EXPECT_EQ(got.data()[got.size()], '\0');
  }
}

// add() finds every equal text, whether it came by add, append or addRecent, across the growth of its
// table; addRecent finds a text it met recently.
TEST(StringPool, AddFindsEqualTextsHoweverTheyCame) {
  StringPool pool;
  std::vector<uint32_t> byAppend, byRecent, byAdd;
  for (int i = 0; i < 30000; ++i) {
    const std::string t = "text " + std::to_string(i);
    if (i % 3 == 0) byAppend.push_back(pool.append(t));
    if (i % 3 == 1) byRecent.push_back(pool.addRecent(t));
    if (i % 3 == 2) byAdd.push_back(pool.add(t));
  }
  const size_t size = pool.size();
  for (int i = 0; i < 30000; ++i) {
    const std::string t = "text " + std::to_string(i);
    const uint32_t id = pool.add(t);
    EXPECT_EQ(pool.get(id), t);
    const std::vector<uint32_t>& ids = i % 3 == 0 ? byAppend : i % 3 == 1 ? byRecent : byAdd;
    EXPECT_EQ(id, ids[size_t(i / 3)]);
  }
  EXPECT_EQ(pool.size(), size);
  EXPECT_EQ(pool.addRecent("text 29998"), byRecent.back());
}

}  // namespace
}  // namespace tw::sheet
