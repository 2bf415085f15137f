// The automation interface served by our own spreadsheet engine, in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "combine/automation.h"

namespace tw::combine {

// A new engine application with its own clipboard (never the system's).
//
// A paste and a sheet copy run on a worker thread while the caller goes on (closes the source, opens
// the next file); the next call that needs their result waits for them, and a failure of theirs is
// thrown there. Calls come from one thread at a time, as before.
std::unique_ptr<Application> startEngineApplication();

// A paste or sheet copy of fewer cells is done within the call: a thread would cost more than it saves.
inline constexpr size_t kCellsWorthAThread = 10000;

// The same, running `beforeBackgroundWork` on the worker thread before each paste or sheet copy: tests
// use it to hold that work back or make it fail.
std::unique_ptr<Application> startEngineApplicationWithHook(std::function<void()> beforeBackgroundWork);

// Starts an engine application that reads `names`, the files it will be asked to open in this order,
// ahead of their turn where the machine has cores to spare; a file's failure is still thrown when it
// is opened. Asked for other files, or in another order, it opens them in turn.
StartApplication engineApplicationReadingAhead(std::vector<std::string> names);
// The same, reading at most `depth` files ahead, guessed to take at most `budget` bytes between them.
StartApplication engineApplicationReadingAhead(std::vector<std::string> names, size_t depth, uint64_t budget);

}  // namespace tw::combine
