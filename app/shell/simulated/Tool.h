#pragma once

// A tool of the machine's (ffmpeg, ImageMagick's import) run to its end,
// by an argument vector, never a shell.

#include <string>
#include <vector>

// The tool's exit code; 127 when it is not installed, -1 when a signal ended it.
int RunTool(std::vector<std::string> words);
