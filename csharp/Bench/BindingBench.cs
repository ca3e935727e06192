// The C# binding's benchmark against the same call from C++ (run by
// scripts/bench_csharp.sh).
//
//   mono BindingBench.exe composite PEER SIDE LAYERS ROUNDS
//     CompositeLayers of LAYERS seeded SIDE x SIDE layers, all at (0, 0), the modes of Modes in
//     turn. Each round makes one call of each form and prints "<form> <ms>":
//       cpp       the C++ host of composite_peer.cpp (the library PEER, a copy of the file this
//                 host loaded, with that host's services), on the views of raw
//       raw       RawEntries.CompositeLayers on views built once, as the C++ host calls it (the
//                 canvas in unmanaged memory, given back after the call)
//       bottomup  Layerblend.CompositeLayers, layers in the library's row order: the canvas in
//                 a new pinned managed array, which the spans are over
//       copyout   the other way to make spans safe: the canvas in unmanaged memory, copied
//                 into a new managed array, the memory given back at once
//       topdown   Layerblend.CompositeLayers, top-down layers (the default)
//       into      the same into a buffer of the caller's
//   mono BindingBench.exe rows CALLS
//     the row blend against a loop of single-pixel blends, per row length:
//     "pixel <n> <ns a pixel>" and "row <n> <ns a pixel>"
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Runtime.InteropServices;
using LayerblendSharp;
using LayerblendSharp.Host;

static unsafe class BindingBench
{
    static readonly BlendMode[] Modes =
    {
        BlendMode.Normal, BlendMode.Multiply, BlendMode.Screen, BlendMode.Overlay,
        BlendMode.SoftLight, BlendMode.Difference, BlendMode.Color, BlendMode.Luminosity,
    };

    static ulong state;

    static ulong Next()
    {
        ulong z = state += 0x9E3779B97F4A7C15ul;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ul;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBul;
        return z ^ (z >> 31);
    }

    static double Ms(Stopwatch w) => w.Elapsed.TotalMilliseconds;

    static int Main(string[] args)
    {
        if (args.Length == 5 && args[0] == "composite")
            return Composite(args[1], int.Parse(args[2]), int.Parse(args[3]), int.Parse(args[4]));
        if (args.Length == 2 && args[0] == "rows") return Rows(int.Parse(args[1]));
        Console.Error.WriteLine("usage: BindingBench.exe composite PEER SIDE LAYERS ROUNDS | rows CALLS");
        return 2;
    }

    [DllImport("layerblend_bench_peer", EntryPoint = "peer_open")]
    static extern int PeerOpen(string path);

    [DllImport("layerblend_bench_peer", EntryPoint = "peer_composite")]
    static extern double PeerComposite(NativeArray* pixels, NativeArray* rects, NativeArray* modes, int probe, uint* pixel);

    static int Composite(string peer, int side, int count, int calls)
    {
        // The binding's own library first, then the peer's copy.
        Layerblend.IsFullyTransparent(new Pixel32[1]);
        if (PeerOpen(peer) != 0) return 1;
        state = 20250101;
        var bottomUp = new Layer[count];
        var topDown = new Layer[count];
        var addresses = new ulong[count];
        var rects = new IntRect[count];
        var modes = new int[count];
        var handles = new List<GCHandle>();
        for (int i = 0; i < count; ++i)
        {
            var pixels = new Pixel32[side * side];
            for (int k = 0; k < pixels.Length; ++k) pixels[k] = Pixel32.FromWord((uint)Next());
            var rect = new IntRect(0, 0, side, side);
            bottomUp[i] = new Layer(pixels, rect, Modes[i % 8], rows: RowOrder.BottomUp);
            topDown[i] = new Layer(pixels, rect, Modes[i % 8]);
            GCHandle pin = GCHandle.Alloc(pixels, GCHandleType.Pinned);
            handles.Add(pin);
            addresses[i] = (ulong)pin.AddrOfPinnedObject();
            rects[i] = rect;
            modes[i] = (int)Modes[i % 8];
        }
        var destination = new Pixel32[side * side];
        uint check = 0;
        var w = new Stopwatch();
        // The forms that allocate leave garbage for the collector, whose cost falls on whichever
        // allocation comes next: the binding's forms take turns at going first, round by round.
        var forms = new List<KeyValuePair<string, Action>>
        {
            new KeyValuePair<string, Action>("bottomup", () =>
            {
                using (Canvas canvas = Layerblend.CompositeLayers(bottomUp))
                    if (canvas.Pixels[side * side / 2].Word != check) throw new Exception("bottomup differs from raw");
            }),
            new KeyValuePair<string, Action>("copyout", () =>
            {
                if (CopyOut(bottomUp, side * side)[side * side / 2].Word != check) throw new Exception("copyout differs from raw");
            }),
            new KeyValuePair<string, Action>("topdown", () => Layerblend.CompositeLayers(topDown).Dispose()),
            new KeyValuePair<string, Action>("into", () => Layerblend.CompositeLayers(topDown, destination)),
        };
        for (int c = 0; c <= calls; ++c)
        {
            bool report = c > 0;
            fixed (ulong* a = addresses)
            fixed (IntRect* r = rects)
            fixed (int* m = modes)
            {
                NativeArray pv = View(a, count), rv = View(r, count), mv = View(m, count);
                uint peerPixel;
                double peerMs = PeerComposite(&pv, &rv, &mv, side * side / 2, &peerPixel);
                if (report) Console.WriteLine($"cpp {peerMs:F3}");
                var result = new CompositeResult();
                w.Restart();
                RawEntries.CompositeLayers(&pv, &rv, &mv, &result);
                w.Stop();
                check = ((Pixel32*)result.Pixels.Buffer)[side * side / 2].Word;
                if (check != peerPixel) throw new Exception("raw differs from cpp");
                LayerblendHost.ReleaseOwned(ref result.Pixels);
                if (report) Console.WriteLine($"raw {Ms(w):F3}");
            }
            for (int f = 0; f < forms.Count; ++f)
            {
                KeyValuePair<string, Action> form = forms[(c + f) % forms.Count];
                w.Restart();
                form.Value();
                w.Stop();
                if (report) Console.WriteLine($"{form.Key} {Ms(w):F3}");
            }
        }
        foreach (GCHandle h in handles) h.Free();
        return 0;
    }

    // The copy-out design: the canvas in a block of unmanaged memory, copied into a new managed
    // array before it is handed over, the block freed at once.
    static Pixel32[] CopyOut(Layer[] layers, int area)
    {
        IntPtr block = Marshal.AllocHGlobal((IntPtr)((long)area * 4));
        try
        {
            Layerblend.CompositeLayers(layers, new Span<Pixel32>((void*)block, area));
            var pixels = new Pixel32[area];
            new ReadOnlySpan<Pixel32>((void*)block, area).CopyTo(pixels);
            return pixels;
        }
        finally
        {
            Marshal.FreeHGlobal(block);
        }
    }

    static NativeArray View(void* buffer, int length) => new NativeArray
    {
        Buffer = buffer, Length = length, MinIndex = 0, MaxIndex = length - 1, Safety = SafetyHandles.Create(), Allocator = 1,
    };

    static int Rows(int calls)
    {
        state = 7;
        foreach (int n in new[] { 8, 16, 32, 64, 256, 2048 })
        {
            var b = new Pixel32[n];
            var s = new Pixel32[n];
            var r = new Pixel32[n];
            for (int i = 0; i < n; ++i)
            {
                b[i] = Pixel32.FromWord((uint)Next());
                s[i] = Pixel32.FromWord((uint)Next());
            }
            int repeats = Math.Max(1, 200000 / n);
            for (int c = 0; c <= calls; ++c)
            {
                var w = Stopwatch.StartNew();
                for (int k = 0; k < repeats; ++k)
                    for (int i = 0; i < n; ++i) r[i] = Layerblend.Blend(BlendMode.Multiply, b[i], s[i]);
                w.Stop();
                double pixel = w.Elapsed.TotalMilliseconds * 1e6 / ((double)repeats * n);
                w.Restart();
                for (int k = 0; k < repeats; ++k) Layerblend.Blend(BlendMode.Multiply, b, s, r);
                w.Stop();
                double row = w.Elapsed.TotalMilliseconds * 1e6 / ((double)repeats * n);
                if (c > 0) Console.WriteLine($"pixel {n} {pixel:F2}\nrow {n} {row:F2}");
            }
        }
        return 0;
    }
}
