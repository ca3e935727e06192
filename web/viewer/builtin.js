// The pictures the viewer starts with, drawn from code: a backdrop of colour
// bands and a gradient, and a source of soft discs, with opaque,
// half-transparent and fully transparent parts, so that every mode shows
// its character at once.
export function builtInBackdrop(width = 256, height = 192) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const o = 4 * (y * width + x);
      const band = Math.floor((x * 6) / width);
      const bands = [[230, 60, 50], [245, 170, 40], [240, 230, 90], [70, 180, 90], [60, 120, 220], [150, 80, 200]];
      const [r, g, b] = bands[band];
      const shade = 0.35 + (0.65 * (height - y)) / height;
      data.set([Math.round(r * shade), Math.round(g * shade), Math.round(b * shade), 255], o);
    }
  return { width, height, data };
}

export function builtInSource(size = 128) {
  const data = new Uint8ClampedArray(size * size * 4);
  const discs = [
    [0.35, 0.38, 0.3, [255, 255, 255]],
    [0.65, 0.4, 0.26, [20, 30, 40]],
    [0.5, 0.68, 0.28, [120, 200, 255]],
  ];
  for (let y = 0; y < size; ++y)
    for (let x = 0; x < size; ++x) {
      let px = [0, 0, 0, 0];
      for (const [cx, cy, r, colour] of discs) {
        const d = Math.hypot(x / size - cx, y / size - cy) / r;
        if (d < 1) px = [...colour, Math.round(255 * Math.min(1, 1.6 * (1 - d)))];
      }
      data.set(px, 4 * (y * size + x));
    }
  return { width: size, height: size, data };
}
