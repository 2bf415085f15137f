// The automation interface served by our own spreadsheet engine, in-process.
#pragma once

#include <memory>

#include "combine/automation.h"

namespace tw::combine {

// A new engine application with its own clipboard (never the system's).
std::unique_ptr<Application> startEngineApplication();

}  // namespace tw::combine
