// The opening tune: strings of the music macro language played in order,
// the empty string marking the end of the table (and the start again).
#pragma once

#include <array>
#include <string_view>

namespace greeter {

inline constexpr std::array<std::string_view, 21> kOpeningTune = {
    "O4T180 MLMB < L4F P4 L8EFL4G P4 L8CDL4E-",
    "L8DE-L4F P4 L8GAL4B- P8 L8AGF",
    "L2G. P4",
    "L4F P4 L8EFL4G P4 L8CDL4E-",
    "L8DCL4D P4 L8<B->CL4D P8 L8E-DC",
    "L2C. P4",
    "MN L4A L8AB-L4>C< P4 L8B-AL4G",
    "L8FGL4A P4 L8GFL4E- P8 L8DE-F",
    "L4G. L8F+ L4G P4 L8AB-",
    "L2A. P1",
    "ML L4>C P4 L8<B->CL4D P4 L8C<B-",
    "L4A L8GAL4B- P4 L8AGL4F",
    "L8E-DE-F L4G P4 L8F+G",
    "L2A. P4",
    "MN L8FFGA L4B- P8 L8B- L4>C< P4",
    "L8AGFG L4A. L8G L4F P4",
    "ML L4F P4 L8EFL4G P4 L8CDL4E-",
    "L8DE-L4F P4 L8GAL4B- P8 L8>C<B-A",
    "L4G. L8F L4G P4 L8E-D",
    "L2F.",
    "",
};

}  // namespace greeter
