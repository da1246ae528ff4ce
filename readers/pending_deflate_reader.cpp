// Until this packing is read, its files are refused as unsupported.
#include "readers/data_readers.h"

namespace vexload {

ErrorCode ReadDeflated(InputStream&, host::mxArray*) { return ErrorCode::kInvalidFormat; }

}  // namespace vexload
