// The library's version text: reported in the field DLLVersion and after every
// error message. The build reads the version number from this line too.
#pragma once

namespace vexload {

inline constexpr char kVersionString[] = "$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $";

}  // namespace vexload
