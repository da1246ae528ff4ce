#!/usr/bin/env bash
# Checks what a MEX file imports and exports:
#   - from MATLAB's libraries (libmx, libmex) only functions of the documented
#     C API, under the names that -R2017b gives them (the list below);
#   - from anything else, only the system's own libraries: on Linux the C
#     library, libm, the shared libgcc (not linked in) and zlib, and no
#     libstdc++ (MATLAB loads its own, older one first); on Windows no DLL
#     but libmx.dll, libmex.dll and Windows' own, so the C++ runtime and zlib
#     are inside the file;
#   - it exports mexFunction and mexfilerequiredapiversion, nothing else.
#
#   check_mex_file.sh elf MEX_FILE OBJDUMP NM
#   check_mex_file.sh pe MEX_FILE OBJDUMP
set -euo pipefail
export LC_ALL=C

DOCUMENTED=(
  # C MEX API (libmex)
  mexEvalString mexPrintf mexErrMsgTxt mexErrMsgIdAndTxt
  # C Matrix API (libmx); the _730 names are those of the functions that take
  # sizes or indices, as -R2017b (64-bit mwSize) names them
  mxCreateNumericArray_730 mxCreateUninitNumericArray_730 mxCreateDoubleMatrix_730 mxCreateDoubleScalar mxCreateString
  mxCreateStructArray_730 mxDestroyArray mxSetField_730 mxGetField_730 mxGetNumberOfFields
  mxGetFieldNameByNumber mxIsChar mxIsCell mxGetCell_730 mxIsStruct mxIsNumeric mxGetClassID mxGetM mxGetN
  mxGetNumberOfElements mxGetElementSize mxGetData mxGetPr mxArrayToString mxArrayToUTF8String
  mxGetString_730
)
EXPORTS="mexFunction mexfilerequiredapiversion"

kind=$1 mex_file=$2 objdump=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
documented() { [[ " ${DOCUMENTED[*]} " == *" $1 "* ]]; }

echo "MEX file: $mex_file"
if [ "$kind" = elf ]; then
  nm=$4
  needed=$("$objdump" -p "$mex_file" | awk '$1 == "NEEDED" { print $2 }')
  echo "Libraries it needs: $(echo $needed)"
  for library in $needed; do
    case "$library" in
      libmx.so | libmex.so | libc.so.6 | libm.so.6 | libgcc_s.so.1 | libz.so.1 | ld-linux*.so.*) ;;
      *) fail "needs $library" ;;
    esac
  done
  # MATLAB's errors unwind through the MEX file: GCC advises the shared libgcc
  # (its unwinder) where exceptions cross shared libraries.
  [[ " $(echo $needed) " == *" libgcc_s.so.1 "* ]] || fail "has libgcc linked in (-static-libgcc)"
  # What the system's libraries that it needs define, for names they do not
  # version (zlib's).
  system_symbols=" "
  while read -r library path; do
    case "$library" in libmx.so | libmex.so) continue ;; esac
    [[ " $(echo $needed) " == *" $library "* ]] || continue  # only what the MEX file itself needs
    [ -f "$path" ] && system_symbols+="$("$nm" -D --defined-only "$path" | awk '{ sub(/@.*/, "", $NF); print $NF }' |
      tr '\n' ' ')"
  done < <(ldd "$mex_file" | awk '$2 == "=>" && $3 ~ /^\// { print $1, $3 }')
  from_matlab=() system_versions=() from_system_unversioned=()
  while read -r type symbol; do
    name=${symbol%%@*}
    if [[ "$symbol" == *@* ]]; then
      version=${symbol#*@}
      version=${version#@}
      case "$version" in
        GLIBC_* | GCC_* | ZLIB_*) system_versions+=("$version") ;;
        *) fail "imports $name of $version" ;;
      esac
    elif documented "$name"; then
      from_matlab+=("$name")
    elif [[ "$name" != mx* && "$name" != mex* && "$system_symbols" == *" $name "* ]]; then
      from_system_unversioned+=("$name")
    elif [[ "$type" == [wv] && "$name" != mx* && "$name" != mex* ]]; then
      :  # weak: may stay unresolved
    else
      fail "imports $name, which is no documented C API function"
    fi
  done < <("$nm" -D --undefined-only "$mex_file" | awk '{ print $(NF - 1), $NF }')
  echo "From libmx and libmex (${#from_matlab[@]}): $(printf '%s\n' "${from_matlab[@]}" | sort | tr '\n' ' ')"
  echo "From the system's libraries without a symbol version (${#from_system_unversioned[@]}): ${from_system_unversioned[*]}"
  newest() { printf '%s\n' "${system_versions[@]}" | grep "^$1" | sort -V | tail -n 1; }
  echo "Newest symbol versions of the system's libraries: $(newest GLIBC_) $(newest GCC_) $(newest ZLIB_)"
  exports=$("$nm" -D --defined-only "$mex_file" | awk '{ print $NF }' | sort | tr '\n' ' ')
else
  imports=$("$objdump" -p "$mex_file" | awk '
    /^\tDLL Name: / { dll = $3; print "DLL", dll; next }
    dll != "" && /^\t[0-9a-f]+\t/ { print "IMPORT", dll, $NF; next }
    /^$/ { dll = "" }')
  dlls=$(awk '$1 == "DLL" { print $2 }' <<<"$imports")
  echo "DLLs it needs: $(echo $dlls)"
  for dll in $dlls; do
    case "${dll,,}" in
      libmx.dll | libmex.dll | kernel32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) fail "needs $dll" ;;
    esac
  done
  from_matlab=()
  while read -r _ dll name; do
    case "${dll,,}" in
      libmx.dll | libmex.dll)
        if documented "$name"; then from_matlab+=("$name"); else fail "imports $name from $dll"; fi ;;
    esac
  done < <(grep '^IMPORT' <<<"$imports")
  echo "From libmx.dll and libmex.dll (${#from_matlab[@]}): $(printf '%s\n' "${from_matlab[@]}" | sort | tr '\n' ' ')"
  for dll in $dlls; do
    case "${dll,,}" in libmx.dll | libmex.dll) continue ;; esac
    echo "From $dll: $(awk -v dll="$dll" '$1 == "IMPORT" && $2 == dll { print $3 }' <<<"$imports" | wc -l) functions"
  done
  exports=$("$objdump" -p "$mex_file" | sed -nE 's/^\t\[ *[0-9]+\] ([A-Za-z_][A-Za-z0-9_]*)$/\1/p' | sort | tr '\n' ' ')
fi
echo "Exports: $exports"
[ "$exports" = "$EXPORTS " ] || fail "exports '$exports', not exactly: $EXPORTS"
[ "${#from_matlab[@]}" -gt 0 ] || fail "imports nothing from MATLAB's libraries"

if [ "$failures" -gt 0 ]; then
  echo "$failures problems"
  exit 1
fi
echo "PASS: only documented C API functions from MATLAB's libraries, no other library but the system's"
