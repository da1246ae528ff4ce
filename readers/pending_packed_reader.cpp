// Until this packing is read, its files are refused as unsupported.
#include "readers/data_readers.h"

namespace vexload {

ErrorCode ReadPacked(InputStream&, host::mxArray*, int) { return ErrorCode::kInvalidFormat; }

}  // namespace vexload
