// The entries of the window messages whose payloads the window kit defines
// (WinMessages.h has the numbers and the mechanism's notes). Include this
// header wherever one of them is posted, sent or read.
#pragma once

#include "WinMessages.h"

struct SpeedTestJob;
struct SpeedTestJobRelease;

// clang-format off
// message                                              wParam                                       lParam
template <> struct WindowMessageTraits<WM_SPEED_TEST_DONE>       : kwin::Carries<kwin::Owned<SpeedTestJob, SpeedTestJobRelease>, kwin::None> {};
// clang-format on
