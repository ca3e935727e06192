using System;
using LayerblendSharp;

static class QuickStart
{
    static void Main()
    {
        Pixel32[] red = new Pixel32[64 * 64], blue = new Pixel32[64 * 64];
        new Span<Pixel32>(red).Fill(new Pixel32(255, 0, 0, 255));
        new Span<Pixel32>(blue).Fill(new Pixel32(0, 0, 255, 255));
        var layers = new[] { new Layer(red, new IntRect(0, 0, 64, 64)), new Layer(blue, new IntRect(32, 32, 64, 64), BlendMode.Screen, opacity: 0.5f) };
        using (Canvas canvas = Layerblend.CompositeLayers(layers))
            Console.WriteLine($"canvas {canvas.Bounds}: {canvas[10, 10]} {canvas[40, 40]} {canvas[80, 80]}");
    }
}
