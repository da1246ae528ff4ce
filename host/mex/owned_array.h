// One owner for a host array that is not yet stored anywhere: it is destroyed
// when the owner goes, on every path, unless released into a structure.
// For programs over the memory host (tests, tools, benchmarks); the entry
// point does without it, since MathWorks documents that mxDestroyArray is not
// to be called from a destructor.
#pragma once

#include <memory>

#include "host/mex/host_api.h"

namespace vexload::host {

struct ArrayDestroyer {
  void operator()(mxArray* array) const { mxDestroyArray(array); }
};

using OwnedArray = std::unique_ptr<mxArray, ArrayDestroyer>;

}  // namespace vexload::host
