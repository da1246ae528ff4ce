%VEXLOAD  Load an image data file into a structure.
%
%   S = VEXLOAD(FILENAME) reads the image data file FILENAME (a 256-byte
%   header, a data block and attribute records) and returns a 1x1 structure
%   with these fields:
%
%     Tarvo       header version (legacy image files), 70 for buffer files
%     Source      FILENAME, as given
%     Data        the samples: single, double, uint8 or uint16, Nx rows and
%                 one column per image row of every plane, slice and frame
%     PackType    packing of the data block (0 raw, 1 byte-delta, 2 zlib,
%                 3-5 and 11-13 12-bit packed, 6-10 and 14-18 8-bit packed)
%     IType       image sub-type or buffer format
%     Grid        grid spacing
%     Nx          samples per image row
%     Ny          image rows
%     Nz          slices
%     Nf          frames
%     ScaleX      [factor; offset] of the x axis: x = factor*index + offset
%     ScaleY      [factor; offset] of the y axis
%     ScaleZ      [factor; offset] of the slice axis
%     ScaleF      [factor; offset] of the frame axis
%     ScaleI      [factor; offset] of the data values
%     UnitX       unit of the x axis
%     UnitY       unit of the y axis
%     UnitZ       unit of the slice axis
%     UnitF       unit of the frame axis
%     UnitI       unit of the data values
%     LabelX      label of the x axis
%     LabelY      label of the y axis
%     LabelZ      label of the slice axis
%     LabelF      label of the frame axis
%     LabelI      label of the data values
%     Comment1    first comment
%     Comment2    second comment (legacy image files)
%     Date        recording date
%     Time        recording time
%     Attributes  every attribute record as one "name=value" line each
%     DLLVersion  version of this library
%
%   A file that cannot be loaded raises an error whose message is one of
%
%     vexload error #1: Unable to open file!
%     vexload error #2: Invalid header!
%     vexload error #3: Invalid file format!
%     vexload error #4: Invalid data!
%     vexload error #5: Unknown error!
%
%   followed by a second line naming the library version, and whose
%   identifier is vexload:openFailed, vexload:invalidHeader,
%   vexload:invalidFormat, vexload:invalidData or vexload:unknownError:
%
%     try
%       s = vexload('scan.img');
%     catch err
%       if strcmp(err.identifier, 'vexload:openFailed'), ... end
%     end
%
%   FILENAME is a character vector. A MATLAB string ("scan.img") is not
%   one: pass char(name). For anything but a character vector VEXLOAD
%   prints "Argument has to be a filr name!" and returns nothing.
%
%   VEXLOAD with no argument shows this help.
%
%   Ctrl-C stops a load within about a tenth of a second. In Octave, the
%   MEX file's result is copied by Octave into an array of its own once
%   the MEX file returns (about half a second a GiB), and nothing stops
%   that copy, so a Ctrl-C after the reads waits for it; the oct-file,
%   which the Octave package installs, returns its array without a copy.
%
%   VEXFINFO gives the fields without Data, and VEXREAD chosen images alone,
%   for files too large to load or too many to load all.
%
%   See also VEXSHOW, VEXFINFO, VEXREAD.

% This file holds only the help; the function itself is the MEX file
% of the same name beside it.
error('vexload:notBuilt', 'The vexload MEX file is not built for this platform.');
