// LPT1: the printer as a byte sink on the host. By default a file LPT1.PRN in
// the directory Tesmor was started in; `--printer PATH` appends to that file,
// `--printer '|COMMAND'` pipes into COMMAND run by /bin/sh (its output and
// errors go to /dev/null, so nothing lands on the screen). Nothing is created
// or started before the first byte is printed. Bytes pass untranslated.
//
// Closing a text file or file of bytes on LPT1 ends the print job: the file is
// closed, a command gets the end of its input and is waited for, and the next
// byte starts a new job (a new command). So `|lp` prints each job as it ends.
//
// A text file assigned to "LPT1" or "PRN" writes here (platform/dos/files.h);
// that is how the program opens its printer channel in raw mode.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

constexpr char PrinterPipePrefix = '|';
constexpr const char* DefaultPrinterFile = "LPT1.PRN";

// An empty target is the default. False with a one-line `error` for one that
// cannot be used ("|" with no command). Closes a printer still open.
bool ConfigurePrinter(const std::string& target, std::string& error);

// One byte to the printer. 0, or a DOS error: 2/3/5 when the file cannot be
// opened or the command started, 160 (device write fault) when writing fails or
// the command has gone. While the pipe is full the machine waits (interrupts
// keep running). These calls report to the caller only, not to IoResult().
uint16_t PrinterWrite(uint8_t byte);
uint16_t PrinterFlush();
// Ends the print job (see above): 0, or 160 when what was held could not be
// written or the command ended with a failure (an exit status other than 0, a
// signal). The command is waited for with the machine running; one that is
// still there after its grace time is ended. A printer that failed works again
// for the next job.
uint16_t EndPrinterJob();
// Flushes, closes the file or the pipe and waits for the command to end. The
// host's top level calls it at the end of the run.
void ClosePrinter();

}  // namespace dos
