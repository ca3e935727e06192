// A small C# host of layerblend: four generated layers composited with four
// blend modes, one of them at half opacity, written out as a PNG through
// System.Drawing.
//
//   mono CompositeDemo.exe out.png
//
// Layers and canvas are top-down, as image files and bitmaps are: row 0 is
// the picture's top row.
using System;
using System.Drawing;
using System.Drawing.Imaging;
using System.Runtime.InteropServices;
using LayerblendSharp;

static class CompositeDemo
{
    const int Size = 192;

    static Pixel32[] Picture(int width, int height, Func<int, int, Pixel32> pixel)
    {
        var pixels = new Pixel32[width * height];
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[y * width + x] = pixel(x, y);
        return pixels;
    }

    static int Main(string[] args)
    {
        string output = args.Length > 0 ? args[0] : "composite_demo.png";

        // A sky-to-sand gradient, a soft-edged disc with Multiply, and stripes with Screen at
        // half opacity, then a square with Difference over all of them.
        var backdrop = Picture(Size, Size, (x, y) =>
            new Pixel32((byte)(40 + y / 2), (byte)(90 + y / 3), (byte)(200 - y / 2), 255));
        var disc = Picture(128, 128, (x, y) =>
        {
            double d = Math.Sqrt((x - 64) * (x - 64) + (y - 64) * (y - 64));
            byte alpha = (byte)Math.Max(0, Math.Min(255, (int)((64 - d) * 12)));
            return new Pixel32(230, 120, 60, alpha);
        });
        var stripes = Picture(160, 64, (x, y) =>
            ((x + y) / 8) % 2 == 0 ? new Pixel32(255, 255, 180, 255) : new Pixel32(0, 0, 0, 0));
        var square = Picture(72, 72, (x, y) => new Pixel32(255, 255, 255, (byte)(128 + x)));

        var layers = new[]
        {
            new Layer(backdrop, new IntRect(0, 0, Size, Size)),
            new Layer(disc, new IntRect(16, 24, 128, 128), BlendMode.Multiply),
            new Layer(stripes, new IntRect(24, 110, 160, 64), BlendMode.Screen, opacity: 0.5f),
            new Layer(square, new IntRect(104, 16, 72, 72), BlendMode.Difference),
        };

        using (Canvas canvas = Layerblend.CompositeLayers(layers))
        using (var bitmap = new Bitmap(canvas.Bounds.Width, canvas.Bounds.Height, PixelFormat.Format32bppArgb))
        {
            // 32bppArgb holds blue, green, red, alpha in memory: one copy, converted on the way.
            var area = new Rectangle(0, 0, bitmap.Width, bitmap.Height);
            BitmapData bits = bitmap.LockBits(area, ImageLockMode.WriteOnly, PixelFormat.Format32bppArgb);
            var bytes = new byte[bits.Stride * bits.Height];
            canvas.CopyTo(bytes, bits.Stride, PixelOrder.Bgra);
            Marshal.Copy(bytes, 0, bits.Scan0, bytes.Length);
            bitmap.UnlockBits(bits);
            bitmap.Save(output, ImageFormat.Png);
            Console.WriteLine($"wrote {output}: {canvas.Bounds.Width} x {canvas.Bounds.Height}, " +
                              $"{layers.Length} layers (Normal, Multiply, Screen at half opacity, Difference)");
        }
        return 0;
    }
}
