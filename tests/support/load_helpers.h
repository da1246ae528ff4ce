// Calls of vexload through the memory host, as a test states them.
#pragma once

#include <string>
#include <vector>

#include "host/memory_host.h"

namespace vexload::testing {

// One call with the path as its only argument.
host::CallOutcome LoadPath(host::MemoryHost& host, const std::string& path);

// The doubles of a numeric field (a number or a scale pair).
std::vector<double> NumbersOf(const host::mxArray* record, const char* fieldName);
double NumberOf(const host::mxArray* record, const char* fieldName);
std::string TextOf(const host::mxArray* record, const char* fieldName);

}  // namespace vexload::testing
