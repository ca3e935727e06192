using System;
using LayerblendSharp.Host;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>Live host resources before a test, and the check that none were added after it.</summary>
    internal struct LiveCount
    {
        long blocks, bytes, handles;

        internal static LiveCount Now() => new LiveCount
        {
            blocks = TrackedMemory.LiveBlocks, bytes = TrackedMemory.LiveBytes, handles = SafetyHandles.Live,
        };

        internal void AssertUnchanged(string what)
        {
            Assert.AreEqual(blocks, TrackedMemory.LiveBlocks, what + ": live blocks");
            Assert.AreEqual(bytes, TrackedMemory.LiveBytes, what + ": live bytes");
            Assert.AreEqual(handles, SafetyHandles.Live, what + ": live handles");
        }
    }

    /// <summary>A fixture run once per failure route; the default route is restored after each test.</summary>
    public abstract class RouteFixture
    {
        protected readonly FailureRoute Route;

        protected RouteFixture(FailureRoute route)
        {
            Route = route;
        }

        [SetUp]
        public void Initialise() => LayerblendHost.Initialize(Route);

        [TearDown]
        public void Restore() => LayerblendHost.Initialize(FailureRoute.CallFrame);
    }

    /// <summary>Views as a host makes them: a fresh handle of their own, allocator 2.</summary>
    internal static unsafe class HostViews
    {
        /// <summary>A view of <paramref name="length"/> elements at <paramref name="buffer"/>, open from min to max.</summary>
        internal static NativeArray Over(void* buffer, int length, int min, int max) => new NativeArray
        {
            Buffer = buffer, Length = length, MinIndex = min, MaxIndex = max, Safety = SafetyHandles.Create(), Allocator = 2,
        };
    }

    internal static class Px
    {
        internal static Pixel32 Of(int r, int g, int b, int a) => new Pixel32((byte)r, (byte)g, (byte)b, (byte)a);
    }
}
