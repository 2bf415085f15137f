// The automation interface served by our own spreadsheet engine, in-process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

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

}  // namespace tw::combine
