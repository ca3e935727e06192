using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using NUnit.Framework;

namespace LayerblendSharp.Tests
{
    /// <summary>The binding's structs against the public C header, field by field.</summary>
    [TestFixture]
    public class RecordLayoutTests
    {
        static Dictionary<string, int> Header()
        {
            string path = Path.Combine(Path.GetDirectoryName(typeof(RecordLayoutTests).Assembly.Location), "record_layout.txt");
            return File.ReadAllLines(path).Select(l => l.Split(' ')).ToDictionary(
                p => p.Length == 3 ? p[0] + " size" : p[0], p => int.Parse(p[p.Length - 1]));
        }

        static object[] Records => new object[]
        {
            new object[] { typeof(Pixel32), "Pixel32", new[] { "R:r", "G:g", "B:b", "A:a" } },
            new object[] { typeof(IntRect), "IntRect", new[] { "X:x", "Y:y", "Width:width", "Height:height" } },
            new object[] { typeof(AtomicSafetyHandle), "AtomicSafetyHandle",
                           new[] { "VersionCell:versionCell", "Version:version", "HostData:hostData" } },
            new object[] { typeof(NativeArray), "NativeArray",
                           new[] { "Buffer:buffer", "Length:length", "MinIndex:minIndex", "MaxIndex:maxIndex",
                                   "Safety:safety", "Allocator:allocator" } },
            new object[] { typeof(CompositeResult), "CompositeResult", new[] { "Bounds:bounds", "Pixels:pixels" } },
        };

        [TestCaseSource(nameof(Records))]
        public void MatchesTheCHeader(Type type, string cName, string[] fields)
        {
            Dictionary<string, int> header = Header();
            Assert.AreEqual(header[cName + " size"], Marshal.SizeOf(type), cName + " size");
            foreach (string f in fields)
            {
                string[] names = f.Split(':');
                Assert.AreEqual(header[cName + "." + names[1]], (int)Marshal.OffsetOf(type, names[0]),
                                cName + "." + names[1]);
            }
        }

        [Test]
        public unsafe void ManagedSizesAgreeWithMarshalledOnes()
        {
            // The structs are blittable: the library sees the managed bytes themselves.
            Assert.AreEqual(Marshal.SizeOf(typeof(Pixel32)), sizeof(Pixel32));
            Assert.AreEqual(Marshal.SizeOf(typeof(IntRect)), sizeof(IntRect));
            Assert.AreEqual(Marshal.SizeOf(typeof(NativeArray)), sizeof(NativeArray));
            Assert.AreEqual(Marshal.SizeOf(typeof(CompositeResult)), sizeof(CompositeResult));
            Assert.AreEqual(Header()["LayerblendPixelAddress size"], sizeof(ulong));
            Assert.AreEqual(Header()["LayerblendBlendMode size"], sizeof(BlendMode));
        }

        [Test]
        public void OneCopyOfTheLibraryIsMapped()
        {
            // The entries bound by [DllImport] and the symbols looked up by name must be one copy,
            // or the services given to one would be missing in the other.
            Layerblend.Blend(BlendMode.Multiply, Px.Of(1, 2, 3, 4), Px.Of(5, 6, 7, 8));
            Layerblend.Bounds(new[] { new IntRect(0, 0, 1, 1) });
            var copies = File.ReadAllLines("/proc/self/maps")
                .Select(l => l.Split(new[] { ' ' }, 6, StringSplitOptions.RemoveEmptyEntries))
                .Where(p => p.Length == 6 && p[5].EndsWith("/liblayerblend.so"))
                .Select(p => p[5]).Distinct().ToArray();
            Assert.AreEqual(1, copies.Length, string.Join(", ", copies));
        }
    }
}
