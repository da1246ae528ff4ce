%VEXFINFO  Information about an image data file, without loading its data.
%
%   INFO = VEXFINFO(FILENAME) returns a 1x1 structure with the fields of
%   VEXLOAD(FILENAME) but Data, in the same order and with the same values:
%   Tarvo, Source, PackType, IType, Grid, Nx, Ny, Nz, Nf, the scales, units
%   and labels of the five axes, Comment1, Comment2, Date, Time, Attributes
%   and DLLVersion. They come from the header and the attribute block
%   alone: no sample of a raw, packed or zlib file is read (the code of a
%   byte-delta file is decoded once, storing nothing, to find its end), so
%   it takes about as long for a file of gigabytes as for a small one.
%
%   [INFO, IMAGES] = VEXFINFO(FILENAME) also returns the number of whole
%   images in the file, the images that VEXREAD reads: image k is the k-th
%   block of INFO.Ny columns of Data, in file order (planes, then slices,
%   then frames), as VEXSHOW draws it.
%
%   A file whose header cannot be read raises the error that VEXLOAD raises
%   for it (identifiers vexload:openFailed, vexload:invalidHeader,
%   vexload:invalidFormat, vexload:unknownError). A file whose data block is
%   damaged or cut short is described all the same: its images before the
%   damage can be read with VEXREAD. A file cut short inside its data has no
%   attribute block, so its texts and scales are those of a file without
%   attribute records.
%
%   FILENAME is a character vector; anything else raises vexfinfo:notText.
%   More than two outputs raise vexfinfo:tooManyOutputs. VEXFINFO with no
%   argument shows this help.
%
%   Example:
%     [info, images] = vexfinfo('scan.img');
%     last = vexread('scan.img', images);
%
%   See also VEXREAD, VEXLOAD, VEXSHOW.

% This file holds only the help; the function itself is the compiled file
% of the same name beside it.
error('vexfinfo:notBuilt', 'The vexfinfo MEX file is not built for this platform.');
