/* vexload.h -- the interface of the vexload library

  vexload reads image data files of one maker's own binary format: a header
  of 256 bytes (a legacy image header or a buffer header), a data block in one
  of five packings (raw samples, a byte-delta code of 16-bit samples, samples
  packed in 8 or 12 bits, or a zlib stream), and tagged attribute records to
  the end of the file. It only reads; it never writes a file.

  This header is the whole of the library's interface; its MATLAB, Octave and
  Python functions and the tool vexinfo are built on nothing else. It is C++20.

  Two ways to read a file:

    LoadFile    the whole file at once: its samples into an array that the
                caller makes (MakeArray) once the header has told its shape,
                and the 30 other fields into a FileDescription.
    OpenFile    the header and the attribute block alone; the samples are read
                later, any range of columns, images or rows of images at a
                time (ReadColumns, ReadImages, ReadImageRows), also on other
                threads at once and, through the layout as bytes
                (EncodeLayout, ReopenFile), in other processes.

  A loaded file's samples form one array of M rows and N columns, stored
  column after column: M is the image width (the field Nx) and the columns
  are the image rows of every plane, slice and frame in file order, so that
  image k is columns k*Ny to (k+1)*Ny - 1. The result's 31 fields, in their
  order, are kResultFieldNames; ForEachField gives each one's value.

  Every operation returns an Outcome. Success is ErrorCode::kSuccess; a file's
  own failures are the codes that MATLAB, Octave, Python and vexinfo report
  as 1 to 5 (ErrorNumber) with their messages (ErrorMessage); a stop that the
  caller's StopCheck asked for is kStopped and has no message. The library
  throws nothing; running out of memory is kUnknownError (5).

  Every call takes a ReadContext: the caller's stop check (a Ctrl-C), the
  threads it may use and the sizes of the pieces that threads share. The
  library reads no environment variable, keeps no configuration and holds no
  state between calls, but for its one pool of worker threads, which the
  threads of all calls share within each call's thread count.

  Sizes, lengths and offsets that a file states are checked against the
  file's size before they size anything: no call asks for memory that the
  file's bytes cannot fill. A damaged file gives an error, never a crash.

  A minimal load into memory of the caller's own:

      #include <vexload/vexload.h>
      #include <vector>

      std::vector<unsigned char> memory;
      vexload::FileDescription description;
      const vexload::Outcome outcome = vexload::LoadFile(
          "scan.img",
          [&memory](const vexload::DataView& shape) -> std::optional<vexload::DataView> {
            memory.resize(vexload::ByteCount(shape));
            return vexload::DataView{memory.data(), shape.rows, shape.columns, shape.kind};
          },
          description, vexload::ReadContext{});
      if (outcome != vexload::ErrorCode::kSuccess) std::puts(vexload::ErrorMessage(outcome.code).text);

  Installed, the library is the CMake target vexload::vexload
  (find_package(vexload CONFIG)) and the pkg-config module vexload.
*/
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vexload {

/* The version text, reported in the field DLLVersion and after every error
   message. */
inline constexpr char kVersionString[] = "$Version: 1.5$ $Date: 15.12.2010$ $Revision: 2  $";

/* ---- The data array ---------------------------------------------------- */

/* The element kinds of a data array, and their sizes in bytes. */
enum class ElementKind : std::uint8_t { kDouble, kSingle, kUint8, kUint16 };

inline constexpr std::array<std::size_t, 4> kElementSizes = {8, 4, 1, 2};
constexpr std::size_t ElementSize(ElementKind kind) { return kElementSizes[static_cast<std::size_t>(kind)]; }

/* The class names of MATLAB and Octave. */
inline constexpr std::array<const char*, 4> kElementClassNames = {"double", "single", "uint8", "uint16"};
constexpr const char* ElementClassName(ElementKind kind) { return kElementClassNames[static_cast<std::size_t>(kind)]; }

/* Calls f with a null pointer of the kind's C++ type, so that a caller picks
   its own array type for a kind in one place. */
template <typename F>
decltype(auto) WithElementType(ElementKind kind, F&& f) {
  switch (kind) {
    case ElementKind::kDouble: return f(static_cast<double*>(nullptr));
    case ElementKind::kSingle: return f(static_cast<float*>(nullptr));
    case ElementKind::kUint8: return f(static_cast<std::uint8_t*>(nullptr));
    case ElementKind::kUint16: break;
  }
  return f(static_cast<std::uint16_t*>(nullptr));
}

/* Memory of rows x columns elements of one kind, column after column with no
   gaps. As a shape (what an array is to be) its elements are null. Samples
   are little-endian, the hosts' order. */
struct DataView {
  void* elements = nullptr;
  std::uint64_t rows = 0; /* M: the elements of one column */
  std::uint64_t columns = 0;
  ElementKind kind = ElementKind::kSingle;
};

/* The view's elements fit in memory, so the products cannot wrap. */
inline std::uint64_t ElementCount(const DataView& view) { return view.rows * view.columns; }
inline std::uint64_t ByteCount(const DataView& view) { return ElementCount(view) * ElementSize(view.kind); }

/* Memory for a data array placed for transparent huge pages: an array of
   2 MiB or more is mapped on its own from a 2 MiB boundary and advised onto
   huge pages (its bytes then read as zeros whatever the fill); a smaller one
   comes from the C heap. Null when the memory cannot be had, also when the
   product does not fit in memory. Released with FreeDataMemory only. */
enum class DataMemoryFill : std::uint8_t {
  kZeroed,        /* every byte zero */
  kUninitialized, /* any bytes: the library's reads write every element */
};
void* AllocateDataMemory(std::uint64_t elements, std::size_t elementSize, DataMemoryFill fill);
void FreeDataMemory(void* memory);

struct DataMemoryDeleter {
  void operator()(void* memory) const { FreeDataMemory(memory); }
};
using OwnedDataMemory = std::unique_ptr<void, DataMemoryDeleter>;

/* ---- Outcomes, codes and messages -------------------------------------- */

enum class ErrorCode : std::uint8_t {
  kSuccess,
  kCannotOpenFile, /* 1 "Unable to open file!" */
  kInvalidHeader,  /* 2 "Invalid header!": fewer than 256 bytes */
  kInvalidFormat,  /* 3 "Invalid file format!": a header this library does not read, or no array */
  kInvalidData,    /* 4 "Invalid data!": the data block is damaged or cut short */
  kUnknownError,   /* 5 "Unknown error!": out of memory, or a zlib stream larger than its array */
  kStopped,        /* the caller's StopCheck asked to stop: no error of the file's */
  kFileChanged,    /* the file is no longer the one the open saw (ReopenFile; IsUnchanged false) */
  kMisuse,         /* a request outside the file (columns beyond its array, images it does not have,
                      bytes that are no layout, a closed file): the caller's error, never the file's */
};

/* What an operation gave: its code and, where the system said why (a file
   that did not open, a read that failed), the system's error number. */
struct Outcome {
  ErrorCode code = ErrorCode::kSuccess;
  int systemError = 0;

  constexpr Outcome() = default;
  constexpr Outcome(ErrorCode c, int error = 0) : code(c), systemError(error) {}
  constexpr bool Succeeded() const { return code == ErrorCode::kSuccess; }
  friend constexpr bool operator==(const Outcome& outcome, ErrorCode c) { return outcome.code == c; }
};

/* The number a host reports for a file's failure, 1 to 5; 0 for kSuccess,
   kStopped, kFileChanged and kMisuse, which are not the file's errors. */
int ErrorNumber(ErrorCode code);

/* "vexload error #<number>: <text>", a line feed, "Using DLL: " and the
   version text, made without taking memory, so that even a load that ran out
   of it can be reported; for the codes without a number, the text alone. */
struct ErrorMessageText {
  char text[128];
};
ErrorMessageText ErrorMessage(ErrorCode code);

/* The identifier by which a MATLAB or Octave caller tells the failures apart:
   "vexload:openFailed", ":invalidHeader", ":invalidFormat", ":invalidData",
   ":unknownError". */
const char* ErrorIdentifier(ErrorCode code);

/* The texts of the MATLAB and Octave functions' own errors, which read no file. */
inline constexpr char kTooManyOutputsIdentifier[] = "vexload:tooManyOutputs";
inline constexpr char kTooManyOutputsMessage[] =
    "vexload returns one output, the structure: call it as s = vexload(filename).";
inline constexpr char kInfoTooManyOutputsIdentifier[] = "vexfinfo:tooManyOutputs";
inline constexpr char kInfoTooManyOutputsMessage[] =
    "vexfinfo returns at most two outputs: call it as [info, images] = vexfinfo(filename).";
inline constexpr char kInfoNotTextIdentifier[] = "vexfinfo:notText";
inline constexpr char kReadTooManyOutputsIdentifier[] = "vexread:tooManyOutputs";
inline constexpr char kReadTooManyOutputsMessage[] =
    "vexread returns one output, the data: call it as data = vexread(filename, images).";
inline constexpr char kReadNotTextIdentifier[] = "vexread:notText";
inline constexpr char kNotTextMessage[] = "The file name must be a character vector: pass char(name) for a string.";
inline constexpr char kBadImageNumbersIdentifier[] = "vexread:badIndex";
inline constexpr char kImageNumbersNotDoubleMessage[] = "Image numbers must be given in a double array.";
inline constexpr char kBadRegionIdentifier[] = "vexread:badRegion";
inline constexpr char kRegionFormMessage[] =
    "PixelRegion must be {rows, cols}, each [start stop] or [start increment stop] of whole numbers from 1.";
static_assert(sizeof kRegionFormMessage <= sizeof(ErrorMessageText::text));
/* "PixelRegion must lie within the image's <M> rows and <Ny> columns." */
ErrorMessageText RegionOutsideMessage(std::uint64_t rows, std::uint64_t columns);
/* "Image numbers must be whole numbers from 1 to <count> in a double array.",
   or, for a file without a whole image, that it holds none. */
ErrorMessageText BadImageNumbersMessage(std::uint64_t imageCount);

/* ---- The read context -------------------------------------------------- */

/* The caller's answer to "stop?" (a user's Ctrl-C), asked before every read
   of the file, between waits for a pipe's bytes and between the pieces of a
   decode, on the calling thread only. The library never learns what the
   caller asks: the function and its context come with the call. */
struct StopCheck {
  bool (*requested)(void* context) = nullptr; /* true: stop; null: nothing stops the call */
  void* context = nullptr;
};

inline bool IsStopRequested(const StopCheck& check) {
  return check.requested != nullptr && check.requested(check.context);
}

/* The threads one read may keep busy, the calling thread included. */
inline constexpr unsigned kDefaultLoadThreads = 8;
inline constexpr unsigned kMostLoadThreads = 64;

/* The default: the machine's cores (those this process may run on), at most
   kDefaultLoadThreads. */
unsigned DefaultLoadThreads();

/* A thread count as a user writes it (a host's environment variable, such as
   VEXLOAD_THREADS): a whole number from 1, counts above kMostLoadThreads
   taken as that; 0 for a null text or anything else. */
unsigned ThreadCountOfText(const char* text);

/* What every call is given besides its file.

   threads: the threads a read may use, the calling thread included (0: the
   default, DefaultLoadThreads()); 1 reads on the calling thread alone. Raw
   and packed blocks of a file read at offsets are read on the library's
   pool, each thread a contiguous share of the columns in pieces, a thread
   done early taking the back half of the largest share left; so are whole
   byte-delta (uint16) and deflate blocks, decoded in chunks; other reads run
   on the calling thread, as does any coded block the chunks cannot finish
   with certainty (damaged, cut short), which one thread decides. The count is a budget that all calls in the
   process share: each reading thread takes one slot of it, so however many
   threads read at once, no more threads read than they or the budget,
   whichever is more.

   parallelMinimumBytes: 0, a read takes one thread for each 16 MiB of raw
   array, 8 MiB of packed (below which one thread is about as fast), up to
   threads, and a whole byte-delta block all of threads from 16 MiB of array,
   a whole deflate block from 4 MiB; else the smallest array read on all of
   threads. pieceBytes: the most bytes of array one piece covers (0: 2 MiB, on
   huge-page boundaries of the array). */
struct ReadContext {
  StopCheck stop;
  unsigned threads = 0;
  std::uint64_t parallelMinimumBytes = 0;
  std::uint64_t pieceBytes = 0;
};

/* ---- The description and its fields ----------------------------------- */

/* One axis: value = factor * index + offset, with its unit and label. */
struct AxisDescription {
  double factor = 0;
  double offset = 0;
  std::string unit;
  std::string label;
};

enum AxisIndex : std::size_t { kAxisX = 0, kAxisY = 1, kAxisZ = 2, kAxisF = 3, kAxisI = 4, kAxisCount = 5 };

/* What a file says of itself besides its samples: the 30 fields but Data. */
struct FileDescription {
  double headerVersion = 0; /* the field Tarvo */
  double packType = 0;
  double imageType = 0; /* the field IType */
  double grid = 0;
  double nx = 0;
  double ny = 0;
  double nz = 0;
  double nf = 0;
  std::array<AxisDescription, kAxisCount> axes; /* X, Y, Z (slice), F (frame), I (value) */
  std::string comment1;
  std::string comment2;
  std::string date;
  std::string time;
  std::string attributes; /* every attribute record, one line each */
  std::string source;     /* the path as the caller gave it */
};

/* The result's 31 fields, in their order. */
inline constexpr std::array<const char*, 31> kResultFieldNames = {
    "Tarvo",  "Source",   "Data",     "PackType", "IType",  "Grid",       "Nx",        "Ny",
    "Nz",     "Nf",       "ScaleX",   "ScaleY",   "ScaleZ", "ScaleF",     "ScaleI",    "UnitX",
    "UnitY",  "UnitZ",    "UnitF",    "UnitI",    "LabelX", "LabelY",     "LabelZ",    "LabelF",
    "LabelI", "Comment1", "Comment2", "Date",     "Time",   "Attributes", "DLLVersion"};

/* kData: the field Data, whose array is the caller's own; kScale: a
   [factor; offset] pair; kSource: the path as the caller gave it, a text that
   a host may report in its own form of the argument. */
enum class FieldKind { kData, kNumber, kScale, kText, kSource };

/* One field's value; a text is NUL-terminated and lives as long as the
   description. */
struct FieldValue {
  FieldKind kind = FieldKind::kData;
  double number = 0; /* a number, or a scale's factor */
  double offset = 0; /* a scale's offset */
  const char* text = "";
};

/* The value of field kResultFieldNames[field]; Data has none here. */
FieldValue ValueOfField(const FileDescription& description, std::size_t field);

/* visit(name, value) for every field, from Tarvo to DLLVersion: the one way
   every host builds its result. */
template <typename Visitor>
void ForEachField(const FileDescription& description, Visitor&& visit) {
  for (std::size_t field = 0; field < kResultFieldNames.size(); ++field) {
    visit(kResultFieldNames[field], ValueOfField(description, field));
  }
}

/* ---- Loading a file ---------------------------------------------------- */

/* The caller's data array: make(context, shape) is asked once the header has
   given the array's shape (rows, columns and kind; elements null) and the
   file is known to hold the bytes it needs. It returns the view of the new
   array, kept in the caller's own owner, or none when it cannot make one (the
   call then ends with kInvalidFormat, as a header without an array does). It
   may throw std::bad_alloc, which ends the call with kUnknownError. */
struct MakeArray {
  std::optional<DataView> (*make)(void* context, const DataView& shape) = nullptr;
  void* context = nullptr;
};

/* Whether the load advises the kernel to back the caller's array with
   transparent huge pages before it writes to it (advice only: no byte
   changes; where the kernel has no such advice, nothing happens). */
enum class HugePageAdvice : std::uint8_t { kAdvise, kNone };

/* Opens the file at path (UTF-8 on Windows), reads and checks its header,
   makes sure the file can hold the data block the header plans, has the
   caller make the array, fills it from the data block (every element written
   on success), reads the attribute block and describes the file. On a failure
   the caller's owner still holds the array, whose contents are then
   undefined; the file is closed by the time the call returns. A file that
   cannot be read at offsets (a pipe, a FIFO, a device) is read forward. */
Outcome LoadFile(const char* path, const MakeArray& makeArray, FileDescription& description, const ReadContext& context,
                 HugePageAdvice hugePages = HugePageAdvice::kAdvise);

/* The same with any callable as the maker: std::optional<DataView>(const DataView& shape). */
template <typename Make>
requires std::is_invocable_r_v<std::optional<DataView>, Make&, const DataView&> Outcome
LoadFile(const char* path, Make&& make, FileDescription& description, const ReadContext& context,
         HugePageAdvice hugePages = HugePageAdvice::kAdvise) {
  const MakeArray maker{[](void* callable, const DataView& shape) -> std::optional<DataView> {
                          return (*static_cast<std::remove_reference_t<Make>*>(callable))(shape);
                        },
                        const_cast<void*>(static_cast<const void*>(&make))};
  return LoadFile(path, maker, description, context, hugePages);
}

/* The shape of the file's data array (elements null) from its header alone,
   with the errors a load gives before it asks for the array: what a stack of
   files needs to know before any file is read. */
Outcome PlanFile(const char* path, DataView& shape, const ReadContext& context);

/* ---- Opened files ------------------------------------------------------ */

/* A file opened for reads of its columns and images. Its state is the
   library's own; the file is closed by CloseFile or when the OpenedFile goes.
   Reads of one opened file may run on several threads at once; CloseFile and
   MakeCheckpoints may not run beside them. */
struct OpenedFileState;
struct OpenedFileCloser {
  void operator()(OpenedFileState* state) const;
};
struct OpenedFile {
  std::unique_ptr<OpenedFileState, OpenedFileCloser> state;
};

/* What reads need to know of an opened file's array. */
struct ImageGeometry {
  std::uint64_t rows = 0; /* M */
  std::uint64_t columns = 0;
  ElementKind kind = ElementKind::kSingle;
  std::uint64_t imageColumns = 0; /* Ny, the columns of one image; 0 when an image holds none */
  std::uint64_t imageCount = 0;   /* whole images in the columns */
  bool raw = false;               /* the data block is raw samples, from dataOffset on */
  std::uint64_t dataOffset = 0;
  /* Bytes of output that a read of a byte-delta or zlib block may decode
     before its first column, from the checkpoint it starts at; 0 for raw and
     packed blocks, read at their own offsets. A caller reads across a gap
     between the images it wants rather than start again when the gap is
     smaller. */
  std::uint64_t leadBytes = 0;
  /* How the header lays out the images: planes varying fastest, then slices,
     then frames. A legacy file's depth does not enter its data, so it has one
     slice. The header's 32-bit products may disagree with imageCount (a
     damaged header), and may even be negative. */
  std::int64_t planes = 0;
  std::int64_t slices = 0;
  std::int64_t frames = 0;
};

/* Where an opened file's data block lies, for an index of its chunks that
   other programs read in place. packing is "raw", "packed8", "packed12",
   "byte-delta" or "deflate". Raw and packed columns have a fixed size, so
   column c starts at firstColumn + c x columnBytes; byte-delta and zlib
   blocks decode only from their start and have none (0, 0). start and end
   bound the block's bytes: a byte-delta block from its sizes a and b on to
   its code's end, a zlib block as its stream after the length. */
struct DataBlockPlace {
  const char* packing = "";
  std::uint64_t firstColumn = 0;
  std::uint64_t columnBytes = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

/* Opens the file and reads its header and attribute block: its 30 fields
   besides Data. Raw, packed and zlib blocks are not read; a byte-delta code
   is decoded once, storing no sample, to find its end and leave checkpoints
   from which a read decodes at most about a million samples before its first.
   A file must be readable at offsets (a regular file): a pipe or a device
   gives kCannotOpenFile (with the error number of a seek on a pipe) once its
   header is read.

   A damaged data block opens: columns whose bytes are all in the file and
   decode read exactly as LoadFile stores them; a read that the damage
   reaches, or that comes after it, gives the error LoadFile gives for the
   file (a read of all columns, exactly LoadFile's outcome). A file cut short
   inside its data block has no attribute block. A zlib stream is checked as
   far as a read reaches: its Adler-32 check only by a read that reaches the
   array's end. */
Outcome OpenFile(const char* path, OpenedFile& opened, const ReadContext& context);
void CloseFile(OpenedFile& opened);

/* Of an open file. */
const FileDescription& DescriptionOf(const OpenedFile& opened);
ImageGeometry GeometryOf(const OpenedFile& opened);
DataBlockPlace PlaceOf(const OpenedFile& opened);

/* Whether the file holds what columns [first, first + count) need, by the
   bound a load applies: kInvalidData when it cannot, so that no caller asks
   for memory that the file's bytes cannot fill; kMisuse for a range beyond
   the columns. Reads nothing. */
Outcome CheckColumns(const OpenedFile& opened, std::uint64_t first, std::uint64_t count);

/* Columns [first, first + view.columns) into the view, which has the array's
   rows and kind; every element is written on success, and the contents are
   undefined on a failure. A zlib stream is inflated once by the first read
   that starts 4 MiB of output or more into it, which leaves checkpoints at
   its block ends for the reads after it. */
Outcome ReadColumns(OpenedFile& opened, std::uint64_t first, const DataView& view, const ReadContext& context);

/* Images [first, last) into the view of their (last - first) x Ny columns. */
Outcome ReadImages(OpenedFile& opened, std::uint64_t first, std::uint64_t last, const DataView& view,
                   const ReadContext& context);

/* Rows [firstRow, lastRow) of each of images [first, last) (an image's rows
   are its Ny columns of the array), image after image, into the view of
   (last - first) x (lastRow - firstRow) columns. Raw and packed rows have a
   fixed size, and only their bytes are read; byte-delta and zlib blocks
   decode from the checkpoint at or before the first row and keep only the
   rows asked for. Damage reaches the read as it reaches a read of the
   columns from the first row to the last. */
Outcome ReadImageRows(OpenedFile& opened, std::uint64_t first, std::uint64_t last, std::uint64_t firstRow,
                      std::uint64_t lastRow, const DataView& view, const ReadContext& context);

/* Whether the open file is still the one the open saw, asked after a read of
   columns from firstColumn on: its identity now (device and file numbers,
   size, modification and change times), with a name left in a folder (one
   renamed over or removed has none), and for a byte-delta or zlib block a
   digest of the code at the checkpoint that read started from, which finds a
   rewrite in place that the times cannot show. Asked after the read, it finds
   a change made before the read or during it: a caller then gives no data.
   It costs one system call and, for those blocks, a read of 64 bytes. What it
   cannot see: a rewrite in place of the same size and header within the file
   system's time resolution (about 4 ms on Linux, 2 s on FAT) that leaves the
   code at that checkpoint as it was. */
bool IsUnchanged(const OpenedFile& opened, std::uint64_t firstColumn);

/* A zlib stream's checkpoints, made before reads from column first on need
   them, so that threads reading one file at once do not each make them:
   NeedsCheckpoints tells whether such a read would; MakeCheckpoints makes
   them (alone: no read of the file may run beside it). A stop keeps none. */
bool NeedsCheckpoints(const OpenedFile& opened, std::uint64_t first);
Outcome MakeCheckpoints(OpenedFile& opened, const ReadContext& context);

/* What the open learned (the header, the file's size, where the data block's
   parts lie and the checkpoints made so far), as bytes another process can
   take; ...ForColumns keeps only the checkpoints a read from that column on
   starts from. */
std::string EncodeLayout(const OpenedFile& opened);
std::string EncodeLayoutForColumns(const OpenedFile& opened, std::uint64_t firstColumn);

/* Opens the file again for reads by a layout that an open learned, in this
   process or another one, without reading its attribute block (the
   description is left empty): kFileChanged, and the file closed, when its
   size, header or identity (see IsUnchanged) is not what the layout holds;
   kMisuse for bytes that
   EncodeLayout did not make. Every offset the bytes hold is checked, so that
   damaged bytes cannot make a read leave the file or the view. */
Outcome ReopenFile(const char* path, std::string_view layout, OpenedFile& opened, const ReadContext& context);

/* ---- Files that the caller reads --------------------------------------- */

/* A file whose bytes the caller reads at offsets: one on a web server or an
   object store, or a host's own file object. read(context, offset,
   destination, count, outcome) writes the count bytes of the file from offset
   (the library asks only for bytes inside size) and returns how many it
   wrote: fewer only on a failure, which it reports in outcome (kInvalidData
   with the system's error number, kStopped for a stop during its wait,
   kFileChanged for a file it found changed). The library asks it on the
   calling thread only, asks the stop check before each read, and takes a
   read that returns other than count bytes as a failure, never as data. size
   is the file's size; name is its Source. The CallerFile and its context
   must outlive the OpenedFile. At the open, the first 64 KiB of the file (the
   header, and the start of a zlib stream) come in one read, the attribute
   block in another; later reads of raw and packed columns ask for their bytes
   alone. IsUnchanged of such a file sees only the code digests: the caller
   checks the file's identity (its size, an ETag) on its own reads. */
struct CallerFile {
  std::size_t (*read)(void* context, std::uint64_t offset, void* destination, std::size_t count,
                      Outcome& outcome) = nullptr;
  void* context = nullptr;
  std::uint64_t size = 0;
  const char* name = "";
};

/* LoadFile, OpenFile and ReopenFile of a file the caller reads: the same
   outcomes as for a path, with the failures of the caller's reads as those of
   a file's reads. */
Outcome LoadFile(const CallerFile& file, const MakeArray& makeArray, FileDescription& description,
                 const ReadContext& context);
Outcome OpenFile(const CallerFile& file, OpenedFile& opened, const ReadContext& context);
Outcome ReopenFile(const CallerFile& file, std::string_view layout, OpenedFile& opened, const ReadContext& context);

/* ---- Bytes of a data block held in memory ----------------------------- */

/* The samples of a packed or byte-delta block's bytes that another program
   read (through a DataBlockPlace), into the view of rows x columns of the
   kind, every element written on success. packing "packed8" or "packed12":
   the bytes are whole columns of the view (the fill byte after an odd 8-bit
   column may be missing from the last one, as at a file's end).
   "byte-delta": the whole block, from its sizes a and b to the end of the
   last sample's code. kInvalidData for bytes that are not those samples' (a
   code that ends early, or goes on after the last sample), kMisuse for
   another packing or a length that is not the view's columns, kStopped for a
   stop. */
Outcome DecodeHeldSamples(const char* packing, const unsigned char* bytes, std::uint64_t length, const DataView& view,
                          const ReadContext& context);

/* Bytes of one column of rows samples packed in 8 or 12 bits: 8-bit columns
   are filled to an even count; 12-bit ones hold four samples in six bytes,
   their last one to three as 16-bit words. */
std::uint64_t PackedColumnBytes(std::uint64_t rows, int bitsPerSample);

/* ---- Chosen images: MATLAB's and Octave's vexread ---------------------- */

/* A whole read of chosen images, in one call: the file opened, the image
   numbers (counted from 1, in any order, repeats allowed) checked, the bound
   on the file's size, the caller's array of rows x (count x Ny) made and the
   images read into it, each after the one before. imageCount is the file's,
   for the message of bad numbers (kMisuse). */
struct ChosenImages {
  Outcome outcome;
  std::uint64_t imageCount = 0;
  std::uint64_t imageRows = 0;    /* M, the rows of an image's array */
  std::uint64_t imageColumns = 0; /* Ny */
  bool regionOutside = false;     /* kMisuse for a region beyond the image */
};
ChosenImages ReadChosenImages(const char* path, const double* numbers, std::size_t count, const MakeArray& makeArray,
                              const ReadContext& context);

/* A region of each image, as MATLAB's imread takes 'PixelRegion', {rows,
   columns}: the rows and columns of the image's array of M rows and Ny
   columns, each first, first + step, ... (count of them), counted from 0.
   PixelRangeOf reads [start stop] or [start increment stop] (count 2 or 3
   doubles, whole numbers from 1, stop not before start); false for any other
   values. */
struct PixelRange {
  std::uint64_t first = 0;
  std::uint64_t step = 1;
  std::uint64_t count = 0;
};
struct PixelRegion {
  PixelRange rows;
  PixelRange columns;
};
bool PixelRangeOf(const double* values, std::size_t count, PixelRange& range);

/* The region (null: the whole image) of each chosen image, into the array of
   rows.count x (count x columns.count): what indexing the whole images
   gives, read as ReadImageRows reads the image rows from the region's first
   column to its last. A region beyond the image is kMisuse with
   regionOutside. */
ChosenImages ReadChosenImages(const char* path, const double* numbers, std::size_t count, const PixelRegion* region,
                              const MakeArray& makeArray, const ReadContext& context);

template <typename Make>
requires std::is_invocable_r_v<std::optional<DataView>, Make&, const DataView&> ChosenImages
ReadChosenImages(const char* path, const double* numbers, std::size_t count, Make&& make, const ReadContext& context) {
  const MakeArray maker{[](void* callable, const DataView& shape) -> std::optional<DataView> {
                          return (*static_cast<std::remove_reference_t<Make>*>(callable))(shape);
                        },
                        const_cast<void*>(static_cast<const void*>(&make))};
  return ReadChosenImages(path, numbers, count, maker, context);
}

template <typename Make>
requires std::is_invocable_r_v<std::optional<DataView>, Make&, const DataView&> ChosenImages
ReadChosenImages(const char* path, const double* numbers, std::size_t count, const PixelRegion* region, Make&& make,
                 const ReadContext& context) {
  const MakeArray maker{[](void* callable, const DataView& shape) -> std::optional<DataView> {
                          return (*static_cast<std::remove_reference_t<Make>*>(callable))(shape);
                        },
                        const_cast<void*>(static_cast<const void*>(&make))};
  return ReadChosenImages(path, numbers, count, region, maker, context);
}

}  // namespace vexload
