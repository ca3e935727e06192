/* Prints the size and field offsets of every record that crosses the
 * boundary, as the public C header lays them out: "Record size N" and
 * "Record.field N" lines, which the C# tests compare with the binding's
 * structs. */
#include <stddef.h>
#include <stdio.h>

#include <layerblend/layerblend.h>

#define SIZE(T) printf(#T " size %zu\n", sizeof(T))
#define FIELD(T, f) printf(#T "." #f " %zu\n", offsetof(T, f))

int main(void)
{
    SIZE(Pixel32);
    FIELD(Pixel32, r); FIELD(Pixel32, g); FIELD(Pixel32, b); FIELD(Pixel32, a);
    SIZE(IntRect);
    FIELD(IntRect, x); FIELD(IntRect, y); FIELD(IntRect, width); FIELD(IntRect, height);
    SIZE(AtomicSafetyHandle);
    FIELD(AtomicSafetyHandle, versionCell); FIELD(AtomicSafetyHandle, version); FIELD(AtomicSafetyHandle, hostData);
    SIZE(NativeArray);
    FIELD(NativeArray, buffer); FIELD(NativeArray, length); FIELD(NativeArray, minIndex);
    FIELD(NativeArray, maxIndex); FIELD(NativeArray, safety); FIELD(NativeArray, allocator);
    SIZE(CompositeResult);
    FIELD(CompositeResult, bounds); FIELD(CompositeResult, pixels);
    SIZE(LayerblendPixelAddress);
    SIZE(LayerblendBlendMode);
    return 0;
}
