// The program that once read freed memory: a span kept from a canvas that
// nothing holds any more, or that was disposed, read after collections that
// run the canvas's finalizer and reuse the memory. The spans are over a
// managed array now, which the collector keeps for them.
//
//   mono DroppedCanvas.exe   prints "(7,8,9,255) (7,8,9,255)"
using System;
using LayerblendSharp;

static class DroppedCanvas
{
    static Layer[] Stack() => new[] { new Layer(new[] { new Pixel32(7, 8, 9, 255) }, new IntRect(0, 0, 1, 1)) };

    static void Churn()
    {
        for (int round = 0; round < 3; ++round)
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
            for (int i = 0; i < 100; ++i)
            {
                var other = new Pixel32[4096];
                new Span<Pixel32>(other).Fill(new Pixel32(56, 0, 0, 10));
                Layerblend.CompositeLayers(new[] { new Layer(other, new IntRect(0, 0, 64, 64)) }).Dispose();
            }
        }
    }

    static int Main()
    {
        Span<Pixel32> dropped = Layerblend.CompositeLayers(Stack()).Pixels;
        Churn();
        Canvas canvas = Layerblend.CompositeLayers(Stack());
        Span<Pixel32> disposed = canvas.Pixels;
        canvas.Dispose();
        Churn();
        Console.WriteLine($"{dropped[0]} {disposed[0]}");
        return dropped[0] == new Pixel32(7, 8, 9, 255) && disposed[0] == new Pixel32(7, 8, 9, 255) ? 0 : 1;
    }
}
