// What the "Combine" button runs against: our engine, unless a test puts a stand-in here.
#pragma once

#include "combine/automation.h"

namespace tw::shell {

// Empty: the engine again.
void SetCombineApplication(combine::StartApplication start);

}  // namespace tw::shell
