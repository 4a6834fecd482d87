// A flash run's end in the tool's words: its rows summarized, what is left to
// do, and the exit status.
#pragma once

#include <vector>

#include "reporter.h"
#include "zarvik/update/update_run.h"

namespace zarvik::cli {

// Answers the exit status.
int SummarizeFlash(TReporter& reporter, const std::vector<update::TUpdateRow>& rows,
                   bool interrupted);

}  // namespace zarvik::cli
