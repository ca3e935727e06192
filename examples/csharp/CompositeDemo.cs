// A small C# host of layerblend: three generated layers composited with
// three blend modes, written out as a PNG through System.Drawing.
//
//   mono CompositeDemo.exe out.png
//
// The plane's y axis points down here, so canvas row 0 is the picture's top
// row. A layer's rows run the other way (from its largest y up), so each
// layer is generated bottom row first.
using System;
using System.Drawing;
using System.Drawing.Imaging;
using LayerblendSharp;

static class CompositeDemo
{
    const int Size = 192;

    // Layer pixels for a picture given top row first: stored bottom row first.
    static Pixel32[] LayerPixels(int width, int height, Func<int, int, Pixel32> picture)
    {
        var pixels = new Pixel32[width * height];
        for (int k = 0; k < height; ++k)
            for (int c = 0; c < width; ++c)
                pixels[k * width + c] = picture(c, height - 1 - k);
        return pixels;
    }

    static int Main(string[] args)
    {
        string output = args.Length > 0 ? args[0] : "composite_demo.png";

        // A sky-to-sand gradient, a soft-edged disc with Multiply, and stripes with Screen, then
        // a tilted square with Difference over all of them.
        var backdrop = LayerPixels(Size, Size, (x, y) =>
            new Pixel32((byte)(40 + y / 2), (byte)(90 + y / 3), (byte)(200 - y / 2), 255));
        var disc = LayerPixels(128, 128, (x, y) =>
        {
            double d = Math.Sqrt((x - 64) * (x - 64) + (y - 64) * (y - 64));
            byte alpha = (byte)Math.Max(0, Math.Min(255, (int)((64 - d) * 12)));
            return new Pixel32(230, 120, 60, alpha);
        });
        var stripes = LayerPixels(160, 64, (x, y) =>
            ((x + y) / 8) % 2 == 0 ? new Pixel32(255, 255, 180, 200) : new Pixel32(0, 0, 0, 0));
        var square = LayerPixels(72, 72, (x, y) => new Pixel32(255, 255, 255, (byte)(128 + x)));

        var layers = new[]
        {
            new Layer(backdrop, new IntRect(0, 0, Size, Size)),
            new Layer(disc, new IntRect(16, 24, 128, 128), BlendMode.Multiply),
            new Layer(stripes, new IntRect(24, 110, 160, 64), BlendMode.Screen),
            new Layer(square, new IntRect(104, 16, 72, 72), BlendMode.Difference),
        };

        using (Canvas canvas = Layerblend.CompositeLayers(layers))
        using (var bitmap = new Bitmap(canvas.Bounds.Width, canvas.Bounds.Height, PixelFormat.Format32bppArgb))
        {
            for (int row = 0; row < canvas.Bounds.Height; ++row)
            {
                Span<Pixel32> pixels = canvas.Row(row);
                for (int x = 0; x < pixels.Length; ++x)
                {
                    Pixel32 p = pixels[x];
                    bitmap.SetPixel(x, row, Color.FromArgb(p.A, p.R, p.G, p.B));
                }
            }
            bitmap.Save(output, ImageFormat.Png);
            Console.WriteLine($"wrote {output}: {canvas.Bounds.Width} x {canvas.Bounds.Height}, " +
                              $"{layers.Length} layers (Normal, Multiply, Screen, Difference)");
        }
        return 0;
    }
}
