// Turning an ErrorCode into the host error.
#pragma once

#include <string>

#include "result/error_code.h"

namespace vexload {

inline constexpr char kVersionString[] = "$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $";

// "vexload error #<code>: <text>", LF, "Using DLL: " and the version text.
std::string ErrorMessage(ErrorCode code);
// The identifier that lets a caller's catch tell the failures apart.
const char* ErrorIdentifier(ErrorCode code);

// Code 0 does nothing; any other code raises the host error, which in MATLAB
// and Octave does not return.
void ReportError(ErrorCode code);

}  // namespace vexload
