// The status line on row 25 and the help screen.
#pragma once

#include "app/capture.h"
#include "config/setup_record.h"

namespace StatusLine {

void ShowStatusLine(Setup::SetupRecord& setup, Capture::CaptureBuffer& capture);
void ShowHelp();

}  // namespace StatusLine
