// Packings whose readers are not written yet are refused as unsupported.
#include "readers/data_readers.h"

namespace vexload {

ErrorCode ReadDeltaCompressed(InputStream&, host::mxArray*) { return ErrorCode::kInvalidFormat; }
ErrorCode ReadPacked(InputStream&, host::mxArray*, int) { return ErrorCode::kInvalidFormat; }
ErrorCode ReadDeflated(InputStream&, host::mxArray*) { return ErrorCode::kInvalidFormat; }

}  // namespace vexload
