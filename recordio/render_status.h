// What rendering a number into a field came to (rendering.h).
#pragma once

namespace recordio {

enum class RenderStatus { fits, overflow, noMemory };

}  // namespace recordio
