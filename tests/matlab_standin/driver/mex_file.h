// A MEX file opened as MATLAB opens one (dlopen, LoadLibrary) and called
// through the stand-in's libmx and libmex.
#pragma once

#include <cstddef>
#include <string>

#include "call_image.h"

namespace vexload::standin {

struct MexFile {
  void* module = nullptr;
  void* entry = nullptr;              // mexFunction
  unsigned int targetApiVersion = 0;  // from mexfilerequiredapiversion
};

// Opens the file and finds its entry; on failure returns false with the
// system's reason.
bool OpenMexFile(const std::string& path, MexFile& mex, std::string& reason);

// What the stand-in saw of a call besides what a CallImage records.
struct HostChecks {
  std::size_t destroyedWhileUnwinding = 0;
};

// The stand-in's host must be started (StartHost).
CallImage CallThroughMexFile(const MexFile& mex, const CallRequest& request, HostChecks& checks);

void StartHost();
void StopHost();
std::size_t HostLiveArrays();
// The count-th numeric array asked for from now on ends the call with the
// host's out-of-memory error; 0: none does.
void RefuseHostNumericRequest(std::size_t count);

}  // namespace vexload::standin
