// The structure a successful call returns: 31 named fields.
#pragma once

#include <array>
#include <string>

#include "attributes/attributes.h"
#include "header/buffer_header.h"
#include "header/legacy_header.h"
#include "host/host_api.h"

namespace vexload {

inline constexpr std::array<const char*, 31> kResultFieldNames = {
    "Tarvo",  "Source", "Data",   "PackType", "IType",    "Grid",     "Nx",     "Ny",
    "Nz",     "Nf",     "ScaleX", "ScaleY",   "ScaleZ",   "ScaleF",   "ScaleI", "UnitX",
    "UnitY",  "UnitZ",  "UnitF",  "UnitI",    "LabelX",   "LabelY",   "LabelZ", "LabelF",
    "LabelI", "Comment1", "Comment2", "Date", "Time",     "Attributes", "DLLVersion"};

// A 1x1 structure whose 31 fields are empty.
host::mxArray* CreateResultRecord();

// A value the host cannot make is left out; nothing is written through it.
void SetStringField(host::mxArray* record, const char* fieldName, const char* text);
void SetScalarField(host::mxArray* record, const char* fieldName, double value);
void SetScaleField(host::mxArray* record, const char* fieldName, double factor, double offset);

// Both set the 30 fields other than Data.
void FillLegacyFields(host::mxArray* record, const LegacyImageHeader& header, const std::string& attributeText,
                      const char* source);
void FillBufferFields(host::mxArray* record, const BufferHeader& header, const HeaderText& headerText,
                      const std::string& attributeText, const char* source);

}  // namespace vexload
