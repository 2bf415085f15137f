// Making a stream of chunks on one thread while another consumes them: inflating a large part while
// its XML is parsed.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tw::sheet {

using ChunkSink = std::function<void(std::string_view)>;

// Runs `produce` on a thread of its own, handing the chunks it gives its sink through a few buffers
// to `sink` on this thread, in order. A failure of either is thrown here once both have stopped:
// `sink`'s first, else `produce`'s after every chunk made before it was consumed, as running
// `produce(sink)` here would. Runs `produce(sink)` here where no thread is to be had.
void pipeChunks(const std::function<void(const ChunkSink&)>& produce, const ChunkSink& sink);

}  // namespace tw::sheet
