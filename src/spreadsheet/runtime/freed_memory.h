// A run reads and stacks file after file, freeing blocks and taking the same sizes again. The C library
// hands large freed blocks back to the system at once, and pages taken afresh cost a fault each (on
// virtual machines more than reading the file). A program keeps freed memory for the length of a run
// and gives it back after.
#pragma once

namespace tw::sheet {

// For the whole process: call once at start-up, before any thread starts.
void keepFreedMemory();

// Gives back what the process keeps: freed heap memory and the engine's spare blocks.
void releaseFreedMemory();

}  // namespace tw::sheet
