#include "spreadsheet/runtime/chunk_pipe.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tw::sheet {
namespace {

std::string chunk(int i) {
  return std::string(size_t(i * 7919) % 300000, char('a' + i % 26));
}

TEST(ChunkPipe, HandsOverEveryChunkInOrder) {
  std::string expected, got;
  for (int i = 0; i < 400; ++i) expected += chunk(i);
  pipeChunks(
      [](const ChunkSink& sink) {
        for (int i = 0; i < 400; ++i) sink(chunk(i));
      },
      [&](std::string_view c) { got += c; });
  EXPECT_TRUE(got == expected);
}

// The maker's failure comes after every chunk it made before it, as it would without a thread.
TEST(ChunkPipe, TheMakersFailureComesAfterItsChunks) {
  int seen = 0;
  try {
    pipeChunks(
        [](const ChunkSink& sink) {
          for (int i = 0; i < 10; ++i) sink(chunk(i));
          throw std::runtime_error("damaged after ten");
        },
        [&](std::string_view) { ++seen; });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "damaged after ten");
  }
  EXPECT_EQ(seen, 10);
}

// The consumer's failure stops a maker that would otherwise never end.
TEST(ChunkPipe, TheConsumersFailureStopsTheMaker) {
  int seen = 0;
  try {
    pipeChunks(
        [](const ChunkSink& sink) {
          for (int i = 0;; ++i) sink(chunk(i));
        },
        [&](std::string_view) {
          if (++seen == 5) throw std::runtime_error("bad XML");
        });
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bad XML");
  }
  EXPECT_EQ(seen, 5);
}

}  // namespace
}  // namespace tw::sheet
