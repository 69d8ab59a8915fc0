// The sysop's insertion of a text file into a message body ("/UP" typed as a
// body line in the console session).
#pragma once

#include "common/text_file.h"
#include "host/host.h"

namespace host {

// Asks for a DOS path on the console, copies the file's lines into `body`
// (each shown on the console, none sent to the link nor taken as an end
// line) and reports the outcome on the console. A file that cannot be
// opened or read is reported and ends the insertion, keeping the lines
// copied so far; a failure to write the body is the run-time error.
void insertFileIntoBody(Host& host, station::TextWriter& body);

}  // namespace host
