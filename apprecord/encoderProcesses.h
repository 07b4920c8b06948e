// Ending other processes: the encoders a run that is gone left behind, and
// another copy of this program (the single-instance check).
#pragma once

#include "ProcessList.h"

#include <vector>

// How long a process asked to quit gets to finish its files.
constexpr int kQuitWaitMillis = 10000;

// SIGTERM to each, a wait until all ended (at most waitMillis), then SIGKILL
// to those still there; identities are checked before every signal.
void endProcesses(const std::vector<earmark::ProcessInfo>& processes, int waitMillis);

// Leftover encoders of a run that is gone: this app folder's encoder program,
// of our own user, whose region no longer exists. They are asked to stop (their
// files are finished) and killed after the wait.
void clearEncodeProcess();
