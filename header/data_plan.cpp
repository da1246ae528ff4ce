#include "header/data_plan.h"

#include "readers/data_array.h"

namespace vexload {

host::mxArray* CreateDataArray(const DataBlockPlan& plan) {
  const host::mwSize dimensions[2] = {plan.rows, plan.columns};
  return host::mxCreateNumericArray_730(2, dimensions, plan.elementClass, host::mxREAL);
}

std::uint64_t MinimumDataBlockBytes(const DataBlockPlan& plan) {
  return MinimumDataBlockBytes(plan.packing, plan.rows, plan.columns, ElementSizeOfClass(plan.elementClass));
}

}  // namespace vexload
