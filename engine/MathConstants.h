#pragma once

namespace caldris
{

// The one pi of the code base; the single-precision uses round it to float.
inline constexpr double pi = 3.14159265358979323846;

} // namespace caldris
