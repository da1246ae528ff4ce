#include "mex_file.h"

#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "standin_host.h"

namespace vexload::standin {

namespace {

using ApiVersionQuery = void (*)(unsigned int*, unsigned int*);

// Takes text in which a newline ends each line, as the host joins evaluated commands: "a\nb\n"
// gives "a" and "b". Text after the last newline is dropped, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

ValueImage ImageOf(const char* field, const mxArray* value) {
  ValueImage image;
  image.field = field;
  // A field without a value keeps its name, with the defaults of ValueImage for the rest.
  if (value == nullptr) return image;
  image.rows = mxGetM(value);
  image.columns = mxGetN(value);
  image.classId = mxGetClassID(value);
  if (mxIsChar(value)) {
    image.kind = ValueKind::kChar;
    // One more than the element count, for the terminator: with less room mxGetString cuts the
    // text and returns 1, and the bytes would stay empty.
    std::vector<char> text(mxGetNumberOfElements(value) + 1);
    if (mxGetString(value, text.data(), text.size()) == 0) image.bytes = text.data();
  } else if (mxIsNumeric(value)) {
    image.kind = ValueKind::kNumeric;
    const auto* data = static_cast<const char*>(mxGetData(value));
    // The raw bytes of the elements: a 2 by 3 array of 8-byte elements gives 48.
    if (data != nullptr) image.bytes.assign(data, mxGetNumberOfElements(value) * mxGetElementSize(value));
  } else if (mxIsStruct(value)) {
    image.kind = ValueKind::kStruct;
  }
  return image;
}

#ifdef _WIN32
// A length of -1 makes the count include the terminator, which the last resize drops: "ab" counts
// 3 and ends with size 2. A failed conversion counts 0 and ends as an empty string.
std::wstring Wide(const std::string& text) {
  const int count = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(count > 0 ? count : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), count);
  wide.resize(wide.size() - 1);
  return wide;
}

void* Symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
void* Symbol(void* module, const char* name) { return dlsym(module, name); }
#endif

}  // namespace

bool OpenMexFile(const std::string& path, MexFile& mex, std::string& reason) {
#ifdef _WIN32
  HMODULE module = LoadLibraryW(Wide(path).c_str());
  if (module == nullptr) {
    // Read before any other call can replace the thread's last error.
    const DWORD code = GetLastError();
    reason = "LoadLibrary failed with error " + std::to_string(code) +
             (code == ERROR_MOD_NOT_FOUND ? " (a DLL it needs was not found)" : "");
    return false;
  }
  mex.module = module;
#else
  // As MATLAB opens a MEX file: every symbol bound now, none made global.
  mex.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (mex.module == nullptr) {
    reason = dlerror();
    return false;
  }
#endif
  mex.entry = Symbol(mex.module, "mexFunction");
  if (mex.entry == nullptr) {
    reason = "no mexFunction";
    return false;
  }
  // The query is optional: without it targetApiVersion keeps its value and the file still opens.
  if (void* query = Symbol(mex.module, "mexfilerequiredapiversion")) {
    unsigned int release = 0;
    reinterpret_cast<ApiVersionQuery>(query)(&release, &mex.targetApiVersion);
  }
  return true;
}

CallImage CallThroughMexFile(const MexFile& mex, const CallRequest& request, HostChecks& checks) {
  std::vector<const mxArray*> arguments;
  mxArray* argument = nullptr;
  // Any other kind of argument leaves the pointer null, so the entry is called with nrhs 0.
  if (request.argument == Argument::kPath) argument = mxCreateString(request.path.c_str());
  if (request.argument == Argument::kNumber) argument = mxCreateDoubleScalar(0);
  if (argument != nullptr) arguments.push_back(argument);

  standin_CallOutcome outcome{};
  standin_CallMexFunction(reinterpret_cast<standin_MexFunction>(mex.entry), request.outputs,
                          static_cast<int>(arguments.size()), arguments.data(), &outcome);
  CallImage image;
  image.errorRaised = outcome.errorRaised != 0;
  image.errorIdentifier = outcome.errorIdentifier;
  image.errorMessage = outcome.errorMessage;
  image.printedText = outcome.printedText;
  image.evaluatedCommands = Lines(outcome.evaluatedCommands);
  image.arraysLeftToHost = outcome.arraysLeftToHost;
  image.hasResult = outcome.result != nullptr;
  checks.destroyedWhileUnwinding = outcome.destroyedWhileUnwinding;
  if (outcome.result != nullptr) {
    // A result that is not a struct has 0 fields, so hasResult is true while fields stays empty.
    const int count = mxGetNumberOfFields(outcome.result);
    for (int i = 0; i < count; ++i) {
      const char* name = mxGetFieldNameByNumber(outcome.result, i);
      image.fields.push_back(ImageOf(name, mxGetField(outcome.result, 0, name)));
    }
    // The caller owns the result, and ImageOf has copied what is needed from it by now.
    mxDestroyArray(outcome.result);
  }
  if (argument != nullptr) mxDestroyArray(argument);
  return image;
}

void StartHost() { standin_StartHost(); }
void StopHost() { standin_StopHost(); }
std::size_t HostLiveArrays() { return standin_LiveArrayCount(); }
void RefuseHostNumericRequest(std::size_t count) { standin_RefuseNumericRequest(count); }

}  // namespace vexload::standin
