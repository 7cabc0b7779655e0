// Memory: the door's heap holds at most HeapLimitBytes; the largest free
// block is what an allocation could still get.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::int32_t HeapLimitBytes = 300000;

// Bytes in the largest block that GetMem could hand out now.
std::int32_t MaxAvail();
// One block of `bytes`, or nullptr when it does not fit. Held to the end.
void* GetMem(std::size_t bytes);
