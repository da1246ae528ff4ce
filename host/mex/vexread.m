%VEXREAD  Read chosen images of an image data file.
%
%   DATA = VEXREAD(FILENAME, IMAGES) reads the images numbered IMAGES (a
%   double array of whole numbers from 1 to the file's image count, in any
%   order, repeats allowed) and returns their samples as VEXLOAD's Data
%   holds them: Nx rows and Ny columns per image, the images one after the
%   other in the order given, in the class of Data. Image k is the k-th
%   block of Ny columns of Data, in file order (planes, then slices, then
%   frames), so that
%
%     isequal(vexread(f, k), s.Data(:, (k-1)*s.Ny + (1:s.Ny)))
%
%   for s = vexload(f). Only those images are read, each at its offset in
%   the file, so one image of a recording larger than memory costs about
%   what reading its own bytes costs. DATA = VEXREAD(FILENAME) reads image 1.
%   VEXFINFO gives the fields and the number of images without reading any.
%
%   DATA = VEXREAD(FILENAME, IMAGES, 'PixelRegion', {ROWS, COLS}) reads a
%   region of each image, as IMREAD takes it: ROWS and COLS are each
%   [START STOP] or [START INCREMENT STOP], counted from 1, on the Nx x Ny
%   array of one image, so that
%
%     isequal(vexread(f, k, 'PixelRegion', {[r1 r2], [c1 c2]}), image(r1:r2, c1:c2))
%
%   for image = vexread(f, k). Only the image rows (the columns) from C1 to
%   C2 are read where the packing allows. A region of another form, or one
%   beyond the image, raises vexread:badRegion.
%
%   A file that VEXLOAD cannot load raises the same error (identifiers
%   vexload:openFailed, vexload:invalidHeader, vexload:invalidFormat,
%   vexload:invalidData, vexload:unknownError), with one difference: of a
%   file whose data block is damaged or cut short, the images whose bytes
%   are all there and decode are read as VEXLOAD stores them, and only
%   images that the damage reaches, or that follow it, raise
%   vexload:invalidData (or the error VEXLOAD raises for the file). No memory
%   is asked for beyond what the file's bytes can fill.
%
%   Numbers that are not whole, below 1 or above the image count, or that
%   are not doubles, raise vexread:badIndex; a FILENAME that is not a
%   character vector raises vexread:notText; more than one output raises
%   vexread:tooManyOutputs. VEXREAD with no argument shows this help.
%
%   Example:
%     [info, images] = vexfinfo('scan.img');
%     frames = vexread('scan.img', [1, images]);   % the first and the last
%     corner = vexread('scan.img', 1, 'PixelRegion', {[1 100], [1 2 99]});
%
%   See also VEXFINFO, VEXLOAD, VEXSHOW.

% This file holds only the help; the function itself is the compiled file
% of the same name beside it.
error('vexread:notBuilt', 'The vexread MEX file is not built for this platform.');
