// The exception type names and messages that the library raises through the
// host's abort service. They are the host's own class names and texts and
// must reach it byte for byte.
#pragma once

namespace layerblend::Failures {

inline constexpr char kIndexOutOfRange[] = "System.IndexOutOfRangeException";
inline constexpr char kArgumentOutOfRange[] = "System.ArgumentOutOfRangeException";
inline constexpr char kArgumentNull[] = "System.ArgumentNullException";
inline constexpr char kInvalidOperation[] = "System.InvalidOperationException";
inline constexpr char kObjectDisposed[] = "System.ObjectDisposedException";

// The argument name and the sentence run together in the host's text.
inline constexpr char kNegativeLength[] = "lengthLength must be >= 0";
inline constexpr char kJobsTempOnly[] = "Jobs can only create Temp memory";
inline constexpr char kDisposed[] = "The NativeArray has been disposed, it is not allowed to access it";
inline constexpr char kInvalidAllocator[] =
    "The NativeArray can not be Disposed because it was not allocated with a valid allocator.";
inline constexpr char kCustomAllocator[] =
    "The NativeArray can not be Disposed because it was allocated with a custom allocator, use "
    "CollectionHelper.Dispose in com.unity.collections package.";
// Block copies and fills of at least one byte name their null argument.
inline constexpr char kDestination[] = "destination";
inline constexpr char kSource[] = "source";
// A non-empty layer whose pixel address is null.
inline constexpr char kLayerPixels[] = "layerPixels";

// Index failure, plain form: "Index {i} is out of range of '{length}' Length."
inline constexpr char kIndexPlain0[] = "Index ";
inline constexpr char kIndexPlain1[] = " is out of range of '";
inline constexpr char kIndexPlain2[] = "' Length.";

// Index failure, restricted form, for a view narrowed to a job's range:
// "Index {i} is out of restricted IJobParallelFor range [{min}...{max}] in
// ReadWriteBuffer.\n" and the advice line.
inline constexpr char kIndexRestricted0[] = "Index ";
inline constexpr char kIndexRestricted1[] = " is out of restricted IJobParallelFor range [";
inline constexpr char kIndexRestricted2[] = "...";
inline constexpr char kIndexRestricted3[] =
    "] in ReadWriteBuffer.\n"
    "ReadWriteBuffers are restricted to only read & write the element at the job index. You can use double "
    "buffering strategies to avoid race conditions due to reading & writing in parallel to the same elements "
    "from a job.";

}  // namespace layerblend::Failures
