// What the command-line tools need alike on every platform: the arguments
// and the file paths made from them in UTF-8, output bytes as written, and
// whether stderr is a terminal that draws escape sequences.
//
// On Windows a program's narrow argv holds its arguments in the ANSI code
// page, which cannot spell most of the world's file names, and the narrow
// file functions read paths in it too; there the arguments are read again
// from the wide-character command line, and paths go to the file system as
// wide characters. On Linux and macOS texts pass through unchanged.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vexload::tools {

// argv[0] to argv[argc - 1] as UTF-8 texts.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// A path from its UTF-8 text, and its UTF-8 text back.
std::filesystem::path PathOfUtf8(const std::string& text);
std::string Utf8OfPath(const std::filesystem::path& path);

// Makes stdout and stderr write LF as LF (Windows' text mode writes CR LF),
// so that the output is the same bytes on every platform.
void KeepOutputBytesAsWritten();

// True when stderr is a terminal that carries out ANSI escape sequences; on
// Windows a console does so once asked to, which this does.
bool StderrIsEscapeTerminal();

}  // namespace vexload::tools
